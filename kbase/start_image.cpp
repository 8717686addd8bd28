// The start image and on-demand loading of script modules: the open image's
// stream and context, the modules it names, loading and unloading their
// clauses, and the module listing.
#include "kbase/start_image.h"

#include <vector>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/files/files.h"
#include "engine/interp/interp.h"
#include "engine/interp/locals.h"
#include "engine/memory/allocator.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "host/files.h"
#include "kbase/models.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kScriptSlotCells[] = {kPredefSlotTetes, kPredefSlotCorps, kPredefSlotNombres,
                                    kPredefSlotScript};
constexpr u32 kPathRoom = 512;
constexpr i32 kMaxFieldCount = 32767;

// The start image is a raw file: every read goes straight to the stream, so
// its reads take no block cursor (the section table's keeps its end only).
BlockCursor* const kSansCurseur = nullptr;

// The open start image: its stream and what backs it.
struct Image {
  u32 handle = kKbNoHandle;
  host_file fichier = 0;
  KbFenetre fenetre{};  // reads of fichier
  KbMemoire memoire{};
  bool en_memoire = false;
};

Image g_image;
bool g_actif = false;        // on-demand loading switch
std::vector<u32> g_modules;  // modules named by the open image's dictionary

void ferme_flux(Image* im) {
  if (im->handle != kKbNoHandle) qel_kb_detache_flux(im->handle);
  if (im->fichier) msdos_CloseFile(im->fichier);
  qel_kb_fenetre_libere(&im->fenetre);
  if (im->en_memoire) qel_kb_memoire_libere(&im->memoire);
  *im = Image{};
}

// Forgets the image open so far: its code table, stream and modules.
void ferme_image_precedente() {
  g_actif = false;
  FileContext* app = qel_contexte_application();
  qel_libere_table_codes(app);
  app->handle = kKbNoHandle;
  ferme_flux(&g_image);
  g_modules.clear();
}

bool module_de_image(u32 m) {
  for (u32 x : g_modules)
    if (x == m) return true;
  return false;
}

// True when p is a procedure (instance with a descriptor) of module m.
bool procedure_du_module(u32 p, u32 m) {
  const Atom* a = atom_rec(p);
  return (a->flags & kFlagInstance) && (a->flags & kFlagDescripteur) && a->class_word == m;
}

// Makes the atom a script module: an existing model must be a plain model
// under the script root (else message 12/3 and 0).
qel_res declare_module(Value* m) {
  const Atom* a = atom_rec(m->data);
  qel_res r = qel_res_ok;
  if (a->flags & kFlagModele) {
    if (a->class_word != predef(kPredefRacineScripts)->data || (a->flags & kFlagDerive)) {
      report_message(qel_cat_chargeur, kMsgAutreSorte, m);
      return qel_res_echec;
    }
  } else {
    r = qel_definit_modele(kCtxEngine, m, predef(kPredefRacineScripts), obj_atom(kObjOptionSimple));
  }
  for (u32 slot : kScriptSlotCells)
    if (r == qel_res_ok) r = qel_ajoute_slot_modele(predef(slot), m);
  return r;
}

// A 16-bit count field within 0..32767.
qel_res lit_compte(FileContext* c, i32* n) {
  qel_res r = qel_lit_entier(c, kSansCurseur, n, 1);
  if (r == qel_res_ok && (*n < 0 || *n > kMaxFieldCount)) r = qel_res_format;
  return r;
}

// A new procedure of the module: instance, flag 0x400, zeroed descriptor.
qel_res declare_procedure(Value* p, const Value* m) {
  if (atom_rec(p->data)->flags & (kFlagNatif | kFlagConstruction | kFlagDescripteur))
    return qel_res_format;
  qel_res r = qel_instancie_modele(kCtxEngine, p, m, 0);
  u32 d = 0;
  if (r == qel_res_ok) r = qel_alloue_octets(sizeof(BuiltinDescriptor), &d);
  if (r != qel_res_ok) return r;
  *at<BuiltinDescriptor>(d) = BuiltinDescriptor{};
  at<BuiltinDescriptor>(d)->type = kFreeValue;
  atom_rec(p->data)->descriptor = d;
  atom_rec(p->data)->flags |= kFlagDescripteur;
  return qel_res_ok;
}

qel_res lit_dictionnaire(FileContext* c) {
  i32 n = 0;
  qel_res r = lit_compte(c, &n);
  for (i32 i = 0; i < n && r == qel_res_ok; ++i) {
    Value m = kFreeValue;
    i32 pos = 0, np = 0;
    r = qel_lit_objet(c, kSansCurseur, &m, 1);
    if (r == qel_res_ok) r = declare_module(&m);
    if (r == qel_res_ok) r = qel_lit_valeur(c, kSansCurseur, &pos, 1);
    if (r == qel_res_ok && pos < 0) r = qel_res_format;
    if (r != qel_res_ok) break;
    atom_rec(m.data)->descriptor = static_cast<u32>(pos);
    if (!module_de_image(m.data)) g_modules.push_back(m.data);
    r = lit_compte(c, &np);
    for (i32 j = 0; j < np && r == qel_res_ok; ++j) {
      Value p = kFreeValue;
      r = qel_lit_objet(c, kSansCurseur, &p, 1);
      if (r == qel_res_ok) r = declare_procedure(&p, &m);
    }
  }
  return r;
}

// The message pre-section: named categories read into their atoms (object
// mode), then reading resumes at the continue position.
qel_res lit_presection(FileContext* c) {
  i32 suite = 0, liste = 0, n = 0;
  qel_res r = qel_lit_valeur(c, kSansCurseur, &suite, 1);
  if (r == qel_res_ok) r = qel_lit_valeur(c, kSansCurseur, &liste, 1);
  if (r == qel_res_ok) r = qel_kb_va_a(c, liste);
  if (r == qel_res_ok) r = lit_compte(c, &n);
  for (i32 i = 0; i < n && r == qel_res_ok; ++i) {
    char nom[kAtomNameBuffer];
    r = qel_lit_chaine(c, kSansCurseur, nom, kMaxAtomName + 1, 1);
    if (r == qel_res_trop_long) r = qel_res_format;
    Value a = kFreeValue;
    if (r == qel_res_ok) r = qel_atome_depuis_texte(&a, nom);
    if (r != qel_res_ok) break;
    CompiledCategoryReader lecteur;
    qel_lecteur_categorie(c, &lecteur);
    if (qel_messages_en_mode_objet()) {
      r = qel_load_string_file_kind(nullptr, a.data, &lecteur);
    } else {
      // Without category objects there is no place for a named category:
      // its body is read (and checked) and dropped.
      Value table = kFreeValue;
      r = qel_load_string_file_kind(&table, a.data, &lecteur);
      qel_libere_table_categorie(&table);
    }
  }
  if (r == qel_res_ok) r = qel_kb_va_a(c, suite);
  return r;
}

// Steps 4 to 8 of the opening, on the image's context c.
qel_res lit_image(FileContext* c, const char* chemin) {
  u32 file_tag = 0, tag = 0;
  i32 f1 = 0, f2 = 0, f3 = 0, fin = 0, atomes = 0, dico = 0;
  BlockCursor table;
  qel_kb_curseur_init(&table);
  c->version = 3;
  qel_res r = qel_lit_entete(c, &file_tag);
  if (r == qel_res_ok) r = qel_lit_table_sections(c, &table, &f1, &f2, &f3, &fin);
  if (r == qel_res_ok) r = qel_kb_va_a(c, f1);
  if (r == qel_res_ok) r = qel_lit_tag(c, kSansCurseur, &tag, 1);
  if (r == qel_res_ok && tag == kTagPresection) {
    r = lit_presection(c);
    if (r == qel_res_ok) r = qel_lit_tag(c, kSansCurseur, &tag, 1);
  }
  if (r != qel_res_ok) return r;
  if (tag != kTagSectionPrincipale) {
    qel_signale_texte(qel_cat_chargeur, kMsgSansPrincipale, chemin);
    return qel_res_echec;
  }
  r = qel_lit_valeur(c, kSansCurseur, &atomes, 1);
  if (r == qel_res_ok) r = qel_kb_position(c, &dico);
  if (r == qel_res_ok) r = qel_kb_va_a(c, atomes);
  if (r == qel_res_ok) r = qel_lit_codes_atomes_tries(c, kSansCurseur);
  if (r == qel_res_ok) r = qel_kb_va_a(c, dico);
  if (r == qel_res_ok) r = lit_dictionnaire(c);
  return r;
}

// Opens the image backed by im (a file handle or a memory copy), which the
// module keeps while the image stays open. Its context becomes the
// application context once the whole image was read.
qel_res ouvre(const Image& im, const char* chemin) {
  ferme_image_precedente();
  g_image = im;
  qel_kb_fenetre_init(&g_image.fenetre, g_image.fichier);
  KbStream flux = g_image.en_memoire ? qel_kb_flux_memoire(&g_image.memoire)
                                     : qel_kb_flux_fenetre(&g_image.fenetre);
  FileContext c{3, kKindRaw, kLayoutSequential, kKbNoHandle, 0, 0};
  qel_res r = qel_kb_attache_flux(&flux, &g_image.handle);
  if (r == qel_res_ok) {
    c.handle = g_image.handle;
    qel_signale_texte(qel_cat_chargeur, kMsgOuverture, chemin);
    r = lit_image(&c, chemin);
  }
  if (r == qel_res_ok) {
    g_actif = true;
    *qel_contexte_application() = c;
    qel_installe_chargeur_procedures(qel_charge_procedure);
  } else {
    qel_libere_table_codes(&c);
    ferme_flux(&g_image);
    g_modules.clear();
  }
  return r;
}

// ---- Loading ----

// True when every clause variable inside v is anonymous or below n.
bool variables_bornees(const Value* v, u32 n) {
  switch (v->tag) {
    case qel_tag_libre:
      return v->data == kUnbound || v->data < n;
    case qel_tag_liste: {
      const ListBlock* lb = list_block(*v);
      for (u32 i = 0; i < lb->count; ++i)
        if (!variables_bornees(cell(lb->cells[i]), n)) return false;
      return true;
    }
    case qel_tag_terme: {
      const TermBlock* tb = term_block(*v);
      for (u32 i = 0; i < tb->arity; ++i)
        if (!variables_bornees(cell(tb->args[i]), n)) return false;
      return true;
    }
    default:
      return true;
  }
}

bool est_tete(const Value* v) { return v->tag == qel_tag_atome || v->tag == qel_tag_terme; }

void marque_variables(const Value* v, std::vector<bool>* vues) {
  if (v->tag == qel_tag_libre) {
    if (v->data < vues->size()) (*vues)[v->data] = true;
  } else if (v->tag == qel_tag_liste) {
    for (u32 i = 0; i < list_block(*v)->count; ++i)
      marque_variables(cell(list_block(*v)->cells[i]), vues);
  } else if (v->tag == qel_tag_terme) {
    for (u32 i = 0; i < term_block(*v)->arity; ++i)
      marque_variables(cell(term_block(*v)->args[i]), vues);
  }
}

// A clause's first k variables are its head's: selection leaves them for
// the head to bind, so each must occur in the head.
bool tete_lie(const Value* head, u32 k) {
  std::vector<bool> vues(k, false);
  marque_variables(head, &vues);
  for (bool b : vues)
    if (!b) return false;
  return true;
}

bool liste_de(const Value* v, u32 n) {
  return v && v->tag == qel_tag_liste && list_block(*v)->count == n;
}

Value* slot_de(u32 p, u32 cell_index) {
  Value obj = val_atome(p);
  Value* out = nullptr;
  return qel_get_slot(kCtxEngine, &obj, predef(cell_index), &out) == qel_res_ok ? out : nullptr;
}

// The clause slots of a loaded procedure agree with its descriptor, and no
// clause variable lies beyond its local-variable table.
qel_res verifie_procedure(u32 p) {
  const BuiltinDescriptor* d = qel_descripteur(p);
  Value* heads = slot_de(p, kPredefSlotTetes);
  Value* bodies = slot_de(p, kPredefSlotCorps);
  u32 n = d->nb_clauses, nv = d->nb_variable_libre;
  if (n == 0) return (!heads && !bodies) ? qel_res_ok : qel_res_format;
  if (!heads || !bodies) return qel_res_format;
  if (!variables_bornees(heads, nv) || !variables_bornees(bodies, nv)) return qel_res_format;
  if (n == 1)
    return est_tete(heads) && tete_lie(heads, d->nb_variables_tete_defaut) ? qel_res_ok
                                                                           : qel_res_format;
  Value* counts = slot_de(p, kPredefSlotNombres);
  if (!liste_de(heads, n) || !liste_de(bodies, n) || !liste_de(counts, n)) return qel_res_format;
  for (u32 i = 0; i < n; ++i) {
    const Value* h = cell(list_block(*heads)->cells[i]);
    const Value* k = cell(list_block(*counts)->cells[i]);
    if (!est_tete(h) || k->tag != qel_tag_entier || static_cast<i32>(k->data) < 0 || k->data > nv ||
        !tete_lie(h, k->data))
      return qel_res_format;
  }
  return qel_res_ok;
}

// Takes a procedure's clauses, other slot values and table away.
void decharge_membre(u32 p) {
  qel_efface_drapeau(p, kFlagCharge);
  qel_libere_variables_locales(p);
  Atom* a = atom_rec(p);
  if (a->value.tag == qel_tag_liste || a->slot_keys) release_value(&a->value);
  a = atom_rec(p);
  a->value = kFreeValue;
  if (a->slot_keys) block_free(a->slot_keys);
  atom_rec(p)->slot_keys = 0;
}

// A procedure of module m named by a record, not loaded before this load.
qel_res cible(const Value* obj, u32 m, const std::vector<u32>& avant, bool* ignorer) {
  if (obj->tag != qel_tag_atome || !procedure_du_module(obj->data, m)) return qel_res_format;
  *ignorer = false;
  for (u32 x : avant)
    if (x == obj->data) *ignorer = true;
  return qel_res_ok;
}

// Tag 6: object, slot, value; the value becomes the object's slot.
qel_res lit_slot(FileContext* f, u32 m, const std::vector<u32>& avant) {
  Value obj = kFreeValue, slot = kFreeValue, v = kFreeValue;
  qel_res r = qel_lit_objet(f, kSansCurseur, &obj, 1);
  if (r == qel_res_ok) r = qel_lit_objet(f, kSansCurseur, &slot, 1);
  if (r == qel_res_ok) r = qel_lit_terme(f, kSansCurseur, &v, nullptr);
  bool ignorer = false;
  if (r == qel_res_ok) r = cible(&obj, m, avant, &ignorer);
  if (r == qel_res_ok && !ignorer) {
    Value* c = nullptr;
    u32 created = 0;
    r = qel_set_slot(&obj, &slot, &c, 0, &created);
    if (r == qel_res_echec) r = qel_res_format;
    if (r == qel_res_ok && created) {
      *c = v;
      return qel_res_ok;
    }
  }
  // A slot the procedure has already keeps its first value (a lookup would
  // find that one); the read value is dropped.
  release_value(&v);
  return r;
}

qel_res lit_champ(FileContext* f, i32* out, i32 lo, i32 hi) {
  qel_res r = qel_lit_entier(f, kSansCurseur, out, 1);
  if (r == qel_res_ok && (*out < lo || *out > hi)) r = qel_res_format;
  return r;
}

// Tag 10: the procedure and its descriptor words.
qel_res lit_procedure(FileContext* f, u32 m, const std::vector<u32>& avant,
                      std::vector<u32>* charges) {
  Value obj = kFreeValue;
  i32 nargs = 0, mot = 0, nclauses = 0, nvars = 0, tete = 0;
  qel_res r = qel_lit_objet(f, kSansCurseur, &obj, 1);
  if (r == qel_res_ok) r = lit_champ(f, &nargs, 0, kMaxArguments);
  if (r == qel_res_ok) r = qel_lit_entier(f, kSansCurseur, &mot, 1);
  if (r == qel_res_ok) r = lit_champ(f, &nclauses, 0, kMaxFieldCount);
  if (r == qel_res_ok) r = lit_champ(f, &nvars, 0, kMaxVariablesProcedure);
  if (r == qel_res_ok && nclauses == 1) r = lit_champ(f, &tete, 0, nvars);
  bool ignorer = false;
  if (r == qel_res_ok) r = cible(&obj, m, avant, &ignorer);
  if (r != qel_res_ok || ignorer) return r;
  BuiltinDescriptor* d = qel_descripteur(obj.data);
  d->nb_arguments = static_cast<u32>(nargs);
  d->mot_lecteur = static_cast<u32>(mot);
  d->nb_clauses = static_cast<u32>(nclauses);
  d->nb_variable_libre = static_cast<u32>(nvars);
  if (nclauses == 1) d->nb_variables_tete_defaut = static_cast<u32>(tete);
  // The active-call count is left as it stands: it counts frames, and a
  // procedure that is not loaded has none.
  release_value(&d->type);
  qel_descripteur(obj.data)->type = kFreeValue;
  atom_rec(obj.data)->flags |= kFlagCharge;
  charges->push_back(obj.data);
  return qel_res_ok;
}

// Reads the module's clause section, checks and prepares what it loaded; on
// failure every procedure not loaded before is unloaded again.
qel_res charge_module(FileContext* f, u32 m) {
  std::vector<u32> tous = qel_atomes_membres(m), avant, charges;
  for (u32 p : tous)
    if (atom_rec(p)->flags & kFlagCharge) avant.push_back(p);
  qel_res r = qel_kb_va_a(f, static_cast<i32>(atom_rec(m)->descriptor));
  while (r == qel_res_ok) {
    u32 tag = 0;
    r = qel_lit_tag(f, kSansCurseur, &tag, 1);
    if (r != qel_res_ok || tag == kTagFinSequence) break;
    if (tag == kTagSlot)
      r = lit_slot(f, m, avant);
    else if (tag == kTagProcedure)
      r = lit_procedure(f, m, avant, &charges);
    else
      r = qel_res_format;
  }
  for (u32 p : charges)
    if (r == qel_res_ok) r = verifie_procedure(p);
  for (u32 p : charges)
    if (r == qel_res_ok) r = qel_prepare_variables_locales(p);
  if (r == qel_res_ok) {
    atom_rec(m)->flags |= kFlagCharge;
    return r;
  }
  for (u32 p : tous) {
    bool garde = false;
    for (u32 x : avant) garde = garde || x == p;
    const BuiltinDescriptor* d = qel_descripteur(p);
    if (!garde && (!d || d->nb_appels_actifs == 0)) decharge_membre(p);
  }
  return r;
}

}  // namespace

qel_res qel_ouvre_application_chemin(const char* path) {
  // The path is in application form ('\' or '/', "X:" drives); the image is
  // opened for reading, sharing reading and writing.
  msdos_handle fichier = 0;
  if (!path[0] || msdos_OpenFile(path, &fichier, 0, kOpenRead, kShareAll, nullptr) != qel_res_ok) {
    ferme_image_precedente();
    qel_signale_texte(qel_cat_chargeur, kMsgAbsente, path);
    return qel_res_ok;
  }
  Image im;
  im.fichier = fichier;
  return ouvre(im, path);
}

qel_res qel_ouvre_application_octets(const void* bytes, u32 n, const char* name) {
  Image im;
  qel_res r = qel_kb_memoire_depuis(&im.memoire, bytes, n);
  if (r != qel_res_ok) {
    qel_kb_memoire_libere(&im.memoire);
    return r;
  }
  im.en_memoire = true;
  return ouvre(im, name);
}

qel_res qel_charge_procedure(const Value* module) {
  if (module->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 m = module->data;
  if (atom_rec(m)->flags & kFlagCharge) return qel_res_ok;
  if (!g_actif || !module_de_image(m)) return qel_res_mauvaise_sorte;
  // The load reads through the application context only: whatever file the
  // caller is reading or writing keeps its own context untouched.
  FileContext* app = qel_contexte_application();
  app->kind = kKindRaw;
  return charge_module(app, m);
}

qel_res qel_decharge_procedure(const Value* module) {
  if (module->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 m = module->data;
  const u32 flags = atom_rec(m)->flags;
  if (!g_actif || !module_de_image(m) || !(flags & kFlagCharge) || (flags & kFlagModuleFixe))
    return qel_res_ok;
  std::vector<u32> tous = qel_atomes_membres(m);
  for (u32 p : tous) {
    const BuiltinDescriptor* d = qel_descripteur(p);
    if (d && d->nb_appels_actifs > 0) {
      qel_trace_texte("qel_decharge_procedure: procedure en cours", atom_name(p));
      return qel_res_en_usage;
    }
  }
  for (u32 p : tous) decharge_membre(p);
  qel_efface_drapeau(m, kFlagCharge);
  return qel_res_ok;
}

qel_res qel_liste_procedures() {
  Value* l = nullptr;
  if (qel_liste_instances_banque(kCtxEngine, predef(kPredefRacineScripts), 0, &l) == qel_res_ok &&
      l && l->tag == qel_tag_liste) {
    ListBlock* lb = list_block(*l);
    for (u32 i = 0; i < lb->count; ++i) {
      const Value* e = cell(lb->cells[i]);
      if (e->tag != qel_tag_atome) continue;
      char nom[kPathRoom];
      if (qel_nom_atome_affichable(e, nom, sizeof nom) != qel_res_ok) nom[0] = '\0';
      const u32 flags = atom_rec(e->data)->flags;
      i32 n = !g_actif                    ? kMsgFixe
              : !(flags & kFlagCharge)    ? kMsgNonCharge
              : (flags & kFlagModuleFixe) ? kMsgFixe
                                          : kMsgCharge;
      qel_signale_texte(qel_cat_chargeur, n, nom);
      lb = list_block(*l);
    }
  }
  out_newline();
  return qel_res_ok;
}

bool qel_chargement_a_la_demande() { return g_actif; }

void qel_reset_image_depart() {
  if (g_image.fichier) msdos_CloseFile(g_image.fichier);
  qel_kb_fenetre_libere(&g_image.fenetre);
  if (g_image.en_memoire) qel_kb_memoire_libere(&g_image.memoire);
  g_image = Image{};
  g_actif = false;
  g_modules.clear();
}
