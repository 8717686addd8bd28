// Built-in 1986: a bank's blocks, numeric tests, kinds, tests and functions
// compiled into linked records.
#include <cstring>
#include <string>

#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "kbase/slotrefs.h"
#include "reasoning/dev_support.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr char kCleCodification[] = "ud_codification";
constexpr char kNomFacilite[] = "ud_facilite_test";
// An entry of the codification slot is used only when it is a list of exactly two elements.
constexpr u32 kPaire = 2;
constexpr i32 kBanqueMax = 254;  // the namespace byte is the bank + 1
constexpr u32 kSansJournal = 0;
// The kind of a kind record whose kind-object slot holds a value other than kFaGenre0, kFaGenre1
// or kFaGenre3.
constexpr i32 kGenreDeuxieme = 2;

// The state of one call to built-in 1986, passed by reference to every step. It holds the bank
// number n, its table entry, the bank's codification key atom (see base_rapide_codifie) and
// whether the read slots are removed afterwards.
struct Compilation {
  i32 n;
  FastBank* banque;
  u32 cle;
  bool purge;
};

Value slot(FastAtome a) { return val_atome(fast_atome(a)); }

// The slot's value cell, dereferenced: 1, 0 when absent, or the code.
qel_res lit(u32 atom, FastAtome s, Value** out) {
  const Value o = val_atome(atom), k = slot(s);
  Value* c = nullptr;
  // An absent slot passes through as qel_res_echec, which the callers treat as "nothing there".
  const qel_res r = qel_get_slot(kCtx, &o, &k, &c);
  if (r != qel_res_ok) return r;
  // Callers see the bound value, not the reference cell.
  return deref_value(c, out);
}

void retire(u32 atom, FastAtome s) {
  const Value o = val_atome(atom), k = slot(s);
  // The result is not looked at, so removing a slot that is absent does nothing.
  qel_supprime_slot(&o, &k, kSansJournal);
}

// The list of non-empty pieces of the text cut at blanks, line feeds and
// carriage returns (pieces of any length).
qel_res decoupe(const char* text, Value* out) {
  std::vector<std::string> pieces;
  std::string p;
  // Each separator, and the final '\0', closes the piece being built. Runs of separators add no
  // empty piece: "a  b\n" gives "a" and "b".
  for (const char* c = text;; ++c) {
    if (*c == ' ' || *c == '\n' || *c == '\r' || *c == '\0') {
      if (!p.empty()) pieces.push_back(p);
      p.clear();
      if (*c == '\0') break;
    } else {
      p += *c;
    }
  }
  // After the first failing code, no further piece is added, but every temporary Value is still
  // released.
  qel_res r = qel_liste_vide(kCtx, out);
  for (const std::string& s : pieces) {
    Value v = kFreeValue;
    if (r == qel_res_ok) r = qel_unifie_chaine(kCtx, &v, s.c_str());
    if (r == qel_res_ok) r = qel_ajoute_en_fin(out, &v);
    release_value(&v);
  }
  return r;
}

// One element of the codification slot: 1 (used or ignored), or the code.
qel_res entree_codification(const Compilation& c, Value* e, bool split, Value* field) {
  // An entry that is not a list stops the whole walk of the slot with 10.
  if (e->tag != qel_tag_liste) return qel_res_mauvais_type;
  // Pairs keyed by another bank's key atom, or by no key, are skipped with 1. A slot can therefore
  // hold the codifications of several banks.
  if (nombre_elements(*e) != kPaire || element(*e, 1)->tag != qel_tag_atome ||
      element(*e, 1)->data != c.cle)
    return qel_res_ok;
  Value* premier = element(*e, 0);
  const char* texte = nullptr;
  if (qel_texte_de_valeur(premier, &texte) != qel_res_ok) return qel_res_mauvais_type;
  Value candidat = kFreeValue;
  qel_res r = qel_res_ok;
  // A text without a blank is copied as it is. With a blank, it becomes a list of its pieces when
  // `split` is set (blocks and functions), so "x y" gives ("x" "y"). Tests and numeric tests
  // answer 10 instead.
  if (!strchr(texte, ' '))
    r = copy_into_free(premier, &candidat);
  else if (!split)
    return qel_res_mauvais_type;
  else
    r = decoupe(texte, &candidat);
  // The field starts free, so the first matching entry binds it. Any later matching entry must
  // unify with that value, or its code is returned.
  if (r == qel_res_ok) r = unify(kCtx, &candidat, field);
  release_value(&candidat);
  return r;
}

// Fills the record's codification from the atom's codification slot. An absent slot leaves the
// field free and still succeeds.
qel_res codification(const Compilation& c, u32 atom, bool split, Value* field) {
  Value* v = nullptr;
  qel_res r = lit(atom, kFaCodificationSlot, &v);
  const bool presente = r == qel_res_ok;
  if (r == qel_res_ok)
    r = pour_chaque_element(
        v, [&](Value* e) -> qel_res { return entree_codification(c, e, split, field); });
  else if (r == qel_res_echec)
    r = qel_res_ok;
  // Slots are removed only when purging was asked for and the whole read succeeded. A failure
  // leaves the instance's slots untouched.
  if (r != qel_res_ok || !c.purge) return r;
  if (presente) retire(atom, kFaCodificationSlot);
  for (FastAtome s : {kFaSource2080, kFaSource564, kFaSource2081, kFaSource566}) retire(atom, s);
  return qel_res_ok;
}

// The kind slot must hold one of the four state-kind atoms, whose index 0..3 is stored. An absent
// slot returns lit's qel_res_echec, so cree_etat, and with it the whole compilation, stops with
// that code.
qel_res genre_etat(u32 atom, i32* out) {
  Value* v = nullptr;
  const qel_res r = lit(atom, kFaGenre, &v);
  if (r != qel_res_ok) return r;
  constexpr FastAtome kGenres[] = {kFaEtatGenre0, kFaEtatGenre1, kFaEtatGenre2, kFaEtatGenre3};
  for (i32 i = 0; i < static_cast<i32>(std::size(kGenres)); ++i)
    if (est_fast_atome(*v, kGenres[i])) {
      *out = i;
      return qel_res_ok;
    }
  return qel_res_mauvais_type;
}

qel_res cree_etat(const Compilation& c, u32 atom, FastKind kind) {
  // The record is appended before any slot is read. A failure below leaves it in the bank,
  // unlinked from its atom.
  FastRecord* rec = base_rapide_nouveau(c.banque, c.n, kind, atom);
  qel_res r = genre_etat(atom, &rec->genre);
  if (r == qel_res_ok) r = codification(c, atom, true, &rec->codification);
  // Linking comes last, after every field is filled.
  if (r == qel_res_ok) r = base_rapide_lie(rec);
  return r;
}

qel_res cree_numerique(const Compilation& c, u32 atom) {
  FastRecord* rec = base_rapide_nouveau(c.banque, c.n, kFastNumerique, atom);
  const qel_res r = codification(c, atom, false, &rec->codification);
  return r == qel_res_ok ? base_rapide_lie(rec) : r;
}

// Never fails on the slot. An absent or unreadable kind-object slot, or kFaGenre0, leaves genre at
// 0; kFaGenre1 gives 1, kFaGenre3 gives 3, and anything else gives 2.
qel_res cree_genre(const Compilation& c, u32 atom) {
  FastRecord* rec = base_rapide_nouveau(c.banque, c.n, kFastGenre, atom);
  Value* v = nullptr;
  if (lit(atom, kFaGenreObjet, &v) == qel_res_ok && !est_fast_atome(*v, kFaGenre0))
    rec->genre = est_fast_atome(*v, kFaGenre1)   ? 1
                 : est_fast_atome(*v, kFaGenre3) ? 3
                                                 : kGenreDeuxieme;
  return base_rapide_lie(rec);
}

// The kind summary of a test's kind list.
qel_res resume_genres(u32 atom, i32* out) {
  Value* v = nullptr;
  if (lit(atom, kFaListeGenres, &v) != qel_res_ok || nombre_elements(*v) <= 0) return qel_res_ok;
  bool tous_1 = true, un_3 = false;
  const qel_res r = pour_chaque_element(v, [&](Value* e) -> qel_res {
    const FastRecord* g = base_rapide_record(e, kFastGenre);
    // A listed value with no kind record of this bank cannot be read.
    if (!g) return qel_res_mauvais_type;
    tous_1 = tous_1 && g->genre == 1;
    un_3 = un_3 || g->genre == 3;
    return qel_res_ok;
  });
  *out = un_3 ? 3 : tous_1 ? 1 : 0;
  return r;
}

qel_res cree_test(const Compilation& c, u32 atom) {
  FastRecord* rec = base_rapide_nouveau(c.banque, c.n, kFastTest, atom);
  Value inst = val_atome(atom), facilite = kFreeValue;
  qel_res r =
      base_rapide_developpe(&inst, fast_atome(kFaSelecteurFacilite), kNomFacilite, &facilite);
  // The development runs rules, which may have emptied the bank: the record
  // is then gone and must not be written.
  if (r == qel_res_ok && (c.banque->tests.empty() || c.banque->tests.back().get() != rec))
    r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = qel_valeur_en_entier(&facilite, &rec->facilite, 0);
  // The developed value is released on every path, after its integer has been copied out.
  release_value(&facilite);
  if (r == qel_res_ok) r = codification(c, atom, false, &rec->codification);
  if (r == qel_res_ok) r = resume_genres(atom, &rec->resume);
  if (r == qel_res_ok) r = base_rapide_lie(rec);
  if (r != qel_res_ok) return r;
  // Reached only when every step succeeded, so a failed test keeps these slots.
  for (FastAtome s : {kFaSource571, kFaSuccesseurs, kFaConditions}) retire(atom, s);
  return qel_res_ok;
}

// ---- Links ----

// The record a link names: a block or function record of this compilation
// (anything else would be a link out of the bank or to a foreign record).
qel_res cible(const Compilation& c, Value* v, FastRecord** out) {
  FastRecord* r = base_rapide_record(v, kFastEtats);
  // The bank check refuses a block or function record compiled by another bank.
  if (!r || r->banque != static_cast<u32>(c.n)) return qel_res_mauvais_type;
  *out = r;
  return qel_res_ok;
}

// Appends the target of each element in order and stops at the first element that names no state
// record of this bank.
qel_res liens(const Compilation& c, Value* list, std::vector<FastRecord*>* out) {
  return pour_chaque_element(list, [&](Value* e) -> qel_res {
    FastRecord* r = nullptr;
    const qel_res res = cible(c, e, &r);
    if (res == qel_res_ok) out->push_back(r);
    return res;
  });
}

// A free or absent successors slot leaves a_successeurs false and succeeds. A single atom is
// stored as a one-element vector with successeurs_liste false, and the doubt walk never follows
// such a vector.
qel_res successeurs(const Compilation& c, FastRecord* rec) {
  Value* v = nullptr;
  const qel_res r = lit(rec->atome, kFaSuccesseurs, &v);
  if (r != qel_res_ok || est_libre(*v)) return r == qel_res_echec ? qel_res_ok : r;
  rec->a_successeurs = true;
  rec->successeurs_liste = v->tag == qel_tag_liste || v->tag == qel_tag_grande_liste;
  if (!rec->successeurs_liste) {
    FastRecord* seul = nullptr;
    const qel_res res = cible(c, v, &seul);
    if (res == qel_res_ok) rec->successeurs.push_back(seul);
    return res;
  }
  return liens(c, v, &rec->successeurs);
}

qel_res conditions(const Compilation& c, FastRecord* rec) {
  Value* v = nullptr;
  const qel_res r = lit(rec->atome, kFaConditions, &v);
  if (r != qel_res_ok || est_libre(*v)) return r == qel_res_echec ? qel_res_ok : r;
  rec->a_conditions = true;
  rec->conditions_liste = v->tag == qel_tag_liste || v->tag == qel_tag_grande_liste;
  FastRecord* seul = nullptr;
  // A value that is not a list is only checked to name a state record of this bank. Nothing is
  // stored, so `conditions` stays empty.
  if (!rec->conditions_liste) return cible(c, v, &seul);
  return pour_chaque_element(v, [&](Value* e) -> qel_res {
    FastAlternative alt;
    // Only a plain list counts as a list alternative; a large list is stored as a flat one. A flat
    // element, when not free, is checked with cible but its record is not kept.
    alt.liste = e->tag == qel_tag_liste;
    qel_res res = qel_res_ok;
    if (alt.liste)
      res = liens(c, e, &alt.membres);
    else if (!est_libre(*e))
      res = cible(c, e, &seul);
    // The alternative is stored even when its check failed, before the code stops the walk.
    rec->conditions.push_back(std::move(alt));
    return res;
  });
}

// The group slot must be a one-element list holding an atom. That object's members slot must be a
// plain list that contains this record's atom. Every other member becomes a sibling and must be a
// state record of this bank. An absent group slot succeeds; an absent members slot gives 10.
qel_res groupe(const Compilation& c, FastRecord* rec) {
  Value* g = nullptr;
  qel_res r = lit(rec->atome, kFaGroupe, &g);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  if (nombre_elements(*g) != 1) return qel_res_mauvais_type;
  Value* objet = element(*g, 0);
  if (objet->tag != qel_tag_atome) return qel_res_mauvais_type;
  Value* membres = nullptr;
  r = lit(objet->data, kFaMembres, &membres);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_mauvais_type : r;
  const Value moi = val_atome(rec->atome);
  u32 index = 0;
  if (membres->tag != qel_tag_liste ||
      qel_index_atome_liste(kCtx, membres, &index, &moi) != qel_res_ok)
    return qel_res_mauvais_type;
  r = copy_into_free(objet, &rec->groupe);
  // a_freres is set even if copying the group fails.
  rec->a_freres = true;
  if (r == qel_res_ok)
    r = pour_chaque_element(membres, [&](Value* e) -> qel_res {
      if (e->tag == qel_tag_atome && e->data == rec->atome) return qel_res_ok;
      FastRecord* f = nullptr;
      const qel_res res = cible(c, e, &f);
      if (res == qel_res_ok) rec->freres.push_back(f);
      return res;
    });
  return r;
}

qel_res compile_liens(const Compilation& c, FastRecord* rec) {
  qel_res r = successeurs(c, rec);
  if (r == qel_res_ok) r = conditions(c, rec);
  if (r == qel_res_ok) r = groupe(c, rec);
  return r;
}

// The instances of the model in the bank, read, each handed to make.
template <class F>
qel_res chaque_instance(const Compilation& c, FastAtome model, F make) {
  const Value m = slot(model);
  Value* membres = nullptr;
  qel_res r = qel_liste_instances_banque(kCtx, &m, c.n, &membres);
  if (r != qel_res_ok) return r;
  std::vector<u32> atomes;
  r = pour_chaque_element(membres, [&](Value* e) -> qel_res {
    if (e->tag != qel_tag_atome) return qel_res_mauvais_type;
    atomes.push_back(e->data);
    return qel_res_ok;
  });
  for (u32 a : atomes) {
    Value inst = val_atome(a);
    if (r == qel_res_ok) r = qel_charge_objet(&inst, 0);
    if (r == qel_res_ok) r = make(a);
    if (r != qel_res_ok) return r;
  }
  return r;
}

qel_res compile(const Compilation& c) {
  // The sizes are taken first, so only the records made by this call get their links compiled.
  // Records of an earlier compilation keep theirs.
  const size_t blocs = c.banque->blocs.size(), fonctions = c.banque->fonctions.size();
  qel_res r = chaque_instance(c, kFaModeleBloc,
                              [&](u32 a) -> qel_res { return cree_etat(c, a, kFastBloc); });
  if (r == qel_res_ok)
    r = chaque_instance(c, kFaModeleNumerique,
                        [&](u32 a) -> qel_res { return cree_numerique(c, a); });
  if (r == qel_res_ok)
    r = chaque_instance(c, kFaModeleGenre, [&](u32 a) -> qel_res { return cree_genre(c, a); });
  // Kinds come before tests because resume_genres looks up kind records.
  if (r == qel_res_ok)
    r = chaque_instance(c, kFaModeleTest, [&](u32 a) -> qel_res { return cree_test(c, a); });
  if (r == qel_res_ok)
    r = chaque_instance(c, kFaModeleFonction,
                        [&](u32 a) -> qel_res { return cree_etat(c, a, kFastFonction); });
  // Links are compiled only after all records exist, because a successor, condition or sibling may
  // name any block or function of the bank, including one created later.
  for (size_t i = blocs; r == qel_res_ok && i < c.banque->blocs.size(); ++i)
    r = compile_liens(c, c.banque->blocs[i].get());
  for (size_t i = fonctions; r == qel_res_ok && i < c.banque->fonctions.size(); ++i)
    r = compile_liens(c, c.banque->fonctions[i].get());
  return r;
}

}  // namespace

qel_res base_rapide_codifie(Value* bank, Value* purge) {
  Compilation c{0, nullptr, 0, false};
  // A free bank argument stands for bank 0.
  qel_res r = qel_entier_ou_zero(bank, &c.n);
  if (r != qel_res_ok) return r;
  i32 p = 0;
  r = qel_valeur_en_entier(purge, &p, 0);
  if (r != qel_res_ok) return r;
  // Purging is on only for exactly 1.
  c.purge = p == 1;
  // Bank numbers beyond the namespace byte's range name no bank: 10.
  if (c.n > kBanqueMax) return qel_res_mauvais_type;
  // A negative number gets 10 from the table.
  r = base_rapide_banque(c.n, &c.banque);
  if (r != qel_res_ok) return r;
  char nom[kAtomNameBuffer];
  // The key atom's first byte is the bank + 1, so each bank has its own key: bank 3 gives byte 4
  // followed by ud_codification.
  nom[0] = static_cast<char>(c.n + 1);
  strcpy(nom + 1, kCleCodification);
  Value cle = kFreeValue;
  r = intern_atom(kCtx, &cle, nom);
  if (r != qel_res_ok) return r;
  // The key atom's data word is compared with the second element of each codification pair.
  c.cle = cle.data;
  return compile(c);
}
