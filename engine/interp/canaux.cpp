// Communication channels and the shared last-error record.
#include "engine/interp/canaux.h"

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/object_store.h"
#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"

namespace {

// The channel table: eight name atoms, then the shared record.
struct CanalTable {
  Value noms[kCanaux];
  QelErreur erreur;
};
// The table is allocated at this fixed byte size, and the assertion makes the build fail if the
// eight names plus the record ever outgrow it.
constexpr u32 kCanalTableBytes = 1100;
static_assert(sizeof(CanalTable) <= kCanalTableBytes);

// Message numbers of the eight channel names, in channel order; qel_init_canaux interns entry i
// into noms[i].
constexpr i32 kCanalMessages[kCanaux] = {2056, 2086, 2078, 2043, 2085, 2087, 2070, 2091};
// Order of the channels whose module is asked for the available list.
constexpr u32 kOrdreDisponibles[] = {kCanalDde, 0, 1, 3, 4, 6, 7};
constexpr u32 kSerialRecordBytes = 520;
// DDE error codes from kDdeFirst up to, but not including, kDdeLast map to message 193 plus their
// offset, so 0x4003 becomes 196. kDdeLast itself maps to 261.
constexpr u32 kDdeFirst = 0x4000, kDdeLast = 0x4011;

// Zero means no table has been made yet. While it is zero, qel_erreur_partagee hands out g_standby
// instead.
u32 g_table = 0;
QelErreur g_standby{0, kFreeValue};
qel_dde_init_fn g_dde_init = nullptr;
qel_dde_fin_fn g_dde_fin = nullptr;

// Only valid once g_table is nonzero; every caller here runs after qel_init_canaux has set it.
CanalTable* table() { return at<CanalTable>(g_table); }

// Only channel kCanalDde (2) ever reports as available, so the available list holds just that one
// name.
bool disponible(u32 canal) { return canal == kCanalDde; }

qel_res placeholder_init() { return qel_res_ok; }

qel_res serial_stub(Value* const*, u32, Value*) { return qel_res_ok; }

constexpr BuiltinRow kLignesCanaux[] = {
    qel_ligne<qel_canal_reponse_2071, 1>(2071),     qel_ligne<qel_canal_disponible, 2>(2082),
    qel_ligne<qel_canaux_disponibles, 1>(2083),     qel_ligne<qel_derniere_erreur, 2>(2076),
    qel_ligne<qel_efface_derniere_erreur, 0>(2280), qel_ligne<qel_pose_erreur, 2>(2281)};
// The serial built-ins do nothing and answer 1.
constexpr BuiltinRow kLignesSerie[] = {
    qel_ligne_brute(1748, 0, serial_stub), qel_ligne_brute(1749, 4, serial_stub),
    qel_ligne_brute(1750, 1, serial_stub), qel_ligne_brute(1751, 4, serial_stub),
    qel_ligne_brute(1752, 3, serial_stub), qel_ligne_brute(1753, 3, serial_stub)};

// Index of the channel named by an atom, -1 when none.
i32 canal_of(const Value* v) {
  // Compares only the data word of each interned name, in a linear scan over the eight entries.
  for (u32 i = 0; i < kCanaux; ++i)
    if (table()->noms[i].data == v->data) return static_cast<i32>(i);
  return -1;
}

// The caller has already released e->texte, so the message text is unified into a free Value.
void set_text(QelErreur* e, i32 number) {
  char buf[kMessageBuffer];
  qel_message_text(qel_cat_canaux, number, buf);
  qel_unifie_chaine(kCtxEngine, &e->texte, buf);
}

}  // namespace

QelErreur* qel_erreur_partagee() { return g_table ? &table()->erreur : &g_standby; }

void qel_init_erreur(QelErreur* e) { *e = QelErreur{0, kFreeValue}; }

void qel_efface_erreur(QelErreur* e) {
  release_value(&e->texte);
  e->code = 0;
}

// A handler that answered an error without storing one used to leave the
// record empty, so that the error-catching construct handed its handler code
// 0 and derniere_erreur never saw the error; the code is kept now.
void qel_note_erreur_builtin(qel_res r) {
  QelErreur* e = qel_erreur_partagee();
  // Non-error results are ignored, and so is any error when the record already holds a code; the
  // first error stays in the record.
  if (!qel_code_erreur(r) || e->code != 0) return;
  release_value(&e->texte);
  e->code = static_cast<u32>(r);
}

i32 qel_message_erreur_systeme(u32 code) {
  // For example, 5 becomes 305, 60 becomes 348 and 85 becomes 365.
  if (code >= 1 && code <= 34) return static_cast<i32>(code + 300);
  if (code >= 51 && code <= 72) return static_cast<i32>(code + 288);
  if (code >= 82 && code <= 89) return static_cast<i32>(code + 280);
  switch (code) {
    case 36:
      return 335;
    case 38:
      return 336;
    case 39:
      return 337;
    case 50:
      return 338;
    case 80:
      return 361;
    case 100:
      return 370;
    default:
      return 261;
  }
}

void qel_signale_erreur(QelErreur* e) {
  u32 code = e->code;
  release_value(&e->texte);
  if (code >= kDdeFirst && code < kDdeLast) {
    set_text(e, static_cast<i32>(193 + code - kDdeFirst));
  } else if (code == kDdeLast) {
    set_text(e, 261);
  } else if (code >= 1 && code <= 100) {
    set_text(e, qel_message_erreur_systeme(code));
  } else if (code == 123) {
    set_text(e, 213);
  } else if (code > 100) {
    Value c = val_long(static_cast<i32>(code));
    report_message(qel_cat_canaux, kMsgErreurSysteme, &c);
  }
  // Runs for every code, including 0, so the last-error message is always printed, even when the
  // text is still free.
  Value c = val_long(static_cast<i32>(code));
  qel_signale_2_valeurs(qel_cat_canaux, kMsgDerniereErreur, &c, &e->texte);
}

void qel_installe_dde(qel_dde_init_fn init, qel_dde_fin_fn fin) {
  g_dde_init = init;
  g_dde_fin = fin;
}

const Value* qel_nom_canal(u32 i) { return &table()->noms[i]; }

void qel_reset_canaux() {
  // Only forgets the offset without freeing anything, as is fit for a fresh process.
  g_table = 0;
  g_standby = QelErreur{0, kFreeValue};
  g_dde_init = nullptr;
  g_dde_fin = nullptr;
}

qel_res qel_init_canaux(u32 instance) {
  u32 b = 0;
  qel_res r = qel_alloue_octets(kCanalTableBytes, &b);
  if (r != qel_res_ok) return r;
  for (u32 i = 0; i < kCanaux; ++i) at<CanalTable>(b)->noms[i] = kFreeValue;
  // Errors recorded before initialisation survive in the table. The standby record is then reset
  // so that the same text is not held in two places.
  at<CanalTable>(b)->erreur = g_standby;  // keeps what was recorded before
  g_standby = QelErreur{0, kFreeValue};
  // Must be set before interning, because table() is used on the next lines. If interning fails,
  // the table stays installed with the remaining names free.
  g_table = b;
  for (u32 i = 0; i < kCanaux; ++i) {
    r = intern_message_atom(&table()->noms[i], kCanalMessages[i]);
    if (r != qel_res_ok) return r;
  }
  qel_res (*const before_dde[])() = {placeholder_init, placeholder_init, placeholder_init};
  for (auto step : before_dde)
    if ((r = step()) != qel_res_ok) return r;
  // The DDE step runs only when a module has been installed, and it is passed the instance handle.
  if (g_dde_init && (r = g_dde_init(instance)) != qel_res_ok) return r;
  if ((r = placeholder_init()) != qel_res_ok) return r;  // index 4
  return qel_enregistre_lignes(kLignesCanaux);
}

void qel_fin_canaux() {
  if (g_dde_fin) g_dde_fin();
}

qel_res qel_register_serial_builtins() {
  u32 record = 0;
  // A failed allocation returns its code before any serial row is registered.
  qel_res r = qel_alloue_octets(kSerialRecordBytes, &record);
  if (r != qel_res_ok) return r;
  return qel_enregistre_lignes(kLignesSerie);
}

qel_res qel_init_module_vide_1() { return qel_res_ok; }
qel_res qel_init_module_vide_2() { return qel_res_ok; }
qel_res qel_init_module_vide_3() { return qel_res_ok; }
qel_res qel_init_module_vide_4() { return qel_res_ok; }
qel_res qel_init_module_vide_5() { return qel_res_ok; }
qel_res qel_init_module_vide_6() { return qel_res_ok; }
qel_res qel_init_module_vide_7() { return qel_res_ok; }
qel_res qel_init_module_quitter() { return qel_res_ok; }

void qel_efface_erreur_hook(QelErreur*) {}

qel_res qel_derniere_erreur(qel_mot_contexte ctx, Value* code, Value* texte) {
  QelErreur* e = qel_erreur_partagee();
  // The code is reported as a signed 16-bit value, so 0x8001 unifies as -32767.
  if (qel_unifie_entier(ctx, code, static_cast<i32>(static_cast<i16>(e->code))) != qel_res_ok)
    return qel_res_echec;
  return unify(ctx, &e->texte, texte);
}

qel_res qel_efface_derniere_erreur(qel_mot_contexte) {
  QelErreur* e = qel_erreur_partagee();
  qel_efface_erreur_hook(e);
  qel_efface_erreur(e);
  return qel_res_ok;
}

qel_res qel_pose_erreur(qel_mot_contexte, Value* code, Value* texte) {
  i32 n = 0;
  // The code is rounded to the nearest integer. A failed conversion returns its result without
  // touching the record.
  qel_res r = qel_valeur_en_entier(code, &n, qel_arrondi_proche);
  if (r != qel_res_ok) return r;
  QelErreur* e = qel_erreur_partagee();
  // A code of 0 clears the record. A nonzero code is stored only when the record is empty;
  // otherwise the call still succeeds but changes nothing.
  if (n == 0) {
    qel_efface_erreur(e);
  } else if (e->code == 0) {
    e->code = static_cast<u32>(n);
    release_value(&e->texte);
    r = copy_into_free(texte, &e->texte);
  }
  return r;
}

qel_res qel_canal_disponible(qel_mot_contexte ctx, Value* canal, Value* reponse) {
  // A channel that is not an atom succeeds without binding reponse.
  if (canal->tag != qel_tag_atome) return qel_res_ok;
  i32 i = canal_of(canal);
  // An atom that names no channel answers qel_res_mauvais_type.
  if (i < 0) return qel_res_mauvais_type;
  return unify(ctx, qel_objets().obj_atom(disponible(static_cast<u32>(i)) ? kObjOui : kObjNon),
               reponse);
}

qel_res qel_canaux_disponibles(qel_mot_contexte ctx, Value* liste) {
  Value l = kFreeValue;
  qel_res r = qel_liste_vide(ctx, &l);
  for (u32 i : kOrdreDisponibles) {
    // Checked at the top of each pass, so a failure in qel_liste_vide or in any append stops the
    // walk.
    if (r != qel_res_ok) break;
    if (disponible(i)) r = qel_ajoute_en_fin(&l, &table()->noms[i]);
  }
  if (r == qel_res_ok) r = unify(ctx, &l, liste);
  // The temporary list is released on every path, including after a failed unify.
  release_value(&l);
  return r;
}

qel_res qel_canal_reponse_2071(qel_mot_contexte ctx, Value* reponse) {
  // Always answers the kObjSansEstampille atom, whatever state the channels are in.
  return unify(ctx, qel_objets().obj_atom(kObjSansEstampille), reponse);
}
