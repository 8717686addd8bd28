// The fast base: compilation, compiled-slot access, flags, walks checked
// against a plain breadth-first search, and stale or forged instances.
#include <algorithm>
#include <queue>
#include <random>
#include <set>

#include "reasoning/fast_builtins.h"
#include "reasoning/tests/fast_support.h"

namespace {

class FastBaseTest : public FastTest {};

// The catalogue's kind number of a short integer.
constexpr i32 kSorteEntierCourt = 30;

// A block's codification slot holds a list of [text, key] entries. Reading it back through the
// compiled access gives the text under the ud_codification key, split into words. The same entry
// placed on a test makes compilation fail.
TEST_F(FastBaseTest, SplitCodificationOnABlockAndRefusedOnATest) {
  const Value b = etat("b", false);
  Value cle = atome("ud_codification");
  Value* entree = liste({*chaine("A B\nC"), cle});
  // The entry under another key comes first in the list, so the expected result also shows that
  // the keyed entry is found wherever it sits and that the other text is left out.
  Value* autre = liste({*chaine("X Y"), atome("ailleurs")});
  ecrit(b, kFaCodificationSlot, *liste({*autre, *entree}));
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value *slot = garde(val_atome(fast_atome(kFaCodification))),
        *sel = garde(val_atome(fast_atome(kFaLit)));
  Value* v = libre();
  Value inst = b;
  // Both the space and the newline separate words: "A B\nC" comes back as the three strings "A",
  // "B" and "C".
  ASSERT_EQ(appel("base_rapide_acces_slot", {&inst, slot, sel, v}), qel_res_ok);
  EXPECT_EQ(forme(v), "[\"A\",\"B\",\"C\"]");

  // Bank 0 is emptied before the test is added, so the recompilation below sees the test's entry
  // in a fresh bank.
  Value b2 = val_entier(0);
  ASSERT_EQ(appel("base_rapide_vide_banque", {&b2}), qel_res_ok);
  const Value t = test("t");
  ecrit(t, kFaCodificationSlot, *liste({*entree}));
  // On a test the same slot is refused with mauvais_type rather than skipped.
  EXPECT_EQ(codifie(0), qel_res_mauvais_type);
}

// The purge flag takes the source slots off the compiled instances; a test
// loses its link slots whatever the flag.
TEST_F(FastBaseTest, PurgeRemovesTheSourceSlots) {
  const Value b = etat("b", false);
  ecrit(b, kFaCodificationSlot, *liste({*liste({*chaine("mot"), atome("ud_codification")})}));
  ecrit(b, kFaSource564, val_entier(1));
  const Value t = test("t");
  ecrit(t, kFaSuccesseurs, *liste({}));
  // The second argument of codifie is the purge flag, set to 1 here.
  ASSERT_EQ(codifie(0, 1), qel_res_ok);
  // A slot counts as present when qel_get_slot finds it on the instance.
  const auto present = [](const Value& o, FastAtome s) {
    Value* c = nullptr;
    const Value k = val_atome(fast_atome(s));
    return qel_get_slot(kCtxEngine, &o, &k, &c) == qel_res_ok;
  };
  EXPECT_FALSE(present(b, kFaCodificationSlot));
  EXPECT_FALSE(present(b, kFaSource564));
  // The kind slot is not a source slot, so it survives the purge.
  EXPECT_TRUE(present(b, kFaGenre));
  EXPECT_FALSE(present(t, kFaSuccesseurs));
  // The compiled record still holds the codification taken off the instance. A single word is kept
  // as the bare string, not as a one-element list.
  EXPECT_EQ(forme(&base_rapide_record(&b, kFastBloc)->codification), "\"mot\"");
}

TEST_F(FastBaseTest, KindSlotDecidesAndItsAbsenceAnswers0) {
  const Value b = etat("b", false, kFaEtatGenre3);
  ASSERT_EQ(codifie(0), qel_res_ok);
  EXPECT_EQ(base_rapide_record(&b, kFastBloc)->genre, 3);
  // This is a block-model instance with no kind slot, added after bank 0 was compiled.
  instance("sans_genre", modele(kFaModeleBloc));
  EXPECT_EQ(codifie(1), qel_res_ok);  // another bank: nothing there
  Value z = val_entier(0);
  ASSERT_EQ(appel("base_rapide_vide_banque", {&z}), qel_res_ok);
  // Recompiling bank 0 after emptying it, now that the kind-less instance exists, answers echec
  // instead of ok.
  EXPECT_EQ(codifie(0), qel_res_echec);
}

TEST_F(FastBaseTest, GroupGivesSiblingsAndSizesCountAsWritten) {
  const Value g = test("g");
  // Group g lists a, b and c. Record b should get the other two members as its siblings, in member
  // order.
  ecrit(g, kFaMembres, *atomes({"a", "b", "c"}));
  for (const char* n : {"a", "c"}) etat(n, false);
  const Value b = etat("b", true);
  ecrit(b, kFaGroupe, *atomes({"g"}));
  ecrit(b, kFaSuccesseurs, *atomes({"a", "c"}));
  ecrit(b, kFaConditions, *alternatives({{"a", "c"}, {"a"}}));
  ecrit(b, kFaCodificationSlot, *liste({*liste({*chaine("abcd"), atome("ud_codification")})}));
  ASSERT_EQ(codifie(0), qel_res_ok);
  const FastRecord* r = base_rapide_record(&b, kFastFonction);
  ASSERT_NE(r, nullptr);
  // b does not appear among its own siblings, so two entries remain out of three members.
  ASSERT_EQ(r->freres.size(), 2u);
  EXPECT_EQ(r->freres[0]->atome, atome("a").data);
  EXPECT_EQ(r->freres[1]->atome, atome("c").data);
  EXPECT_EQ(forme(&r->groupe), "g");
  Value z = val_entier(0);
  Value* out = libre();
  ASSERT_EQ(appel("base_rapide_taille", {&z, out}), qel_res_ok);
  // 80 + 12 + 2 x 12 successors + 2 x 12 siblings + 2 x 12 alternatives + 3 x 12 members.
  EXPECT_EQ(forme(out), "[160,200,2,3]");
  // Bank 3 was never compiled, so each of the four counts is zero.
  Value vide = val_entier(3);
  Value* out2 = libre();
  ASSERT_EQ(appel("base_rapide_taille", {&vide, out2}), qel_res_ok);
  EXPECT_EQ(forme(out2), "[0,0,0,0]");
}

// A test's kind summary follows its list of kinds. k1 with k3 gives 3, only k1 kinds give 1, and a
// list with an unknown kind or an empty list gives 0.
TEST_F(FastBaseTest, KindSummariesOfTests) {
  const std::pair<const char*, FastAtome> genres[] = {
      {"k1", kFaGenre1}, {"k3", kFaGenre3}, {"k1b", kFaGenre1}};
  for (const auto& [n, g] : genres)
    ecrit(instance(n, modele(kFaModeleGenre)), kFaGenreObjet, val_atome(fast_atome(g)));
  // k2 carries an atom that is not one of the kind constants, which is what drives t12's summary
  // to 0.
  ecrit(instance("k2", modele(kFaModeleGenre)), kFaGenreObjet, atome("autre"));
  const struct {
    const char* nom;
    std::vector<std::string> liste;
    i32 resume;
  } cas[] = {
      {"t13", {"k1", "k3"}, 3}, {"t11", {"k1", "k1b"}, 1}, {"t12", {"k1", "k2"}, 0}, {"t0", {}, 0}};
  for (const auto& c : cas) ecrit(test(c.nom), kFaListeGenres, *atomes(c.liste));
  ASSERT_EQ(codifie(0), qel_res_ok);
  for (const auto& c : cas) {
    const Value t = atome(c.nom);
    EXPECT_EQ(base_rapide_record(&t, kFastTest)->resume, c.resume) << c.nom;
    // The facility comes out as 2 for every one of the four tests, whatever its kinds.
    EXPECT_EQ(base_rapide_record(&t, kFastTest)->facilite, 2);
  }
}

TEST_F(FastBaseTest, SlotAccessOfTests) {
  const Value t = test("t");
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value inst = t;
  Value *lit = garde(val_atome(fast_atome(kFaLit))), *ecr = garde(val_atome(fast_atome(kFaEcrit)));
  Value *eff = garde(val_atome(fast_atome(kFaEfface))),
        *connu = garde(val_atome(fast_atome(kFaConnu)));
  Value* v = libre();
  ASSERT_EQ(appel("base_rapide_acces_slot", {&inst, connu, lit, v}), qel_res_ok);
  // Before any write, reading connu gives the unknown state paired with an unbound value.
  EXPECT_EQ(forme(v), "[etat_inconnu,_]");
  Value cinq = val_entier(5);
  // Writing 5 through the same slot flips the state to etat_connu and stores the value beside it.
  ASSERT_EQ(appel("base_rapide_acces_slot", {&inst, connu, ecr, &cinq}), qel_res_ok);
  Value* v2 = libre();
  ASSERT_EQ(appel("base_rapide_acces_slot", {&inst, connu, lit, v2}), qel_res_ok);
  EXPECT_EQ(forme(v2), "[etat_connu,5]");
  Value* etat = garde(val_atome(fast_atome(kFaEtat)));
  Value* s = libre();
  Value* x = libre();
  // etat_test fails while the etat slot has never been written.
  EXPECT_EQ(appel("base_rapide_etat_test", {&inst, s, x}), qel_res_echec);
  // A two-element list written to etat comes back from etat_test as its two parts, so s and x
  // print as "ab".
  ASSERT_EQ(appel("base_rapide_acces_slot", {&inst, etat, ecr, liste({atome("a"), atome("b")})}),
            qel_res_ok);
  ASSERT_EQ(appel("base_rapide_etat_test", {&inst, s, x}), qel_res_ok);
  EXPECT_EQ(forme(s) + forme(x), "ab");
  Value* autre = garde(val_atome(fast_atome(kFaAutre)));
  Value un = val_entier(1), deux = val_entier(2);
  // The autre slot takes one write; a second write fails until efface clears it, after which
  // writing succeeds again.
  EXPECT_EQ(appel("base_rapide_acces_slot", {&inst, autre, ecr, &un}), qel_res_ok);
  EXPECT_EQ(appel("base_rapide_acces_slot", {&inst, autre, ecr, &deux}), qel_res_echec);
  EXPECT_EQ(appel("base_rapide_acces_slot", {&inst, autre, eff, libre()}), qel_res_ok);
  EXPECT_EQ(appel("base_rapide_acces_slot", {&inst, autre, ecr, &deux}), qel_res_ok);
  Value* entier = garde(val_atome(fast_atome(kFaEntier)));
  // Called directly rather than through appel, the entier slot is refused with mauvais_type.
  EXPECT_EQ(base_rapide_acces_slot(kCtxEngine, &inst, entier, lit, libre()), qel_res_mauvais_type);
}

TEST_F(FastBaseTest, GivenFlagReadAndCleared) {
  etat("a", false);
  const Value f = etat("f", true);
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value deux = val_entier(2), z = val_entier(0);
  // Marking a at level 2 makes donne report L2 for it until the flags of bank 0 are cleared, after
  // which it reads L0.
  ASSERT_EQ(appel("base_rapide_marque", {atomes({"a"}), &deux}), qel_res_ok);
  Value a = atome("a");
  Value* x = libre();
  ASSERT_EQ(appel("base_rapide_donne", {&a, &deux, x}), qel_res_ok);
  EXPECT_EQ(forme(x), "L2");
  ASSERT_EQ(appel("base_rapide_efface_drapeaux", {&z}), qel_res_ok);
  Value* y = libre();
  ASSERT_EQ(appel("base_rapide_donne", {&a, &deux, y}), qel_res_ok);
  EXPECT_EQ(forme(y), "L0");
  // After the clear, the function record's flags equal kDrapFonction alone, so clearing keeps that
  // flag.
  EXPECT_EQ(static_cast<u32>(fast_drap(base_rapide_record(&f, kFastFonction))), kDrapFonction);
  Value trois = val_entier(3);
  // Level 3 is refused with mauvais_type, while level 2 was accepted above.
  EXPECT_EQ(base_rapide_marque(atomes({"a"}), &trois), qel_res_mauvais_type);
}

TEST_F(FastBaseTest, TestStatesGivenResetAndTaken) {
  const Value t = test("t"), u = test("u");
  ASSERT_EQ(codifie(0), qel_res_ok);
  // u's known value is written straight into the compiled record; passing u in the third list of
  // initialise_tests leaves it etat_connu with value 3.
  base_rapide_record(&u, kFastTest)->connu = val_entier(3);
  Value z = val_entier(0);
  // The pair [t, 7] given to initialise_tests is what reprend_test on t later hands back, as the
  // list [7].
  Value* paires = liste({*liste({t, val_entier(7)})});
  ASSERT_EQ(appel("base_rapide_initialise_tests",
                  {&z, liste({}), atomes({"u"}), liste({}), liste({}), paires, liste({})}),
            qel_res_ok);
  Value* l = liste({});
  Value tt = t;
  ASSERT_EQ(base_rapide_reprend_test(&tt, l), qel_res_ok);
  EXPECT_EQ(forme(l), "[7]");
  const FastRecord* ru = base_rapide_record(&u, kFastTest);
  EXPECT_EQ(forme(&ru->etat) + forme(&ru->valeur), "etat_connu3");
}

// Emptying the bank resets each old atom's descriptor to 0. Every entry point then refuses the old
// instances with mauvais_type instead of reading a stale record.
TEST_F(FastBaseTest, EmptiedBankLeavesEveryOldInstanceRefused) {
  const Value a = etat("a", false);
  const Value t = test("t");
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value z = val_entier(0);
  ASSERT_EQ(appel("base_rapide_vide_banque", {&z}), qel_res_ok);
  EXPECT_EQ(atom_rec(a.data)->descriptor, 0u);
  Value aa = a, tt = t, deux = val_entier(2);
  Value *lit = garde(val_atome(fast_atome(kFaLit))), *reel = garde(val_atome(fast_atome(kFaReel)));
  EXPECT_EQ(base_rapide_acces_slot(kCtxEngine, &aa, reel, lit, libre()), qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_etat_test(kCtxEngine, &tt, libre(), libre()), qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_donne(kCtxEngine, &aa, &deux, libre()), qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_marque(atomes({"a"}), &deux), qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_propage(kCtxEngine, &z, liste({}), atomes({"a"}), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_reprend_test(&tt, liste({})), qel_res_mauvais_type);
  EXPECT_EQ(base_rapide_categorie_test(kCtxEngine, &tt, libre(), libre()), qel_res_mauvais_type);
  // A forged word: the descriptor of a never-compiled atom, and a built-in.
  Value n = atome("jamais");
  atom_rec(n.data)->descriptor = (1u << 20) | 1;
  EXPECT_EQ(base_rapide_donne(kCtxEngine, &n, &deux, libre()), qel_res_mauvais_type);
  Value bi = atome("base_rapide_propage");
  EXPECT_EQ(base_rapide_donne(kCtxEngine, &bi, &deux, libre()), qel_res_mauvais_type);
}

// A negative bank is refused by debug. For developpe_par_table, table number 6 is outside the
// index, and a long integer is the wrong type even though it holds 1.
TEST_F(FastBaseTest, NegativeBankAndTableNumberOutside) {
  Value m = val_entier(-1);
  EXPECT_EQ(base_rapide_debug(&m), qel_res_mauvais_type);
  Value* vide = liste({});
  Value six = val_entier(6), lg = val_long(1), o = atome("x");
  EXPECT_EQ(developpe_par_table(kCtxEngine, libre(), &six, libre(), &o, vide, libre()),
            qel_res_hors_index);
  EXPECT_EQ(developpe_par_table(kCtxEngine, libre(), &lg, libre(), &o, vide, libre()),
            qel_res_mauvais_type);
}

// 1987 writes to the current channel: the bank argument described, then the
// entries of the bank table and the bank's block and function counts.
TEST_F(FastBaseTest, DebugDumpOfABank) {
  etat("b1", false);
  etat("b2", false);
  etat("f1", true);
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value deux = val_entier(2), z = val_entier(0);
  ASSERT_EQ(appel("base_rapide_efface_drapeaux", {&deux}), qel_res_ok);  // table of 3
  // The trace channel is redirected to a temporary file and restored before r is checked, so a
  // failing ASSERT cannot return with the trace still pointing at the file.
  FILE* trace = tmpfile();
  FILE* precedente = out_trace();
  out_set_trace(trace);
  const qel_res r = appel("base_rapide_debug", {&z});
  out_set_trace(precedente);
  ASSERT_EQ(r, qel_res_ok);
  rewind(trace);
  std::string texte;
  for (int c = fgetc(trace); c != EOF; c = fgetc(trace)) texte += static_cast<char>(c);
  fclose(trace);
  char sorte[kMessageBuffer];
  // The description of the bank argument includes the catalogue's text for the short-integer kind.
  // It is fetched here rather than written into the expected string.
  qel_message_text(qel_cat_sortes, kSorteEntierCourt, sorte);
  EXPECT_EQ(texte, std::string("lumbo_base_rapide_debug Banque") + sorte +
                       "0\n"
                       "  nombre banque: 3\n"
                       "  nombre etats_bloc: 2\n"
                       "  nombre etats_fonc: 1\n");
}

// With no category object, even a keyword such as modele_bloc fails to resolve, and the output
// stays unbound.
TEST_F(FastBaseTest, WithoutCategoryObjectNoKeywordResolves) {
  char texte[] = "modele_bloc";
  Value* v = libre();
  EXPECT_EQ(mot_cle_application(kCtxEngine, texte, v), qel_res_echec);
  EXPECT_TRUE(est_libre(*v));
}

// ---- Walks against a plain search ----

struct Graphe {
  // succ[i] lists node i's successors. cond[i] lists its alternatives, each a group of nodes that
  // must all be reached for i to enter.
  std::vector<std::vector<u32>> succ;
  std::vector<std::vector<std::vector<u32>>> cond;  // alternatives
};

// The prefix keeps each graph's atoms apart: node 12 with prefix "gde_" is named "gde_12".
std::string nom_noeud(u32 i, const std::string& prefixe = "n") {
  return prefixe + std::to_string(i);
}

class PropagationOracle : public FastTest {
 protected:
  // Writes the graph as blocks: node i's successors and conditions slots.
  void construit(const Graphe& g, const std::string& p) {
    // Bank 0 is emptied first, so each graph is compiled into an empty bank.
    Value z = val_entier(0);
    ASSERT_EQ(appel("base_rapide_vide_banque", {&z}), qel_res_ok);
    for (u32 i = 0; i < g.succ.size(); ++i) {
      const Value o = etat(nom_noeud(i, p), false);
      std::vector<std::string> s;
      for (u32 j : g.succ[i]) s.push_back(nom_noeud(j, p));
      ecrit(o, kFaSuccesseurs, *atomes(s));
      std::vector<std::vector<std::string>> c;
      for (const auto& alt : g.cond[i]) {
        c.push_back({});
        for (u32 j : alt) c.back().push_back(nom_noeud(j, p));
      }
      ecrit(o, kFaConditions, *alternatives(c));
    }
    ASSERT_EQ(codifie(0), qel_res_ok);
  }
  // The names of a result list, in its order.
  std::vector<std::string> noms(const Value* l) {
    // Each element is read as an atom and its name taken, so the list must hold only atoms.
    std::vector<std::string> s;
    for (i32 i = 0, n = static_cast<i32>(list_block(*l)->count); i < n; ++i)
      s.push_back(atom_name(cell(list_block(*l)->cells[i])->data));
    return s;
  }
};

// Each node draws 0 to 5 successors, skipping itself, repeats and out-of-range draws, so it may
// get fewer. In the acyclic case successors lie strictly above i: for i = 3 and n = 10, j falls in
// 4..9. The last node draws n, which is skipped.
Graphe aleatoire(std::mt19937& rng, u32 n, bool cyclique, bool et) {
  Graphe g{std::vector<std::vector<u32>>(n), std::vector<std::vector<std::vector<u32>>>(n)};
  std::vector<std::vector<u32>> pred(n);
  for (u32 i = 0; i < n; ++i) {
    const u32 degre = static_cast<u32>(rng() % 6);
    for (u32 k = 0; k < degre; ++k) {
      const u32 j =
          static_cast<u32>(cyclique ? rng() % n : (i + 1 < n ? i + 1 + rng() % (n - i - 1) : n));
      if (j >= n || j == i || std::count(g.succ[i].begin(), g.succ[i].end(), j)) continue;
      g.succ[i].push_back(j);
      pred[j].push_back(i);
    }
  }
  for (u32 j = 0; j < n; ++j) {
    // With et, a node gets one alternative naming all its predecessors. Otherwise it gets one
    // single-member alternative per predecessor. A node without predecessors gets no alternative
    // in either case.
    if (et && !pred[j].empty()) g.cond[j].push_back(pred[j]);
    if (!et)
      for (u32 p : pred[j]) g.cond[j].push_back({p});
  }
  return g;
}

// The names of the records seen, in compilation order (the order of the
// nodes).
std::vector<std::string> dans_l_ordre(const std::vector<bool>& vu, const std::string& p) {
  std::vector<std::string> out;
  for (u32 i = 0; i < vu.size(); ++i)
    if (vu[i]) out.push_back(nom_noeud(i, p));
  return out;
}

// Forward reachability from the starts through successors, never entering
// an excluded record.
std::vector<std::string> atteignables(const Graphe& g, const std::vector<u32>& departs,
                                      const std::set<u32>& exclus, const std::string& p) {
  std::vector<bool> vu(g.succ.size(), false);
  std::queue<u32> q;
  for (u32 d : departs)
    if (!vu[d] && !exclus.count(d)) vu[d] = true, q.push(d);
  while (!q.empty()) {
    const u32 i = q.front();
    q.pop();
    for (u32 j : g.succ[i])
      if (!vu[j] && !exclus.count(j)) vu[j] = true, q.push(j);
  }
  return dans_l_ordre(vu, p);
}

// Backward: a reached record passes on to the members of its one
// alternative without an excluded member, when exactly one is left.
std::vector<std::string> remontee_c(const Graphe& g, const std::vector<u32>& departs,
                                    const std::set<u32>& exclus, const std::string& p) {
  std::vector<bool> vu(g.succ.size(), false);
  std::queue<u32> q;
  for (u32 d : departs)
    if (!vu[d]) vu[d] = true, q.push(d);
  while (!q.empty()) {
    const u32 i = q.front();
    q.pop();
    std::vector<const std::vector<u32>*> restes;
    for (const auto& alt : g.cond[i])
      if (std::none_of(alt.begin(), alt.end(), [&](u32 m) { return exclus.count(m) > 0; }))
        restes.push_back(&alt);
    // With no surviving alternative, or more than one, the walk stops at this record.
    if (restes.size() != 1) continue;
    for (u32 m : *restes[0])
      if (!vu[m]) vu[m] = true, q.push(m);
  }
  return dans_l_ordre(vu, p);
}

// Walk D from one start: a record neither excluded, a barrier nor seen is
// reached; it is an origin when given as one or when it has no alternative
// with a member, else the members of its alternatives without an excluded
// member are visited. The pairs [record, mark] in compilation order.
std::string origines_d(const Graphe& g, u32 depart, const std::set<u32>& barrieres,
                       const std::set<u32>& origines, const std::set<u32>& exclus,
                       const std::string& p) {
  const u32 n = static_cast<u32>(g.succ.size());
  std::vector<bool> vu(n, false), origine(n, false);
  std::queue<u32> q;
  q.push(depart);
  while (!q.empty()) {
    const u32 i = q.front();
    q.pop();
    // Records are checked when taken from the queue, so a record may be queued many times but is
    // handled once.
    if (vu[i] || exclus.count(i) || barrieres.count(i)) continue;
    vu[i] = true;
    const auto& c = g.cond[i];
    // A record is an origin when it is given as one, has no alternative, or has a single empty
    // alternative.
    origine[i] = origines.count(i) || c.empty() || (c.size() == 1 && c[0].empty());
    if (origine[i]) continue;
    for (const auto& alt : c)
      if (std::none_of(alt.begin(), alt.end(), [&](u32 m) { return exclus.count(m) > 0; }))
        for (u32 m : alt) q.push(m);
  }
  const std::string oui = atom_name(fast_atome(kFaOrigine));
  const std::string non = atom_name(fast_atome(kFaNonOrigine));
  std::string out = "[";
  for (u32 i = 0; i < n; ++i)
    if (vu[i])
      out += (out.size() > 1 ? ",[" : "[") + nom_noeud(i, p) + "," + (origine[i] ? oui : non) + "]";
  return out + "]";
}

TEST_F(PropagationOracle, WalksMatchABreadthFirstSearch) {
  // The fixed seed makes the drawn graphs, starts, barriers and exclusions the same on every run.
  std::mt19937 rng(7);
  auto tire = [&](u32 n) { return static_cast<u32>(rng() % n); };
  for (const bool cyclique : {false, true}) {
    for (const bool et : {false, true}) {
      SCOPED_TRACE(std::to_string(cyclique) + std::to_string(et));
      // For example, an acyclic graph with et gets the prefix "gde_".
      const std::string p = std::string("g") + (cyclique ? "c" : "d") + (et ? "e" : "o") + "_";
      // n lies between 60 and 259.
      const u32 n = 60 + tire(200);
      const Graphe g = aleatoire(rng, n, cyclique, et);
      construit(g, p);
      std::vector<u32> departs = {tire(n), tire(n), tire(n)};
      std::set<u32> barrieres;
      // Barriers are drawn only for the graphs without et; duplicate draws collapse in the set.
      if (!et)
        for (u32 k = 0; k < n / 20; ++k) barrieres.insert(tire(n));
      // The search: a record enters once one of its alternatives is all
      // reached (starts always); barriers are reached but not passed on.
      std::vector<bool> vu(n, false);
      std::queue<u32> q;
      for (u32 d : departs)
        if (!vu[d]) vu[d] = true, q.push(d);
      while (!q.empty()) {
        const u32 i = q.front();
        q.pop();
        if (barrieres.count(i)) continue;
        for (u32 j : g.succ[i]) {
          if (vu[j]) continue;
          bool complete = false;
          for (const auto& alt : g.cond[j])
            complete =
                complete || std::all_of(alt.begin(), alt.end(), [&](u32 p) { return vu[p]; });
          // Marking happens when a record is pushed. So the last predecessor reached is popped
          // after every member is marked, and an alternative is checked once it is complete. A
          // record with no alternative enters only as a start.
          if (complete) vu[j] = true, q.push(j);
        }
      }
      const std::vector<std::string> attendu = dans_l_ordre(vu, p);
      std::vector<std::string> d, b;
      for (u32 x : departs) d.push_back(nom_noeud(x, p));
      for (u32 x : barrieres) b.push_back(nom_noeud(x, p));
      Value z = val_entier(0);
      Value* out = libre();
      // The arguments are the bank, the barriers, the starts and the result list.
      ASSERT_EQ(appel("base_rapide_propage", {&z, atomes(b), atomes(d), out}), qel_res_ok);
      EXPECT_EQ(noms(out), attendu);
      std::set<u32> exclus;
      // About n/10 records are excluded; repeats collapse, so there may be fewer.
      for (u32 k = 0; k < n / 10; ++k) exclus.insert(tire(n));
      std::vector<std::string> e;
      for (u32 x : exclus) e.push_back(nom_noeud(x, p));
      if (et) {
        // Walk B over one alternative of all predecessors: reachability
        // that never enters an excluded record.
        Value* out3 = libre();
        ASSERT_EQ(appel("base_rapide_propage_exclus", {&z, atomes(d), atomes(e), liste({}), out3}),
                  qel_res_ok);
        EXPECT_EQ(noms(out3), atteignables(g, departs, exclus, p));
      } else {
        Value* out4 = libre();
        ASSERT_EQ(appel("base_rapide_remonte", {&z, atomes(d), out4, liste({}), atomes(e)}),
                  qel_res_ok);
        EXPECT_EQ(noms(out4), remontee_c(g, departs, exclus, p));
      }
      // Walk D from a few starts, to the given origins or records without
      // conditions.
      for (int k = 0; k < 3; ++k) {
        const u32 depart = tire(n);
        const std::set<u32> origines = {tire(n), tire(n)};
        std::vector<std::string> o;
        for (u32 x : origines) o.push_back(nom_noeud(x, p));
        Value dv = atome(nom_noeud(depart, p));
        Value* out5 = libre();
        // Each start's walk is compared as printed text, so the [record, mark] pairs must match in
        // order too.
        ASSERT_EQ(appel("base_rapide_origines", {&z, &dv, atomes(b), atomes(o), atomes(e), out5}),
                  qel_res_ok);
        EXPECT_EQ(forme(out5), origines_d(g, depart, barrieres, origines, exclus, p));
      }
      // Without barriers or groups the walk with doubt reaches the same
      // records, none of them doubtful.
      Value *sans = libre(), *atteints = libre(), *douteux = libre();
      ASSERT_EQ(appel("base_rapide_propage", {&z, liste({}), atomes(d), sans}), qel_res_ok);
      // Run without barriers, the walk with doubt must reach exactly what plain propagation
      // reaches, and leave the doubtful list empty.
      ASSERT_EQ(appel("base_rapide_propage_doute", {&z, atomes(d), atteints, douteux}), qel_res_ok);
      EXPECT_EQ(noms(atteints), noms(sans));
      EXPECT_EQ(forme(douteux), "[]");
    }
  }
}

TEST_F(PropagationOracle, ChainOf8000BlocksAnd8000FunctionsEndToEnd) {
  constexpr u32 kN = 8000;
  // Nodes 0 to 7999 are blocks and 8000 to 15999 are functions. Each names the next as successor
  // and the previous as its one condition, forming a single chain.
  for (u32 i = 0; i < 2 * kN; ++i) {
    const bool f = i >= kN;
    const Value o = etat(nom_noeud(i), f);
    if (i + 1 < 2 * kN) ecrit(o, kFaSuccesseurs, *atomes({nom_noeud(i + 1)}));
    if (i > 0) ecrit(o, kFaConditions, *alternatives({{nom_noeud(i - 1)}}));
  }
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value z = val_entier(0);
  Value* out = libre();
  ASSERT_EQ(appel("base_rapide_propage", {&z, liste({}), atomes({nom_noeud(0)}), out}), qel_res_ok);
  // A result of 16 000 elements comes back tagged as a large list.
  ASSERT_EQ(out->tag, qel_tag_grande_liste);
  u32 n = 0;
  ASSERT_EQ(qel_nombre_elements_liste(out, &n), qel_res_ok);
  EXPECT_EQ(n, 2 * kN);

  // The slot lists of 1992 and 1995 grow past 8000 as large lists: the
  // start notes the 16 000 records it reaches, and the last record, which
  // already holds 8000 origins, notes the start as its 8001st.
  std::vector<std::string> anciennes;
  for (u32 i = 0; i < kN; ++i) anciennes.push_back(nom_noeud(i, "o"));
  // The last record is preloaded with 8000 origin names under the "o" prefix, so noting one more
  // pushes the list past 8000.
  ecrit(atome(nom_noeud(2 * kN - 1)), kFaOrigines, *atomes(anciennes));
  Value* depart = atomes({nom_noeud(0)});
  ASSERT_EQ(base_rapide_note_departs(kCtxEngine, &z, liste({}), liste({}), depart), qel_res_ok);
  ASSERT_EQ(base_rapide_note_origines(kCtxEngine, &z, liste({}), liste({}), depart), qel_res_ok);
  const struct {
    u32 noeud;
    FastAtome slot;
    u32 compte;
    std::string dernier;
  } cas[] = {{0, kFaDepartsDe, 2 * kN, nom_noeud(2 * kN - 1)},
             {2 * kN - 1, kFaOrigines, kN + 1, nom_noeud(0)}};
  for (const auto& c : cas) {
    const Value o = atome(nom_noeud(c.noeud)), k = val_atome(fast_atome(c.slot));
    Value* v = nullptr;
    ASSERT_EQ(qel_get_slot(kCtxEngine, &o, &k, &v), qel_res_ok);
    // The slot may hold a reference, so it is dereferenced before its tag is checked.
    ASSERT_EQ(deref_value(v, &v), qel_res_ok);
    ASSERT_EQ(v->tag, qel_tag_grande_liste);
    ASSERT_EQ(qel_nombre_elements_liste(v, &n), qel_res_ok);
    ASSERT_EQ(n, c.compte);
    // The last element, at index n - 1, must be the newest note: the chain's end for the starts
    // slot, and the start node for the origins slot.
    EXPECT_EQ(forme(cell(qel_cellule_element(*v, n - 1))), c.dernier);
  }
}

}  // namespace
