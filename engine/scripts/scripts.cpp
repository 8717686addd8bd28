// Text rule scripts: the loader, the clause and term syntax, the reader's
// error reports and built-in 257.
#include "engine/scripts/scripts.h"

#include <vector>

#include "base/channels.h"
#include "engine/files/app_globals.h"
#include "engine/files/files.h"
#include "engine/interp/clauses.h"
#include "engine/interp/interp.h"
#include "engine/interp/locals.h"
#include "engine/interp/object_store.h"
#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

constexpr u32 kScriptSlots[] = {kPredefSlotTetes, kPredefSlotCorps, kPredefSlotNombres,
                                kPredefSlotScript};

// Reader error numbers of the clause and term syntax (messages of category 12).
enum : i32 {
  kErrColon = 8,
  kErrAfterHead = 9,
  kErrAfterGoal = 10,
  kErrBodyEnd = 11,
  kErrListComma = 14,
  kErrAfterElement = 15,
  kErrArgsComma = 17,
  kErrAfterArgument = 18,
  kErrArgsEnd = 19,
  // The catalogue's message for nesting too deep ("parentheses nested too
  // deep"), also given to terms nested deeper than the reader allows.
  kErrTropProfond = 27
};

BilanScript g_bilan{0, 0};
const LecteurEtat* g_lecteur_en_cours = nullptr;

bool erreur_sorte_2(i32 n) {
  return n == kErrBodyEnd || n == kErrListComma || n == kErrArgsComma || n == 26;
}

void skip(LecteurEtat* s) { qel_saute_blancs(s); }

// Characters a term can start with: after a misplaced one of these the
// reader takes the next element as if a separator stood before it.
bool commence_terme(i32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xFF) || c == '_' || c == '\'' || c == '"' || c == '[' || c == '$' ||
         c == '@' || c == '-' || c == '+' || c == '*' || c == '&' || c == '<' || c == '=' ||
         c == '>';
}

// A list Value of the Values, which it takes over (all released on failure).
qel_res liste_de(std::vector<Value>* items, Value* out) {
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(items->size()));
  for (size_t i = 0; i < items->size(); ++i) {
    if (r == qel_res_ok)
      *cell(list_block(*out)->cells[i]) = (*items)[i];
    else
      release_value(&(*items)[i]);
  }
  items->clear();
  return r;
}

// functor(items...) into out, the items taken over.
qel_res terme_de(const Value* functor, std::vector<Value>* items, Value* out) {
  qel_res r = qel_unifie_terme(kCtxEngine, out, functor, static_cast<u32>(items->size()));
  for (size_t i = 0; i < items->size(); ++i) {
    if (r == qel_res_ok)
      *cell(term_block(*out)->args[i]) = (*items)[i];
    else
      release_value(&(*items)[i]);
  }
  items->clear();
  return r;
}

void libere_tout(std::vector<Value>* items) {
  for (Value& v : *items) release_value(&v);
  items->clear();
}

// Error 19 names the compound read so far.
void signale_fin_arguments(LecteurEtat* s, const Value* functor, const std::vector<Value>& items) {
  // Only a clause's first report is kept. Each unclosed level of a compound
  // reaches here with the levels inside it as an argument: copying them for
  // a report that is dropped made deep unclosed input quadratic.
  if (s->clause_signalee) return;
  Value t = kFreeValue;
  qel_res r = qel_unifie_terme(kCtxEngine, &t, functor, static_cast<u32>(items.size()));
  for (size_t i = 0; r == qel_res_ok && i < items.size(); ++i)
    r = copy_into_free(&items[i], cell(term_block(t)->args[i]));
  qel_erreur_lecteur(s, kErrArgsEnd, r == qel_res_ok ? &t : functor);
  release_value(&t);
}

// ---- Procedures of a script ----

// The atoms of the script's procedures (its instances in bank 0).
qel_res procedures(const Value* script, std::vector<u32>* out) {
  Value* membres = nullptr;
  qel_res r = qel_objets().qel_liste_instances_banque(kCtxEngine, script, 0, &membres);
  if (r != qel_res_ok) return r;
  if (membres->tag != qel_tag_liste && membres->tag != qel_tag_grande_liste) return qel_res_ok;
  u32 n = 0;
  qel_nombre_elements_liste(membres, &n);
  for (u32 i = 0; i < n; ++i) {
    const Value* e = cell(qel_cellule_element(*membres, i));
    if (e->tag == qel_tag_atome) out->push_back(e->data);
  }
  return qel_res_ok;
}

// Frees what a procedure holds besides its slots: its local-variable table
// and its descriptor (the object's destruction clears the flags that name
// the descriptor, so it would otherwise be lost).
void oublie_procedure(u32 proc) {
  Atom* a = atom_rec(proc);
  if (!(a->flags & kFlagDescripteur) || a->descriptor == 0) return;
  qel_libere_variables_locales(proc);
  BuiltinDescriptor* d = qel_descripteur(proc);
  if (d->natif == 0) {
    release_value(&d->type);
    block_free(a->descriptor);
    a->descriptor = 0;
    a->flags &= ~kFlagDescripteur;
  }
}

// The limit a clause refused as out of range went past: its procedure's
// clauses when it has them all, else the script's procedures.
i32 limite_depassee(const Value& tete) {
  const Value foncteur = tete.tag == qel_tag_terme ? val_atome(term_block(tete)->functor) : tete;
  if (foncteur.tag != qel_tag_atome) return kErrTropDeProcedures;
  const Atom* a = atom_rec(foncteur.data);
  const BuiltinDescriptor* d =
      (a->flags & kFlagDescripteur) ? qel_descripteur(foncteur.data) : nullptr;
  return d && d->nb_clauses >= kListGrowMax ? kErrTropDeClauses : kErrTropDeProcedures;
}

// Reads every clause of the input into the script. 1 or the stopping code.
qel_res lit_clauses(LecteurEtat* s, const Value* script) {
  qel_res r = qel_res_ok;
  qel_lit_caractere(s);
  while (r == qel_res_ok && s->courant != kFinEntree) {
    s->clause_signalee = false;
    qel_init_variables_clause();
    Value tete = kFreeValue, corps = kFreeValue;
    u32 variables_tete = 0, sorte = 0;
    qel_saute_blancs(s);
    const u32 debut = s->ligne;
    r = qel_lit_clause(s, &tete, &corps, &variables_tete, &sorte);
    // The limits of the system stop the load: said with the clause's line,
    // or only "script load failed" would tell that something went wrong.
    if (r == qel_res_memoire) qel_erreur_lecteur_ligne(s, kErrClauseTropGrande, debut, nullptr);
    if (r == qel_res_ok && !est_libre(tete)) {
      qel_res a = qel_ajoute_clause(script, &tete, &corps, variables_tete, sorte);
      if (a == qel_res_hors_index) qel_erreur_lecteur_ligne(s, limite_depassee(tete), debut, &tete);
      // A head of the wrong kind is reported by the registration (0) and
      // the load goes on with the next clause.
      if (a != qel_res_ok && a != qel_res_echec) r = a;
      if (a == qel_res_echec) ++g_bilan.clauses_refusees;
    }
    release_value(&tete);
    release_value(&corps);
    qel_libere_variables_clause();
  }
  return r == qel_res_ok ? s->code : r;
}

}  // namespace

// ---- Error reports ----

void qel_erreur_lecteur(LecteurEtat* s, i32 n, const Value* value) {
  qel_erreur_lecteur_ligne(s, n, s->ligne, value);
}

void qel_erreur_lecteur_ligne(LecteurEtat* s, i32 n, u32 numero, const Value* value) {
  // One mistake leaves the rest of its clause unreadable: reporting each
  // later stumble too buries the one report that matters.
  if (s->clause_signalee) return;
  s->clause_signalee = true;
  ++s->erreurs;
  char texte[kMessageBuffer];
  qel_message_text(qel_cat_chargeur, n, texte);
  i32 ligne = static_cast<i32>(numero);
  Value l = ligne <= 32767 ? val_entier(ligne) : val_long(ligne);
  Value t = kFreeValue, liste = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &t, texte);
  if (r == qel_res_ok)
    r = value ? qel_liste_3(kCtxEngine, &liste, &l, &t, value)
              : qel_liste_2(kCtxEngine, &liste, &l, &t);
  if (r == qel_res_ok)
    qel_signale_liste(qel_cat_chargeur, erreur_sorte_2(n) ? kMsgErreur2 : kMsgErreur1, &liste);
  release_value(&liste);
  release_value(&t);
}

// ---- Terms ----

namespace {

qel_res lit_terme_niveau(LecteurEtat* s, Value* out) {
  qel_res r = qel_lit_jeton(s, out);
  if (r != qel_res_ok || est_libre(*out) || s->mode_expression) return r;
  return qel_lit_suffixe_operateur(out, s);
}

}  // namespace

// A term nested deeper than the limit is reported with its line and stops
// the reading as a resource failure does (12, the machine stack being the
// resource): the rest of such a text is more of the same nesting, and
// passing over it would report every level again.
qel_res qel_lit_terme(LecteurEtat* s, Value* out) {
  if (s->profondeur > kProfondeurTermeMax) {
    qel_erreur_lecteur(s, kErrTropProfond, nullptr);
    s->code = qel_res_memoire;
    return s->code;
  }
  ++s->profondeur;
  qel_res r = lit_terme_niveau(s, out);
  --s->profondeur;
  return r;
}

namespace {

enum class Separateur { suite, fin, autre };

// After an element of a list or an argument of a compound: ',' goes on to
// the next one (the closing character right after it reports `erreur_virgule`
// and closes), the closing character closes; any other character is left to
// the caller.
Separateur apres_element(LecteurEtat* s, char fermante, i32 erreur_virgule) {
  skip(s);
  if (s->courant == ',') {
    qel_lit_caractere(s);
    skip(s);
    if (s->courant != fermante) return Separateur::suite;
    qel_erreur_lecteur(s, erreur_virgule, nullptr);
    qel_lit_caractere(s);
    return Separateur::fin;
  }
  if (s->courant != fermante) return Separateur::autre;
  qel_lit_caractere(s);
  return Separateur::fin;
}

}  // namespace

qel_res qel_lit_liste(LecteurEtat* s, Value* out) {
  bool mode = s->mode_expression;
  s->mode_expression = false;
  std::vector<Value> items;
  qel_res r = qel_res_ok;
  qel_lit_caractere(s);
  skip(s);
  if (s->courant == ']') {
    qel_lit_caractere(s);
  } else {
    for (;;) {
      Value e = kFreeValue;
      r = qel_lit_terme(s, &e);
      if (r != qel_res_ok || est_libre(e)) break;
      items.push_back(e);
      Separateur sep = apres_element(s, ']', kErrListComma);
      if (sep == Separateur::suite) continue;
      if (sep == Separateur::fin) break;
      // Before a term the list goes on; another character ends it where it
      // stands.
      if (s->courant != kFinEntree) qel_erreur_lecteur(s, kErrAfterElement, nullptr);
      if (!commence_terme(s->courant)) break;
    }
  }
  s->mode_expression = mode;
  if (r != qel_res_ok) {
    libere_tout(&items);
    return r;
  }
  return liste_de(&items, out);
}

qel_res qel_lit_compose(LecteurEtat* s, const Value* functor, Value* out) {
  bool mode = s->mode_expression;
  s->mode_expression = false;
  std::vector<Value> items;
  qel_res r = qel_res_ok;
  qel_lit_caractere(s);
  skip(s);
  if (s->courant == ')') {
    qel_lit_caractere(s);
    s->mode_expression = mode;
    *out = *functor;
    return qel_res_ok;
  }
  for (;;) {
    Value e = kFreeValue;
    r = qel_lit_terme(s, &e);
    if (r != qel_res_ok) break;
    if (est_libre(e)) {
      signale_fin_arguments(s, functor, items);
      break;
    }
    items.push_back(e);
    Separateur sep = apres_element(s, ')', kErrArgsComma);
    if (sep == Separateur::suite) continue;
    if (sep == Separateur::fin) break;
    if (s->courant == kFinEntree) {
      signale_fin_arguments(s, functor, items);
      break;
    }
    // Before a term the arguments go on; another character ends the
    // compound where it stands.
    qel_erreur_lecteur(s, kErrAfterArgument, nullptr);
    if (!commence_terme(s->courant)) break;
  }
  s->mode_expression = mode;
  if (r != qel_res_ok) {
    libere_tout(&items);
    return r;
  }
  if (items.empty()) {
    *out = *functor;
    return qel_res_ok;
  }
  return terme_de(functor, &items, out);
}

// ---- Clauses ----

namespace {

enum class Suite { but, fin };

// After a goal: ',' leads to the next goal, '.' (read past) or the end of
// the input ends the body. Another character reports error 10 once; the
// reader goes on with the next goal when a term can start there, else it
// passes over characters until a separator.
Suite apres_but(LecteurEtat* s, const Value* head) {
  bool signale = false;
  for (;;) {
    skip(s);
    if (s->courant == ',') {
      qel_lit_caractere(s);
      return Suite::but;
    }
    if (s->courant == '.') {
      qel_lit_caractere(s);
      return Suite::fin;
    }
    if (s->courant == kFinEntree) {
      qel_erreur_lecteur(s, kErrBodyEnd, head);
      return Suite::fin;
    }
    if (!signale) qel_erreur_lecteur(s, kErrAfterGoal, head);
    signale = true;
    if (commence_terme(s->courant)) return Suite::but;
    qel_lit_caractere(s);
  }
}

}  // namespace

qel_res qel_lit_clause(LecteurEtat* s, Value* head, Value* body, u32* variables_tete, u32* sorte) {
  *sorte = 0;
  *variables_tete = 0;
  qel_res r = qel_lit_terme(s, head);
  if (r != qel_res_ok || est_libre(*head)) return r;
  qel_nombre_variables_clause(variables_tete);
  skip(s);
  if (s->courant == '.') {
    qel_lit_caractere(s);
    return qel_liste_vide(kCtxEngine, body);
  }
  if (s->courant == ':') {
    qel_lit_caractere(s);
    if (s->courant == '-' || s->courant == '+') {
      *sorte = s->courant == '+' ? 1 : 0;
      qel_lit_caractere(s);
    } else {
      qel_erreur_lecteur(s, kErrColon, head);
    }
  } else {
    qel_erreur_lecteur(s, kErrAfterHead, head);
    if (s->courant == kFinEntree) return qel_liste_vide(kCtxEngine, body);
  }
  std::vector<Value> goals;
  for (;;) {
    Value g = kFreeValue;
    r = qel_lit_terme(s, &g);
    if (r != qel_res_ok) break;
    if (est_libre(g)) {
      qel_erreur_lecteur(s, kErrBodyEnd, head);
      break;
    }
    goals.push_back(g);
    Suite suite = apres_but(s, head);
    if (suite == Suite::fin) break;
  }
  if (r != qel_res_ok) {
    libere_tout(&goals);
    return r;
  }
  return liste_de(&goals, body);
}

// ---- Scripts ----

qel_res qel_declare_script(const Value* atom) {
  if (atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  Atom* a = atom_rec(atom->data);
  if ((a->flags & kFlagModele) && a->class_word != predef(kPredefRacineScripts)->data) {
    report_message(qel_cat_chargeur, kMsgAutreSorte, atom);
    return qel_res_echec;
  }
  Value modele = *atom;
  qel_res r = qel_res_ok;
  if (!(a->flags & kFlagModele))
    r = qel_objets().qel_definit_modele(kCtxEngine, &modele, predef(kPredefRacineScripts),
                                        qel_objets().obj_atom(kObjOptionSimple));
  // The slots are declared again on an existing script model (each is added
  // only once): a declaration cut short by refused memory left the model
  // without some of them, and every later load would fail on the first one.
  for (u32 slot : kScriptSlots)
    if (r == qel_res_ok) r = qel_objets().qel_ajoute_slot_modele(predef(slot), &modele);
  return r;
}

qel_res qel_atome_script(const char* name, Value* out) {
  qel_res r = qel_atome_depuis_texte(out, name);
  return r == qel_res_ok ? qel_declare_script(out) : r;
}

qel_res qel_init_script(const char* path, const Value* script) {
  g_bilan = BilanScript{0, 0};
  std::vector<u32> anciennes;
  qel_res r = procedures(script, &anciennes);
  if (r != qel_res_ok) return r;
  bool occupe = false;
  for (u32 p : anciennes) {
    BuiltinDescriptor* d = (atom_rec(p)->flags & kFlagDescripteur) ? qel_descripteur(p) : nullptr;
    if (d && d->nb_appels_actifs != 0) {
      Value a = val_atome(p);
      report_message(qel_cat_chargeur, kMsgEnCours, &a);
      occupe = true;
    }
  }
  if (occupe) return qel_res_echec;
  // The file is opened before anything is replaced: a script that cannot be
  // read keeps the procedures it has.
  msdos_handle h = 0;
  if (msdos_OpenFile(path, &h, 0, kOpenRead, kShareRead, nullptr) != qel_res_ok) {
    out_text("qel_init_script impossible d'ouvrir le fichier");
    out_text(": ");
    out_text(path);
    out_newline();
    return qel_res_echec;
  }
  for (u32 p : anciennes) {
    oublie_procedure(p);
    Value a = val_atome(p);
    qel_objets().qel_detruit_objet(&a, 0, 0);
  }
  LecteurEtat s;
  qel_lecteur_fichier(&s, h);
  g_lecteur_en_cours = &s;
  r = lit_clauses(&s, script);
  g_lecteur_en_cours = nullptr;
  g_bilan.erreurs_syntaxe = s.erreurs;
  msdos_CloseFile(h);
  if (r == qel_res_ok) atom_rec(script->data)->flags |= kFlagCharge | kFlagModuleFixe;
  std::vector<u32> nouvelles;
  qel_res rp = procedures(script, &nouvelles);
  for (u32 p : nouvelles)
    if (rp == qel_res_ok) rp = qel_prepare_variables_locales(p);
  return r == qel_res_ok ? rp : r;
}

BilanScript qel_bilan_dernier_script() { return g_bilan; }

u32 qel_ligne_script_en_cours() { return g_lecteur_en_cours ? g_lecteur_en_cours->ligne : 0; }

qel_res qel_charge_fichier_script(qel_mot_contexte, Value* name) {
  if (name->tag != qel_tag_chaine) return qel_res_echec;
  char chemin[kMsdosMaxPath + 1];
  if (qel_find_in_search_dirs(0, qel_repertoires_recherche(), name, chemin) != qel_res_ok) {
    report_message(qel_cat_chargeur, kMsgAbsent, name);
    return qel_res_echec;
  }
  Value script = kFreeValue;
  qel_res r = qel_atome_script(string_text(*name), &script);
  if (r == qel_res_ok) {
    qel_signale_texte(qel_cat_information, kMsgChargement, chemin);
    r = qel_init_script(chemin, &script);
  }
  if (r != qel_res_ok) report_message(qel_cat_chargeur, kMsgEchec, name);
  return r;
}
