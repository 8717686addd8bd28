// The application module's atom tables, its keyword resolver and built-in 475.
#include "reasoning/fast_tables.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/text/text_compare.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "kbase/models.h"
#include "reasoning/dev_support.h"
#include "reasoning/development.h"
#include "reasoning/list_module.h"
#include "reasoning/services.h"

namespace {

// Every engine call in this file that takes a context argument receives this one; the context
// passed to mot_cle_application is not used.
constexpr qel_mot_contexte kCtx = kCtxInterp;

// Indexed by FastAtome: init_atomes_application interns entry i into g_atomes[i], so the order
// here must follow the enumerators one for one.
constexpr i32 kMessagesRapides[kFaCount] = {
    557,  556,  558,  559, 2035, 572,  569,  573,  574,  567,  535,  2036, 2037, 2038, 2039,
    2214, 571,  2080, 564, 2081, 566,  547,  548,  1328, 1329, 1335, 1270, 1271, 1274, 1275,
    2029, 2030, 2031, 563, 2010, 2011, 2012, 2013, 2014, 2015, 2017, 2019, 2023, 2024, 2025,
    2026, 2040, 2164, 665, 1993, 1994, 1996, 576,  575,  577,  578,  580};

// FastBaseAtoms: seventeen cells, three free ones, then the others.
constexpr i32 kPremiers[] = {515, 516, 517, 1993, 1994, 1996, 1997, 518, 1666,
                             519, 520, 521, 522,  523,  1667, 524,  525};
// Cells 17 to 19 of FastBaseAtoms are left free by cree_rapides; kSuivants is interned from cell
// 20 on.
constexpr u32 kCellulesLibres = 3;
constexpr i32 kSuivants[] = {2035, 2036, 2037, 2038, 2039, 2214, 2040, 2164, 2010, 2011,
                             2017, 2019, 2012, 2013, 2014, 2015, 2023, 2024, 2025, 2026,
                             2030, 2031, 2080, 2081, 665,  2246, 552,  2515, 2516, 2517};
// fast_fixe_tailles sets each of these kTailles header sizes to kTailleEntete.
constexpr u32 kTailles = 5;
constexpr u32 kTailleEntete = 8;
// 17 leading cells + 3 free + 30 following = 50 cells.
constexpr u32 kCellulesRapides = std::size(kPremiers) + kCellulesLibres + std::size(kSuivants);
// Lives in allocator memory under the handle g_rapides and is reached through at<FastBaseAtoms>.
struct FastBaseAtoms {
  Value cellules[kCellulesRapides];
  u32 tailles[kTailles];
};

// Interned in order into ApplicationAtoms::cellules, one cell per entry.
constexpr i32 kApplication[] = {
    588,  589,  590,  591,  1690, 2327, 1701, 2261, 2262, 1901, 1691, 1692, 1693, 1694, 1696,
    592,  593,  553,  587,  554,  585,  586,  555,  556,  557,  558,  560,  561,  562,  563,
    594,  564,  565,  566,  571,  572,  575,  576,  577,  578,  579,  580,  581,  583,  582,
    570,  567,  568,  600,  601,  595,  597,  604,  603,  569,  602,  596,  598,  599,  584,
    605,  606,  607,  609,  610,  611,  612,  608,  615,  616,  617,  618,  619,  620,  621,
    622,  623,  2195, 2195, 626,  627,  628,  629,  630,  631,  632,  633,  634,  635,  636,
    637,  638,  639,  640,  641,  646,  647,  648,  649,  650,  642,  643,  644,  645,  2245,
    1909, 1906, 1910, 1911, 1953, 651,  613,  614};
// Each of these lists starts as an empty list.
constexpr u32 kListesApplication = 6;
constexpr i32 kDerniers[] = {2212, 2213};
// Allocated under g_application by cree_application; the integer field starts at 0.
struct ApplicationAtoms {
  Value cellules[std::size(kApplication)];
  i32 entier;
  Value listes[kListesApplication];
  Value derniers[std::size(kDerniers)];
};

// The keyword table, in the order it is tried: (message, atom's message).
struct MotCle {
  // Looked up as a message of a category object; its text is compared with the text being read.
  i32 message;
  // Message whose atom replaces the value on a match; the atom is interned once into g_mots at the
  // same index.
  i32 atome;
};
// Tried front to back, and the first match wins: {1503, 524} and {1323, 1667} are looked up in the
// second category, all others in the first.
constexpr MotCle kMotsCles[] = {{300, 559}, {301, 558}, {302, 557},  {303, 556},  {304, 561},
                                {305, 560}, {306, 519}, {307, 520},  {308, 521},  {309, 522},
                                {310, 523}, {311, 525}, {1503, 524}, {1323, 1667}};
// Keyword messages at or above this number are looked up in g_categories[1], those below it in
// g_categories[0].
constexpr i32 kPremierMessageAutre = 1300;
constexpr i32 kCategorie = 518;
constexpr i32 kCategorieAutre = 1666;
// Equality test that ignores case and accents.
constexpr u32 kEgalReplie = kRelationEgal | kTexteSansCasse | kTexteSansAccent;
constexpr u32 kNumero475 = 475;

// Allocator handles of the two tables; 0 means not created yet or forgotten by fast_tables_reset.
u32 g_rapides = 0;
u32 g_application = 0;
u32 g_atomes[kFaCount] = {};
// The atoms of the two category objects and of the keywords, interned once:
// a message looked up later may come from another category table.
u32 g_categories[2] = {};
// Parallel to kMotsCles: g_mots[i] is the atom written by a match of kMotsCles[i].
u32 g_mots[std::size(kMotsCles)] = {};

// Writes the data word to *out whatever the interning result, then returns that result.
qel_res interne_un(i32 message, u32* out) {
  Value v = kFreeValue;
  const qel_res r = intern_message_atom(&v, message);
  *out = v.data;
  return r;
}

// Stops at the first failing message; later cells keep what they held, which the callers have set
// to kFreeValue beforehand.
qel_res interne(Value* cells, const i32* messages, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const qel_res r = intern_message_atom(&cells[i], messages[i]);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// Cells are filled with kFreeValue before interning, so a failure part way leaves the remaining
// cells free.
qel_res cree_rapides() {
  qel_res r = qel_alloue_octets(sizeof(FastBaseAtoms), &g_rapides);
  if (r != qel_res_ok) return r;
  FastBaseAtoms* t = at<FastBaseAtoms>(g_rapides);
  std::fill(std::begin(t->cellules), std::end(t->cellules), kFreeValue);
  std::fill(std::begin(t->tailles), std::end(t->tailles), 0u);
  r = interne(t->cellules, kPremiers, std::size(kPremiers));
  // The second run starts at cell 17 + 3 = 20, past the free cells.
  if (r == qel_res_ok)
    r = interne(t->cellules + std::size(kPremiers) + kCellulesLibres, kSuivants,
                std::size(kSuivants));
  return r;
}

qel_res cree_application() {
  qel_res r = qel_alloue_octets(sizeof(ApplicationAtoms), &g_application);
  if (r != qel_res_ok) return r;
  ApplicationAtoms* t = at<ApplicationAtoms>(g_application);
  std::fill(std::begin(t->cellules), std::end(t->cellules), kFreeValue);
  std::fill(std::begin(t->listes), std::end(t->listes), kFreeValue);
  std::fill(std::begin(t->derniers), std::end(t->derniers), kFreeValue);
  t->entier = 0;
  r = interne(t->cellules, kApplication, std::size(kApplication));
  // The lists are created only while everything before has succeeded.
  for (u32 i = 0; r == qel_res_ok && i < kListesApplication; ++i)
    r = qel_liste_vide(kCtx, &t->listes[i]);
  if (r == qel_res_ok) r = interne(t->derniers, kDerniers, std::size(kDerniers));
  return r;
}

// Matches one keyword against the text: 1 (value replaced), 0 or a code.
qel_res essaie(const MotCle& m, const char* text, Value* value) {
  // The category is chosen by message number, e.g. message 1323 ≥ 1300 uses g_categories[1] and
  // message 300 uses g_categories[0].
  const Value categorie = val_atome(g_categories[m.message >= kPremierMessageAutre ? 1 : 0]);
  // A missing category object counts as no match, so the caller goes on to the next keyword.
  if (qel_existe_objet(kCtx, &categorie) != qel_res_ok) return qel_res_echec;
  Value texte = kFreeValue;
  bool trouve = false;
  qel_res r = qel_cherche_message(&categorie, m.message, &kFreeValue, &texte, &trouve);
  Value rapport = kFreeValue;
  // A lookup that succeeds but finds nothing, or finds a non-string, is also reported as
  // qel_res_echec (no match); a comparison result other than qel_res_ok is passed back as it is.
  if (r == qel_res_ok && trouve && texte.tag == qel_tag_chaine)
    r = qel_compare_textes_options(kCtx, text, string_text(texte), kEgalReplie, 0, &rapport);
  else if (r == qel_res_ok)
    r = qel_res_echec;
  // Released on every path once the lookup has run.
  release_value(&texte);
  if (r != qel_res_ok) return r;
  release_value(value);
  *value = val_atome(g_mots[&m - kMotsCles]);
  return qel_res_ok;
}

}  // namespace

// Gives 0 before init_atomes_application has run and after fast_tables_reset.
u32 fast_atome(FastAtome a) { return g_atomes[a]; }

// The first failure skips every later step; the category and keyword atoms must exist before
// mot_cle_application is used.
qel_res init_atomes_application() {
  qel_res r = cree_rapides();
  if (r == qel_res_ok) r = cree_application();
  for (u32 i = 0; r == qel_res_ok && i < kFaCount; ++i)
    r = interne_un(kMessagesRapides[i], &g_atomes[i]);
  if (r == qel_res_ok) r = interne_un(kCategorie, &g_categories[0]);
  if (r == qel_res_ok) r = interne_un(kCategorieAutre, &g_categories[1]);
  for (u32 i = 0; r == qel_res_ok && i < std::size(kMotsCles); ++i)
    r = interne_un(kMotsCles[i].atome, &g_mots[i]);
  return r;
}

qel_res fast_fixe_tailles() {
  // A zero handle means cree_rapides has not run or the tables were reset.
  if (!g_rapides) return qel_res_memoire;
  std::fill_n(at<FastBaseAtoms>(g_rapides)->tailles, kTailles, kTailleEntete);
  return qel_res_ok;
}

qel_res mot_cle_application(qel_mot_contexte, const char* text, Value* value) {
  for (const MotCle& m : kMotsCles) {
    const qel_res r = essaie(m, text, value);
    // qel_res_ok and any error code both end the search; only qel_res_echec moves on to the next
    // keyword.
    if (r != qel_res_echec) return r;
  }
  return qel_res_echec;
}

qel_res init_mots_cles_application() {
  // If the resolver cannot be added, the built-in is not registered either.
  const qel_res r = liste_ajoute_mot_cle(mot_cle_application, "mot_cle_application");
  if (r != qel_res_ok) return r;
  static constexpr BuiltinRow kLignes[] = {qel_ligne<developpe_par_table, 6>(kNumero475)};
  return qel_enregistre_lignes(kLignes);
}

qel_res developpe_par_table(qel_mot_contexte ctx, Value* sel, Value* table, Value* third,
                            Value* object, Value* fifth, Value* out) {
  if (table->tag != qel_tag_entier) return qel_res_mauvais_type;
  // Only the low 16 bits count, read as signed, so a data word of 0x10002 names table 2 and 0xFFFF
  // names -1, which is then rejected.
  const i32 t = static_cast<int16_t>(table->data);
  // Only the six per-bank tables exist: another number names none (23).
  if (t < 0 || static_cast<u32>(t) >= kColonnes) return qel_res_hors_index;
  Value genre = kFreeValue;
  qel_res r = qel_services_raisonnement()->genre_atome(ctx, object, &genre);
  if (r != qel_res_ok) return r;
  const Value& colonne = liste_etat()->colonnes[t];
  // The kind taken from the object indexes this column: a column of 4 elements accepts kinds 0 to
  // 3.
  const i32 n = nombre_elements(colonne);
  if (genre.tag != qel_tag_entier) return qel_res_mauvais_type;
  const i32 k = static_cast<int16_t>(genre.data);
  if (k < 0 || k >= n) return qel_res_hors_index;
  Value liste = kFreeValue;
  // The object is passed to developpe_objet wrapped in a one-element list.
  r = qel_liste_1(kCtx, &liste, object);
  Value libre1 = kFreeValue, libre2 = kFreeValue;
  if (r == qel_res_ok)
    r = developpe_objet(ctx, sel, element(colonne, static_cast<u32>(k)), third, &liste, &libre1,
                        fifth, out, &libre2);
  // The list and the two scratch values are released whatever developpe_objet returned, including
  // when building the list failed.
  release_value(&liste);
  release_value(&libre1);
  release_value(&libre2);
  return r;
}

// Clears only the handles and atom words, without releasing the blocks; after this,
// fast_fixe_tailles returns qel_res_memoire until init_atomes_application runs again.
void fast_tables_reset() {
  g_rapides = 0;
  g_application = 0;
  std::fill(std::begin(g_atomes), std::end(g_atomes), 0u);
  std::fill(std::begin(g_categories), std::end(g_categories), 0u);
  std::fill(std::begin(g_mots), std::end(g_mots), 0u);
}
