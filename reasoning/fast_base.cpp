// The table of compiled banks, record creation and checked look-up, result
// lists and the fast base's registrar.
#include "reasoning/fast_base.h"

#include <algorithm>
#include <deque>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/qel_assert.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"

namespace {

// Every engine call in this file runs in the interpreter's context.
constexpr qel_mot_contexte kCtx = kCtxInterp;

// The descriptor word of a compiled instance holds a checked record number:
// the generation of its entry above kBitsIndex, the entry index + 1 below.
// A stale or foreign word never reaches a record: the entry must be live, of
// the same generation, and its record must name the atom.
constexpr u32 kBitsIndex = 20;
// The low 20 bits hold index + 1, and the bits above hold the generation. For example, entry 4 at
// generation 3 is numbered (3 << 20) | 5. Because of the + 1, a valid number is never 0.
constexpr u32 kIndexMax = (1u << kBitsIndex) - 1;
// Generations cycle from 1 to 0x7FF and back to 1, so an old number matches again only after 0x7FF
// reuses of its entry.
constexpr u32 kGenerationMax = 0x7FF;
// Atom flags that give the descriptor word another owner.
constexpr u32 kDescripteurAutre = kFlagDescripteur | kFlagImplementation | kFlagMethode;

// rec is nullptr while the entry is free.
struct Entree {
  FastRecord* rec = nullptr;
  u32 generation = 1;
};

struct Etat {
  // A deque keeps existing banks in place when the table grows at its end, so FastBank pointers
  // handed out earlier stay valid.
  std::deque<FastBank> banques;  // entries never move
  std::vector<Entree> entrees;
  // Indexes of freed entries are reused last-freed first.
  std::vector<u32> libres;
};
Etat& etat() {
  static Etat e;
  return e;
}

// Reuses a freed entry when there is one; otherwise it appends an entry, failing with
// qel_res_memoire once the table holds kIndexMax entries. A reused entry's generation was already
// advanced when it was freed, so earlier numbers for that entry no longer match.
qel_res numero_nouveau(FastRecord* rec) {
  Etat& e = etat();
  u32 i = 0;
  if (!e.libres.empty()) {
    i = e.libres.back();
    e.libres.pop_back();
  } else {
    if (e.entrees.size() >= kIndexMax) return qel_res_memoire;
    i = static_cast<u32>(e.entrees.size());
    e.entrees.push_back({});
  }
  e.entrees[i].rec = rec;
  rec->numero = (e.entrees[i].generation << kBitsIndex) | (i + 1);
  return qel_res_ok;
}

// The entry of a live number, nullptr otherwise.
Entree* entree(u32 numero) {
  Etat& e = etat();
  const u32 i = (numero & kIndexMax) - 1;
  if ((numero & kIndexMax) == 0 || i >= e.entrees.size()) return nullptr;
  Entree& en = e.entrees[i];
  if (!en.rec || en.generation != numero >> kBitsIndex) return nullptr;
  return &en;
}

void numero_libere(FastRecord* rec) {
  Entree* en = entree(rec->numero);
  // Does nothing unless the number still designates this very record, so freeing the same record
  // twice frees its entry only once.
  if (!en || en->rec != rec) return;
  en->rec = nullptr;
  en->generation = en->generation == kGenerationMax ? 1 : en->generation + 1;
  etat().libres.push_back((rec->numero & kIndexMax) - 1);
}

void libere_record(FastRecord* r) {
  for (Value* v : {&r->groupe, &r->codification, &r->connu, &r->etat, &r->valeur, &r->autre})
    release_value(v);
  Atom* a = atom_rec(r->atome);
  // The descriptor is cleared only while it still holds this record's number.
  if (a->descriptor == r->numero) a->descriptor = 0;
  numero_libere(r);
}

// A plain list up to 8000 elements, a large list beyond, its cells filled
// with copies of the Values.
qel_res remplit(const std::vector<Value>& values, Value* l) {
  const u32 n = static_cast<u32>(values.size());
  // Up to kListGrowMax elements make a plain list, and more make a large list. On failure, l may
  // be left partly filled for the caller to release.
  qel_res r = n <= kListGrowMax ? make_list(kCtx, l, n) : qel_unifie_grande_liste(kCtx, l, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = copy_into_free(&values[i], cell(qel_cellule_element(*l, i)));
  return r;
}

// A full plain list becomes a large list of the same elements, so that it
// can grow further; any other Value is left as it is.
qel_res grandit(Value* list) {
  // Only a plain list that has reached kListGrowMax elements is converted. On failure the original
  // list is kept and the partial copy is released.
  if (list->tag != qel_tag_liste || list_block(*list)->count < kListGrowMax) return qel_res_ok;
  const u32 n = list_block(*list)->count;
  Value g = kFreeValue;
  qel_res r = qel_unifie_grande_liste(kCtx, &g, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = copy_into_free(cell(list_block(*list)->cells[i]), cell(qel_cellule_element(g, i)));
  if (r != qel_res_ok) {
    release_value(&g);
    return r;
  }
  release_value(list);
  *list = g;
  return qel_res_ok;
}

// Each row binds a built-in number to its function. The second template argument matches the
// number of Value arguments the function takes, for example 4 for base_rapide_acces_slot (built-in
// 2009).
constexpr BuiltinRow kLignes[] = {
    qel_ligne<verite_slots, 8>(467),
    qel_ligne<base_rapide_codifie, 2>(1986),
    qel_ligne<base_rapide_debug, 1>(1987),
    qel_ligne<base_rapide_vide_banque, 1>(1988),
    qel_ligne<base_rapide_efface, 1>(1989),
    qel_ligne<base_rapide_marque, 2>(1990),
    qel_ligne<base_rapide_donne, 3>(1991),
    qel_ligne<base_rapide_note_departs, 4>(1992),
    qel_ligne<base_rapide_note_origines, 4>(1995),
    qel_ligne<base_rapide_tests_groupes, 5>(2257),
    qel_ligne<base_rapide_propage_doute, 4>(1998),
    qel_ligne<base_rapide_acces_slot, 4>(2009),
    qel_ligne<base_rapide_etat_test, 3>(2013),
    qel_ligne<base_rapide_initialise_tests, 7>(2016),
    qel_ligne<base_rapide_reprend_test, 2>(2018),
    qel_ligne<base_rapide_propage, 4>(2020),
    qel_ligne<base_rapide_remonte, 5>(2021),
    qel_ligne<base_rapide_exclusion_groupes, 4>(2022),
    qel_ligne<base_rapide_propage_exclus, 5>(2027),
    qel_ligne<base_rapide_origines, 6>(2028),
    qel_ligne<base_rapide_categorie_test, 3>(2032),
    qel_ligne<base_rapide_tests_a_faire, 4>(2033),
    qel_ligne<base_rapide_reinitialise, 4>(2034),
    qel_ligne<base_rapide_taille, 2>(2255),
    qel_ligne<base_rapide_feuilles, 5>(2041),
};

}  // namespace

qel_res base_rapide_banque(i32 bank, FastBank** out) {
  if (bank < 0) return qel_res_mauvais_type;
  std::deque<FastBank>& t = etat().banques;
  // Any non-negative number yields a bank: the table grows to it, and the new banks are
  // default-constructed.
  if (static_cast<u32>(bank) >= t.size()) t.resize(static_cast<u32>(bank) + 1);
  *out = &t[static_cast<u32>(bank)];
  return qel_res_ok;
}

u32 base_rapide_nombre_banques() { return static_cast<u32>(etat().banques.size()); }

qel_res base_rapide_banque_arg(Value* bank, FastBank** out) {
  i32 n = 0;
  const qel_res r = qel_entier_ou_zero(bank, &n);
  if (r != qel_res_ok) return r;
  // A negative bank names no bank: 10 rather than a table index.
  return base_rapide_banque(n, out);
}

// Kinds other than bloc, fonction, test and numerique are kept among the genres. The record's rang
// is its position in the bank's parallel drapeaux and atomes vectors. The record is not yet bound
// to its atom; base_rapide_lie does that.
FastRecord* base_rapide_nouveau(FastBank* bank, i32 bank_number, FastKind kind, u32 atom) {
  FastArray* a = nullptr;
  switch (kind) {
    case kFastBloc:
      a = &bank->blocs;
      break;
    case kFastFonction:
      a = &bank->fonctions;
      break;
    case kFastTest:
      a = &bank->tests;
      break;
    case kFastNumerique:
      a = &bank->numeriques;
      break;
    default:
      a = &bank->genres;
      break;
  }
  auto r = std::make_unique<FastRecord>();
  r->sorte = kind;
  r->atome = atom;
  r->banque = static_cast<u32>(bank_number);
  r->proprio = bank;
  r->rang = static_cast<u32>(bank->drapeaux.size());
  r->reel2 = kind == kFastBloc ? kReel2Initial : 0.0;
  bank->drapeaux.push_back(kind == kFastFonction ? kDrapFonction : 0);
  bank->atomes.push_back(atom);
  // A new record changes the ranks, so the graph must be rebuilt.
  bank->graphe.pret = false;
  a->push_back(std::move(r));
  return a->back().get();
}

qel_res base_rapide_lie(FastRecord* rec) {
  Atom* a = atom_rec(rec->atome);
  // Refuses an atom whose descriptor word belongs to another owner. A record is numbered once, and
  // later calls rebind the same number.
  if (a->flags & kDescripteurAutre) return qel_res_mauvais_type;
  if (!rec->numero) {
    const qel_res r = numero_nouveau(rec);
    if (r != qel_res_ok) return r;
  }
  a->descriptor = rec->numero;
  return qel_res_ok;
}

FastRecord* base_rapide_record(const Value* v, u32 kinds) {
  if (!v || v->tag != qel_tag_atome) return nullptr;
  const Atom* a = atom_rec(v->data);
  if (a->flags & kDescripteurAutre) return nullptr;
  const Entree* en = entree(a->descriptor);
  // kinds is a bit mask: the record's kind must share a bit with it. The record must also name the
  // very atom whose descriptor led to it.
  if (!en || en->rec->atome != v->data || !(en->rec->sorte & kinds)) return nullptr;
  return en->rec;
}

void base_rapide_vide(FastBank* bank) {
  for (FastArray* a :
       {&bank->fonctions, &bank->blocs, &bank->tests, &bank->numeriques, &bank->genres}) {
    // Every record frees its Values and its number before the arrays are emptied. Swapping with
    // empty containers also gives back their capacity; the bank itself stays in the table.
    for (auto& r : *a) libere_record(r.get());
    FastArray().swap(*a);
  }
  std::vector<u8>().swap(bank->drapeaux);
  std::vector<u32>().swap(bank->atomes);
  bank->graphe = FastGraphe{};
}

namespace {

// The ranks of the records that make one of r's alternatives alone, before
// any alternative that is not a list: sorted.
std::vector<u32> seuls_surs(const FastRecord* r) {
  std::vector<u32> out;
  if (!r->a_conditions || !r->conditions_liste) return out;
  for (const FastAlternative& alt : r->conditions) {
    if (!alt.liste) break;
    if (alt.membres.size() == 1) out.push_back(alt.membres[0]->rang);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void conditions_graphe(const FastRecord* r, FastGraphe& g) {
  // Layout: cdebut gives the record's offset in conds. At that offset come the number of
  // alternatives, then for each alternative its member count (with kAltPlate when it is not a
  // list) followed by its member ranks. For example, {A} as a list and {B, C} not as a list give
  // 2, 1, A, 2|kAltPlate, B, C.
  g.cdebut.push_back(static_cast<u32>(g.conds.size()));
  const bool conditions = r->a_conditions && r->conditions_liste;
  g.conds.push_back(conditions ? static_cast<u32>(r->conditions.size()) : 0);
  if (!conditions) return;
  for (const FastAlternative& alt : r->conditions) {
    g.conds.push_back(static_cast<u32>(alt.membres.size()) | (alt.liste ? 0 : kAltPlate));
    for (const FastRecord* m : alt.membres) g.conds.push_back(m->rang);
  }
}

}  // namespace

void base_rapide_graphe(FastBank* b) {
  FastGraphe& g = b->graphe;
  // Rebuilt only after base_rapide_nouveau clears pret.
  if (g.pret) return;
  std::vector<const FastRecord*> par_rang(b->drapeaux.size());
  for (const FastArray* a : {&b->fonctions, &b->blocs, &b->tests, &b->numeriques, &b->genres})
    for (const auto& r : *a) par_rang[r->rang] = r.get();
  // Every rank below the drapeaux count must belong to exactly one record.
  for (const FastRecord* r : par_rang) QEL_ASSERT(r);
  g = FastGraphe{};
  pour_chaque_etat(b, [&](FastRecord* r) { g.etats.push_back(r->rang); });
  std::vector<std::vector<u32>> surs(par_rang.size());
  for (const FastRecord* r : par_rang) surs[r->rang] = seuls_surs(r);
  // Records are visited in rank order, so debut and cdebut are indexed by rank. Each links header
  // word is the successor count plus its form flags, followed by the successor ranks.
  for (const FastRecord* r : par_rang) {
    g.debut.push_back(static_cast<u32>(g.liens.size()));
    const bool conditions = r->a_conditions && r->conditions_liste;
    g.liens.push_back(static_cast<u32>(r->successeurs.size()) |
                      (r->successeurs_liste ? kFormeSuccesseurs : 0) |
                      (conditions ? kFormeConditions : 0));
    for (const FastRecord* s : r->successeurs) {
      const std::vector<u32>& v = surs[s->rang];
      // A link is marked sure when the successor has r as the only member of one of its list
      // alternatives.
      const bool sur = std::binary_search(v.begin(), v.end(), r->rang);
      g.liens.push_back(s->rang | (sur ? kLienSur : 0));
    }
    conditions_graphe(r, g);
  }
  g.pret = true;
}

void base_rapide_efface_drapeaux(FastBank* b) {
  base_rapide_graphe(b);
  // State records keep only their kDrapFonction bit.
  for (u32 i : b->graphe.etats) b->drapeaux[i] &= kDrapFonction;
}

qel_res base_rapide_parcours(const Value* list, qel_res (*f)(void*, Value*), void* data) {
  ListIterator it{};
  qel_res r = open_list_iterator(list, &it);
  if (r != qel_res_ok) return r;
  for (Value* e = qel_iterateur_element(&it); e; e = qel_iterateur_element(&it)) {
    Value* d = nullptr;
    r = deref_value(e, &d);
    if (r == qel_res_ok) r = f(data, d);
    if (r != qel_res_ok) return r;
    // An iterator that cannot advance ends the walk without error; only an error from deref_value
    // or f is returned.
    if (qel_iterateur_suivant(&it) != qel_res_ok) break;
  }
  return qel_res_ok;
}

qel_res base_rapide_liste_valeurs(const std::vector<Value>& values, Value* out) {
  Value l = kFreeValue;
  qel_res r = remplit(values, &l);
  // A free out receives the new list itself. Otherwise the list is unified with out and then
  // released.
  if (r == qel_res_ok && est_libre(*out)) {
    *out = l;
    return r;
  }
  if (r == qel_res_ok) r = unify(kCtx, &l, out);
  release_value(&l);
  return r;
}

qel_res base_rapide_liste_atomes(const std::vector<u32>& atoms, Value* out) {
  std::vector<Value> values;
  values.reserve(atoms.size());
  for (u32 a : atoms) values.push_back(val_atome(a));
  return base_rapide_liste_valeurs(values, out);
}

qel_res base_rapide_ajoute(Value* list, const Value& v) {
  qel_res r = grandit(list);
  if (r != qel_res_ok) return r;
  Value copie = v;
  // A large list gets the element inserted at its count, that is, at its end.
  if (list->tag != qel_tag_grande_liste) return qel_ajoute_en_fin(list, &v);
  return qel_insere_element_liste(list, &copie, static_cast<i32>(large_header(*list)->count), 0);
}

qel_res base_rapide_ajoute_atome(Value* list, const Value& atom) {
  const qel_res r = grandit(list);
  return r == qel_res_ok ? qel_ajoute_atome_liste(list, &atom) : r;
}

qel_res base_rapide_resultat(FastBank* b, u32 mask, Value* out) {
  base_rapide_graphe(b);
  std::vector<u32> atoms;
  for (u32 i : b->graphe.etats)
    if ((b->drapeaux[i] & mask) == mask) atoms.push_back(b->atomes[i]);
  return base_rapide_liste_atomes(atoms, out);
}

qel_res base_rapide_reinit_etat(FastRecord* t) {
  release_value(&t->etat);
  release_value(&t->valeur);
  // With no known value, the state becomes kFaInconnu. Otherwise it becomes kFaConnu, with a copy
  // of connu as its value.
  if (est_libre(t->connu)) {
    t->etat = val_atome(fast_atome(kFaInconnu));
    return qel_res_ok;
  }
  t->etat = val_atome(fast_atome(kFaConnu));
  return copy_into_free(&t->connu, &t->valeur);
}

qel_res init_base_rapide() {
  const qel_res r = qel_enregistre_lignes(kLignes);
  if (r != qel_res_ok) return r;
  // Banks left from an earlier initialisation release their records before the table is cleared.
  for (FastBank& b : etat().banques) base_rapide_vide(&b);
  etat().banques.clear();
  return fast_fixe_tailles();
}

void base_rapide_reset() {
  Etat& e = etat();
  // The engine memory the records' Values point into is being discarded.
  std::deque<FastBank>().swap(e.banques);
  std::vector<Entree>().swap(e.entrees);
  std::vector<u32>().swap(e.libres);
}

std::span<const BuiltinRow> base_rapide_lignes() { return kLignes; }
