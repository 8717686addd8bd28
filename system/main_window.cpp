// The main window, its class and menu resource, the message loop and its
// step, MainWndProc, quit and shutdown, the timer procedure of script timer
// objects, inactivity arming and the clipboard text transfer.
#include "system/main_window.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "builtins/line_ends.h"
#include "builtins/value_format.h"
#include "database/odbc.h"
#include "engine/interp/call_object.h"
#include "engine/interp/canaux.h"
#include "engine/interp/construct_bodies.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/clock.h"
#include "host/memory.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/seams.h"
#include "platform/wrappers.h"
#include "system/app_start.h"
#include "system/application.h"
#include "system/modules.h"
#include "system/startup.h"

namespace {

constexpr u32 kMenuPopup = 0x0010;  // item flag: the item opens a pop-up
constexpr char kCaptionPopup[] = " ";
constexpr u32 kNoFlags = 0;
constexpr u32 kFixedMemory = 0;  // a fixed (not moveable) block

// Shared state of the main window: the instance given at creation, the main window (0 before
// creation and after its own destruction), the screen's drawing context, the menu bar made with
// the window but attached only later, the inactivity period in milliseconds, the tick count at
// which the last inactivity period started, and the message-hook Value that qel_dispatch_message
// tries for each message.
struct MainWindowState {
  u32 instance = 0;
  u32 fenetre = 0;
  u32 dessin = 0;
  u32 barre = 0;
  u32 periode = 0;
  u32 dernier_tic = 0;
  Value crochet = kFreeValue;
};

// Both globals are reset together by qel_reinitialise_fenetre_principale; the service entries stay
// null until the owning modules install them, and each caller skips a null entry.
MainWindowState g_etat;
QelServicesFenetre g_services;

// Anything other than qel_res_ok and qel_res_echec counts as an error code, so an ordinary failure
// answer of the hook is not treated as an error.
bool est_code_erreur(qel_res r) { return r != qel_res_ok && r != qel_res_echec; }

// The application's system hook with (operation object atom, a, b).
qel_res appelle_procedure_systeme(u32 operation_cell, Value* a, Value* b) {
  return qel_appelle_procedure_systeme(kCtxEngine, obj_atom(operation_cell), a, b);
}

// True only when v dereferences without error to an atom whose data equals that of the kObjNon
// object atom; a failed dereference, a null target or any other tag gives false.
bool est_atome_faux(Value* v) {
  Value* d = nullptr;
  if (deref_value(v, &d) != qel_res_ok || !d) return false;
  const Value* faux = obj_atom(kObjNon);
  return d->tag == qel_tag_atome && faux->tag == qel_tag_atome && d->data == faux->data;
}

// "VarMenu": a bar with one pop-up captioned " " holding item 100 with an
// empty caption.
bool definit_menu_var() {
  // Both menus are made first; the short-circuit chain stops at the first failing step, and the
  // cleanup below runs whether or not the resource was defined.
  u32 popup = host_create_menu();
  u32 barre = host_create_menu();
  bool ok = popup && barre && host_append_menu(popup, kNoFlags, kItemMenuVar, 0, "") &&
            host_append_menu(barre, kMenuPopup, 0, popup, kCaptionPopup) &&
            host_define_menu_resource(kMenuVar, barre);
  if (barre)
    host_destroy_menu(barre);  // frees the pop-up with it
  else if (popup)
    host_destroy_menu(popup);
  return ok;
}

// The window's rectangle by the geometry mode; false for an unknown mode.
bool rectangle_fenetre(i32* x, i32* y, i32* w, i32* h) {
  const QelGeometrie& g = qel_geometrie_fenetre();
  switch (g.mode) {
    case qel_geometrie_defaut:
      *x = kUseDefault, *y = 3, *w = kUseDefault, *h = kUseDefault;
      return true;
    case qel_geometrie_explicite:
      *x = g.x, *y = g.y, *w = g.largeur, *h = g.hauteur;
      return true;
    case qel_geometrie_gd:
      *x = kUseDefault, *y = kUseDefault, *w = kUseDefault, *h = kUseDefault;
      return true;
    default:
      return false;
  }
}

// An empty string when no start context exists, so callers can always pass the result on.
const char* argument_batch() {
  StartContext* ctx = qel_contexte_depart();
  return ctx ? ctx->argument_batch : "";
}

const char* configuration() {
  StartContext* ctx = qel_contexte_depart();
  return ctx ? ctx->configuration : "";
}

// The window proper: style, creation, drawing context, menu bar.
qel_res cree_fenetre(u32 instance, const char* titre, u32 visible) {
  i32 x = 0, y = 0, w = 0, h = 0;
  if (!rectangle_fenetre(&x, &y, &w, &h)) return qel_res_mauvais_type;
  // With menus active the window gets the full overlapped style, otherwise a caption only; it is
  // made visible only when the name record's flag is exactly 1.
  u32 style = qel_menus_actifs() ? kStyleOverlappedWindow : kStyleCaption;
  if (visible == 1) style |= kStyleVisible;
  qel_res r = msdos_CreateWindow(kClassePrincipale, titre, style, x, y, w, h, 0, 0, instance,
                                 &g_etat.fenetre);
  if (r != qel_res_ok) return r;
  // The drawing context is taken for window 0, not for the new window, and the menu bar is created
  // here but attached by qel_create_main_window only when menus are active.
  g_etat.dessin = host_get_dc(0);
  return msdos_CreateMenu(&g_etat.barre);
}

// Runs on each tick of window timer kTimerInactivite. Example: period 300000 ms (5 minutes), last
// tick 1000; at 302000 the difference 301000 exceeds 300000, so the inactivity hook runs and the
// period restarts at 302000. A count below the last tick means the counter wrapped; the period
// then restarts from now without an event.
void tic_inactivite() {
  u32 maintenant = host_tick_count();
  if (maintenant < g_etat.dernier_tic) {
    g_etat.dernier_tic = maintenant;  // the counter wrapped: a new period starts
    return;
  }
  // The comparison is strict, so exactly one period elapsed does not yet fire.
  if (maintenant - g_etat.dernier_tic <= g_etat.periode) return;
  qel_appelle_crochet_fin();
  g_etat.dernier_tic = maintenant;
}

// The text of a string with every CR turned to CR LF appended to out; the
// conversion's code otherwise.
qel_res ajoute_crlf(Value* chaine, std::string* out) {
  // converti stays free when the text holds no CR; it is released on every path, and nothing is
  // appended when the conversion fails.
  Value converti = kFreeValue;
  qel_res r = qel_convert_line_ends(chaine, &converti, kFinsCr, kFinsCrLf);
  // A text without CR is left as it is, in place.
  if (r == qel_res_ok) out->append(string_text(est_libre(converti) ? *chaine : converti));
  release_value(&converti);
  return r;
}

// The text of a string Value with CR turned to CR LF appended to out; 10 when
// the Value is not a string.
qel_res convertit_element(Value* v, std::string* out) {
  Value* d = nullptr;
  qel_res r = deref_value(v, &d);
  if (r != qel_res_ok) return r;
  if (!d || d->tag != qel_tag_chaine) return qel_res_mauvais_type;
  return ajoute_crlf(d, out);
}

// The steps after the clipboard was opened and emptied: a fixed block of the
// text and its zero handed over as text. The clipboard is left open.
qel_res depose_texte(const std::string& texte) {
  u32 bloc = 0;
  // One extra byte for the terminating zero, so "abc" takes a 4-byte block.
  qel_res r = msdos_LocalAlloc(static_cast<u32>(texte.size()) + 1, kFixedMemory, &bloc);
  if (r != qel_res_ok) return r;
  u32 adresse = 0;
  if (msdos_LocalLock(bloc, &adresse) != qel_res_ok) {
    host_mem_free(bloc);
    return qel_res_echec;
  }
  // The copy includes the zero that c_str ends with; the block is unlocked before it is handed
  // over, and once SetClipboardData succeeds it belongs to the clipboard and is not freed here.
  memcpy(at<char>(adresse), texte.c_str(), texte.size() + 1);
  host_mem_unlock(bloc);
  r = msdos_SetClipboardData(kClipText, bloc);
  if (r != qel_res_ok) host_mem_free(bloc);  // the system did not take it
  return r;
}

}  // namespace

// ---- State ----

u32 qel_fenetre_principale() { return g_etat.fenetre; }
u32 qel_contexte_dessin() { return g_etat.dessin; }
u32 qel_barre_menus() { return g_etat.barre; }
u32 qel_periode_inactivite() { return g_etat.periode; }
u32 qel_dernier_tic_inactivite() { return g_etat.dernier_tic; }

// The Value is stored as given; the dispatch step decides through qel_procedure_definie whether it
// names a procedure.
void qel_fixe_crochet_message(Value atome) { g_etat.crochet = atome; }

// Returns every field to its default, including the hook to kFreeValue and every service entry to
// null.
void qel_reinitialise_fenetre_principale() {
  g_etat = MainWindowState{};
  g_services = QelServicesFenetre{};
}

QelServicesFenetre* qel_services_fenetre() { return &g_services; }

// ---- Class, window and loop ----

qel_res qel_enregistre_classe_principale(u32 instance) {
  // The menu resource must exist before the class names it as its menu.
  if (!definit_menu_var()) return qel_res_echec_systeme;
  // Style 0, MainWndProc, no extra bytes, the instance, no icon, cursor or brush, menu kMenuVar,
  // class name kClassePrincipale; the returned class atom is not kept.
  HostWindowClass cls{0, MainWndProc, 0, 0, instance, 0, 0, 0, kMenuVar, kClassePrincipale};
  u16 atome = 0;
  return msdos_RegisterClass(&cls, &atome);
}

qel_res qel_create_main_window(u32 instance, u32 /*show*/) {
  g_etat.instance = instance;
  char nom[kNomApplicationTaille + 1] = {};
  char titre[kNomApplicationTaille + 1] = {};
  u32 longueur = 0, visible = 0;
  // The name and title buffers are one byte longer than the name size, so a full-length name stays
  // zero-terminated.
  qel_res r = nom_application(nom, titre, &longueur, &visible);
  if (r != qel_res_ok) return r;
  // Only an ASCII lower-case first letter is raised: "qel" becomes "Qel"; any other first byte is
  // left alone.
  if (titre[0] >= 'a' && titre[0] <= 'z') titre[0] = static_cast<char>(titre[0] - 32);
  // Batch mode makes no window, menu bar or toolbar; only the application start runs, with its
  // batch flag 1.
  if (qel_mode_batch()) return qel_start_application(configuration(), 1, argument_batch());
  r = cree_fenetre(instance, titre, visible);
  // The window exists before the application starts, so start-up code can find it through
  // qel_fenetre_principale.
  if (r == qel_res_ok) r = qel_start_application(configuration(), 0, argument_batch());
  // Each later step runs only when every earlier one succeeded, and the first failing code is the
  // result.
  if (r == qel_res_ok && qel_menus_actifs()) {
    r = msdos_SetMenu(g_etat.fenetre, g_etat.barre);
    if (r == qel_res_ok) host_draw_menu_bar(g_etat.fenetre);
  }
  if (r == qel_res_ok) r = qel_lance_barre_outil();
  return r;
}

void qel_dispatch_message(const HostMsg* msg) {
  // The hook goes before translation and dispatch; its outcome is ignored, and it is called with a
  // local copy of the stored Value rather than the stored one.
  if (qel_procedure_definie(&g_etat.crochet)) {
    Value crochet = g_etat.crochet;
    qel_call_object_function(kCtxEngine, &crochet, 0, nullptr, nullptr);
  }
  // The ODBC per-message step runs for every message, whether or not a hook is set.
  qel_odbc_end_all();
  host_translate_message(msg);
  host_dispatch_message(msg);
}

qel_res qel_boucle_messages(i32* code) {
  HostMsg msg{};
  for (;;) {
    // A quit message ends the loop with its wparam as the exit code; any result other than a
    // message or quit returns qel_res_echec and leaves *code untouched.
    i32 g = host_get_message(&msg);
    if (g == kHostGetQuit) {
      *code = static_cast<i32>(msg.wparam);
      return qel_res_ok;
    }
    if (g != kHostGetMessage) return qel_res_echec;
    qel_dispatch_message(&msg);
  }
}

i32 MainWndProc(u32 window, u32 message, u32 wparam, u32 lparam) {
  switch (message) {
    // Destruction runs the whole shutdown, forgets the main window only when it is the one
    // destroyed, and posts quit with code 0, which qel_boucle_messages then returns.
    case kMsgDestroy:
      qel_fin_application();
      if (window == g_etat.fenetre) g_etat.fenetre = 0;
      host_post_quit_message(0);
      return 0;
    // Closing is not passed to the default procedure: the window is destroyed only when
    // qel_demande_fin lets it, which in turn brings the destroy message.
    case kMsgClose:
      qel_demande_fin();
      return 0;
    // Only the inactivity timer id drives the inactivity check; every timer message still goes on
    // to the default procedure.
    case kMsgTimer:
      if (wparam == kTimerInactivite) tic_inactivite();
      return host_def_window_proc(window, message, wparam, lparam);
    default:
      return host_def_window_proc(window, message, wparam, lparam);
  }
}

// ---- Quit and shutdown ----

qel_res qel_demande_fin() {
  Value a = kFreeValue, b = kFreeValue;
  qel_res r = appelle_procedure_systeme(kObjEvenementFin, &a, &b);
  // A refusal needs both a successful hook answer and b bound to the false atom; a failing or
  // erroring hook does not refuse.
  bool refusee = r == qel_res_ok && est_atome_faux(&b);
  release_value(&a);
  release_value(&b);
  if (refusee) return qel_res_ok;
  qel_res d = msdos_DestroyWindow(g_etat.fenetre);
  // When the hook gave an error code, that code is the result even though the window was
  // destroyed; otherwise the destroy result is returned.
  return est_code_erreur(r) ? r : d;
}

qel_res qel_quit(qel_mot_contexte) { return qel_demande_fin(); }

void qel_fin_application() {
  // Shutdown order: registered files first, then each connection instance disconnected, then the
  // database layer's exit, exit clean-up and the channels last.
  if (g_services.ferme_fichiers) g_services.ferme_fichiers();
  // An atom of 0 means the connection class is not known, and the instance walk is skipped.
  u32 classe = qel_odbc_atome_connexion();
  if (classe != 0) {
    Value modele = val_atome(classe);
    Value instances = kFreeValue;
    ListIterator it{};
    if (qel_instances_banque(kCtxEngine, &modele, 0, &instances) == qel_res_ok &&
        open_list_iterator(&instances, &it) == qel_res_ok) {
      // The walk stops at the list's end or at the first iterator error; the instances list is
      // released either way.
      while (it.current != 0) {
        if (g_services.odbc_deconnecte) g_services.odbc_deconnecte(cell(it.current));
        if (qel_iterateur_suivant(&it) != qel_res_ok) break;
      }
    }
    release_value(&instances);
  }
  if (g_services.odbc_exit) g_services.odbc_exit();
  qel_nettoie_sortie();
  qel_fin_canaux();
}

qel_res qel_appelle_crochet_fin() {
  Value a = kFreeValue, b = kFreeValue;
  qel_res r = appelle_procedure_systeme(kObjEvenementInactivite, &a, &b);
  release_value(&a);
  release_value(&b);
  // An ordinary failure of the hook (qel_res_echec) is reported as success; other codes pass
  // through.
  return r == qel_res_echec ? qel_res_ok : r;
}

// ---- Timers ----

void qel_timer_callback(u32 /*window*/, u32 /*message*/, u32 id, u32 /*ticks*/) {
  // The window, message and tick arguments are ignored; the installed tick gets the timer id and
  // the calendar time in seconds, and nothing happens while no tick is installed.
  if (g_services.tic_minuterie) g_services.tic_minuterie(id, host_clock().now().seconds);
}

qel_res qel_demarre_minuterie(u32* timer_id, int64_t* now) {
  u32 id = 0;
  // In batch mode script timers have no timer procedure.
  HostTimerProc proc = qel_mode_batch() ? nullptr : qel_timer_callback;
  // Window 0 and id 0 make a windowless timer whose id the system chooses; the outputs are written
  // only on success.
  qel_res r = msdos_SetTimer(0, 0, kPeriodeMinuterieMs, proc, &id);
  if (r != qel_res_ok) return r;
  *timer_id = id;
  *now = host_clock().now().seconds;
  return qel_res_ok;
}

qel_res qel_arrete_minuterie(u32 timer_id) {
  // The result of killing the timer is not looked at; the answer is always qel_res_ok.
  host_kill_timer(0, timer_id);
  return qel_res_ok;
}

qel_res qel_arme_delai_inactivite(u32 minutes) {
  // A period beyond the counter's range saturates instead of wrapping short.
  g_etat.periode = minutes > UINT32_MAX / kMsParMinute ? UINT32_MAX : minutes * kMsParMinute;
  // The period is set before the timer is started, so it stays changed even when starting fails;
  // the last tick is reset only on success. Example: 5 minutes gives 300000 ms; anything above
  // 71582 minutes saturates to UINT32_MAX.
  u32 id = 0;
  qel_res r = msdos_SetTimer(g_etat.fenetre, kTimerInactivite, kPeriodeInactiviteMs, nullptr, &id);
  if (r != qel_res_ok) return r;
  g_etat.dernier_tic = host_tick_count();
  return qel_res_ok;
}

// ---- Clipboard ----

qel_res qel_presse_papier_copie(const Value* value) {
  // A local copy is dereferenced, so the caller's Value is passed only as const.
  Value entree = *value;
  Value* v = nullptr;
  qel_res r = deref_value(&entree, &v);
  if (r != qel_res_ok) return r;
  if (!v) return qel_res_mauvais_type;
  std::string texte;
  // A list's elements are appended with no separator: the list "a", "b" gives "ab". The first
  // element that fails stops the walk, and nothing reaches the clipboard.
  bool liste = v->tag == qel_tag_liste;
  if (v->tag == qel_tag_chaine) {
    r = ajoute_crlf(v, &texte);
    if (r != qel_res_ok) return r;
  } else if (liste) {
    ListBlock* b = list_block(*v);
    for (u32 i = 0; i < b->count && r == qel_res_ok; ++i)
      r = convertit_element(cell(b->cells[i]), &texte);
    if (r != qel_res_ok) return r;
  } else {
    return qel_res_mauvais_type;
  }
  // Failure to open is reported as qel_res_echec_systeme for a list and as qel_res_echec for a
  // single string.
  if (msdos_OpenClipboard(qel_fenetre_principale()) != qel_res_ok)
    return liste ? qel_res_echec_systeme : qel_res_echec;
  // The clipboard is closed after the empty and deposit steps, whatever their outcome.
  r = msdos_EmptyClipboard() == qel_res_ok ? depose_texte(texte) : qel_res_echec;
  msdos_CloseClipboard();
  return r;
}

qel_res qel_presse_papier_colle(Value* out) {
  // The clipboard is closed on every path after a successful open.
  if (msdos_OpenClipboard(qel_fenetre_principale()) != qel_res_ok) return qel_res_echec_systeme;
  u32 bloc = 0;
  qel_res r = msdos_GetClipboardData(kClipText, &bloc);
  u32 adresse = 0;
  if (r == qel_res_ok) r = msdos_GlobalLock(bloc, &adresse);
  if (r == qel_res_ok) {
    const char* p = at<const char>(adresse);
    Value brut = kFreeValue;
    // The length is bounded by the block's size, so a text whose block holds no zero stops at the
    // block's end.
    r = qel_chaine_depuis_octets(kCtxEngine, &brut,
                                 static_cast<u32>(strnlen(p, host_mem_size(bloc))), p);
    // The block is unlocked as soon as its bytes are copied into brut, before the line-end
    // conversion.
    host_mem_unlock(bloc);
    // CR LF pairs become CR; a text without pairs stays the same string.
    Value colle = kFreeValue;
    if (r == qel_res_ok) r = qel_convert_line_ends(&brut, &colle, kFinsCrLf, kFinsCr);
    // colle stays free when there were no CR LF pairs, and brut itself is unified; both are
    // released afterwards.
    if (r == qel_res_ok) r = unify(kCtxEngine, est_libre(colle) ? &brut : &colle, out);
    release_value(&colle);
    release_value(&brut);
  }
  msdos_CloseClipboard();
  return r;
}

qel_res qel_copie_presse_papiers(qel_mot_contexte ctx, Value* value) {
  Value* v = nullptr;
  qel_res r = deref_value(value, &v);
  if (r != qel_res_ok) return r;
  if (!v) return qel_res_mauvais_type;
  Value texte = kFreeValue;
  // Integers and longs are written in decimal from their data taken as a signed 32-bit value: 42
  // gives "42".
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    r = qel_unifie_chaine(kCtxEngine, &texte, std::to_string(static_cast<i32>(v->data)).c_str());
  } else if (v->tag == qel_tag_reel || v->tag == qel_tag_decimal) {
    Value format = kFreeValue;
    // An empty format Value asks the format dispatcher for the default format.
    r = qel_format_value(ctx, v, &format, &texte);
  } else if (v->tag == qel_tag_atome) {
    r = qel_unifie_chaine(kCtxEngine, &texte, atom_name(v->data));
  } else {
    // Strings, lists and every other kind go straight to the copy step, which takes strings and
    // lists and rejects the rest.
    return qel_presse_papier_copie(v);
  }
  // The text made for a number or an atom goes through the same copy path as a script string, and
  // it is released whether or not the copy succeeds.
  if (r == qel_res_ok) r = qel_presse_papier_copie(&texte);
  release_value(&texte);
  return r;
}

// The context word is unused; pasting is the same as qel_presse_papier_colle.
qel_res qel_colle_presse_papiers(qel_mot_contexte, Value* out) {
  return qel_presse_papier_colle(out);
}
