// The fast base's walks on small hand-made banks (forward with exclusions,
// backward, with doubt), its queries, the slot-level truth walk, and the
// keyword resolver of the application module.
#include "engine/interp/descriptor.h"
#include "engine/text/messages.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/tests/fast_support.h"

namespace {

// Each helper writes its slots through the knowledge base before the bank is compiled, so every
// test builds its records first and only then calls codifie(0).
class FastWalkTest : public FastTest {
 protected:
  // A block with its successors and conditions slots.
  Value noeud(const std::string& n, const std::vector<std::string>& succ,
              const std::vector<std::vector<std::string>>& cond, bool fonction = false,
              FastAtome genre = kFaEtatGenre0) {
    // The record gets its model and kind slot from etat before its successors and conditions are
    // written.
    const Value o = etat(n, fonction, genre);
    // An empty successor list writes no slot at all, while the conditions slot is always written,
    // even when empty. A record built here therefore always has conditions, unlike one made by
    // etat alone.
    if (!succ.empty()) ecrit(o, kFaSuccesseurs, *atomes(succ));
    ecrit(o, kFaConditions, *alternatives(cond));
    return o;
  }
  // A new integer 0 on each call, given as the second argument of every walk and to
  // base_rapide_vide_banque, the same 0 that codifie(0) compiles.
  Value* z() { return garde(val_entier(0)); }
};

TEST_F(FastWalkTest, ForwardWalkWithConditionsAndABarrierStart) {
  noeud("a", {"x", "y"}, {});
  noeud("b", {"x"}, {});
  noeud("x", {}, {{"a", "b"}});
  noeud("y", {"w"}, {{"a"}, {"b"}});
  noeud("w", {}, {{"y"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  // x needs a and b together, y needs a or b, and w needs y. From a alone, y and then w are
  // reached, but x lacks b. With b and a both starting, x is reached too. The output follows its
  // own order (a before b), not the order of the starts. A start is reached even when it is a
  // barrier, as a is, or when its own conditions do not hold, as for x.
  const struct {
    std::vector<std::string> barrieres, departs;
    const char* attendu;
  } cas[] = {{{}, {"a"}, "[a,y,w]"},
             {{}, {"b", "a"}, "[a,b,x,y,w]"},
             {{"a"}, {"a"}, "[a]"},
             {{}, {"x"}, "[x]"}};
  // Each case writes into a new output value.
  for (const auto& c : cas) {
    Value* out = libre();
    ASSERT_EQ(base_rapide_propage(kCtxEngine, z(), atomes(c.barrieres), atomes(c.departs), out),
              qel_res_ok);
    EXPECT_EQ(forme(out), c.attendu);
  }
}

// A record without conditions slot is reached and passed on, also when it
// is a barrier or has no successors.
TEST_F(FastWalkTest, RecordWithoutConditionsSlotIsReached) {
  noeud("a", {"n"}, {});
  // n is made by etat alone, so it has no conditions slot. m, made below, has neither successors
  // nor conditions.
  const Value n = etat("n", false);
  ecrit(n, kFaSuccesseurs, *atomes({"m"}));
  etat("m", false);
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value* out = libre();
  // With n as a barrier, n is reached but its successor m is not.
  ASSERT_EQ(base_rapide_propage(kCtxEngine, z(), atomes({"n"}), atomes({"a"}), out), qel_res_ok);
  EXPECT_EQ(forme(out), "[a,n]");
  Value* tout = libre();
  // With no barrier, m is reached through n, so a record without conditions passes the walk on to
  // its successors.
  ASSERT_EQ(base_rapide_propage(kCtxEngine, z(), liste({}), atomes({"a"}), tout), qel_res_ok);
  EXPECT_EQ(forme(tout), "[a,n,m]");
}

// An alternative that is not a list, met before the one that holds, answers
// 10, also when the record is entered from the sole member of that one.
TEST_F(FastWalkTest, ForwardWalkMeetsAnAlternativeThatIsNotAList) {
  noeud("a", {"x"}, {});
  etat("b", false);
  const Value x = etat("x", false);
  const struct {
    Value* conditions;
    qel_res code;
    const char* attendu;
  } cas[] = {{liste({atome("b"), *atomes({"a"})}), qel_res_mauvais_type, ""},
             {liste({*atomes({"a"}), atome("b")}), qel_res_ok, "[a,x]"}};
  for (const auto& c : cas) {
    // The bank is emptied and compiled again in each round, so the conditions just written on x
    // are the ones the walk sees.
    ASSERT_EQ(base_rapide_vide_banque(z()), qel_res_ok);
    ecrit(x, kFaConditions, *c.conditions);
    ASSERT_EQ(codifie(0), qel_res_ok);
    Value* out = libre();
    ASSERT_EQ(base_rapide_propage(kCtxEngine, z(), liste({}), atomes({"a"}), out), c.code);
    // The output is compared only on success; on the type error its contents are not checked.
    if (c.code == qel_res_ok) {
      EXPECT_EQ(forme(out), c.attendu);
    }
  }
}

TEST_F(FastWalkTest, ForwardWalkWithExclusions) {
  noeud("a", {"r"}, {});
  noeud("b", {"r"}, {});
  noeud("c", {"r"}, {});
  noeud("r", {}, {{"a", "b"}, {"c"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  const struct {
    std::vector<std::string> departs, exclus;
    const char* attendu;
  } cas[] = {{{"a"}, {}, "[a]"},
             {{"a", "c"}, {}, "[a,c,r]"},
             {{"b", "c"}, {"r"}, "[b,c]"},
             {{"a"}, {"a"}, "[]"}};
  for (const auto& c : cas) {
    Value* out = libre();
    ASSERT_EQ(base_rapide_propage_exclus(kCtxEngine, z(), atomes(c.departs), atomes(c.exclus),
                                         liste({}), out),
              qel_res_ok);
    EXPECT_EQ(forme(out), c.attendu);
  }
}

TEST_F(FastWalkTest, BackwardWalkFollowsTheOneAlternativeLeft) {
  // a, b and c each have one empty alternative.
  noeud("a", {}, {{}});
  noeud("b", {}, {{}});
  noeud("c", {}, {{}});
  noeud("x", {}, {{"a"}, {"b", "c"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value* out = libre();
  // x rests on a, or on b with c. Since b is named in the last list, the alternative holding b is
  // ruled out, the only one left is {a}, and the walk follows it to a.
  ASSERT_EQ(base_rapide_remonte(kCtxEngine, z(), atomes({"x"}), out, liste({}), atomes({"b"})),
            qel_res_ok);
  EXPECT_EQ(forme(out), "[a,x]");
  Value* rien = libre();
  // With nothing ruled out, both alternatives remain, none is followed, and only x is given back.
  ASSERT_EQ(base_rapide_remonte(kCtxEngine, z(), atomes({"x"}), rien, liste({}), liste({})),
            qel_res_ok);
  EXPECT_EQ(forme(rien), "[x]");
}

TEST_F(FastWalkTest, BackwardWalkToOriginsMarksThem) {
  etat("o", false);
  noeud("p", {}, {{}});
  noeud("x", {}, {{"o", "p"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value x = atome("x");
  Value* out = libre();
  ASSERT_EQ(base_rapide_origines(kCtxEngine, z(), &x, liste({}), liste({}), liste({}), out),
            qel_res_ok);
  // o has no conditions slot and p has one empty alternative. The two records x rests on come out
  // with the same mark, and the start x comes out as non_origine, each as a [record, mark] pair.
  EXPECT_EQ(forme(out), "[[o,objet_97],[p,objet_97],[x,non_origine]]");
}

// Two members of one group, both starts: the second makes the first
// doubtful; a record whose only support was the first stays unreached.
TEST_F(FastWalkTest, DoubtPassesThroughTheGroup) {
  // The group link is written in both directions: g lists its members, and each member names g in
  // its group slot.
  const Value g = test("g");
  ecrit(g, kFaMembres, *atomes({"a", "b"}));
  const Value a = noeud("a", {}, {});
  const Value b = noeud("b", {}, {});
  ecrit(a, kFaGroupe, *atomes({"g"}));
  ecrit(b, kFaGroupe, *atomes({"g"}));
  noeud("c", {}, {{"a"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value *atteints = libre(), *douteux = libre();
  ASSERT_EQ(base_rapide_propage_doute(kCtxEngine, z(), atomes({"a", "b"}), atteints, douteux),
            qel_res_ok);
  EXPECT_EQ(forme(atteints), "[a,b]");
  EXPECT_EQ(forme(douteux), "[a]");
}

TEST_F(FastWalkTest, StartsNotedInSlotsWithoutDuplicates) {
  noeud("s", {"r"}, {});
  noeud("d", {"r"}, {});
  noeud("r", {}, {{"s"}, {"d"}});
  ASSERT_EQ(codifie(0), qel_res_ok);
  // Each call runs twice, so the expectations below show which slots keep a name once and which
  // ones get it again.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(base_rapide_note_departs(kCtxEngine, z(), atomes({"d"}), liste({}), atomes({"s"})),
              qel_res_ok);
    ASSERT_EQ(base_rapide_note_origines(kCtxEngine, z(), liste({}), liste({}), atomes({"s"})),
              qel_res_ok);
  }
  // Reads one slot of one object as printed text, or "absent" when qel_get_slot leaves no value.
  const auto slot = [&](const char* o, FastAtome s) {
    Value* c = nullptr;
    const Value ov = atome(o), k = val_atome(fast_atome(s));
    EXPECT_EQ(qel_get_slot(kCtxEngine, &ov, &k, &c), qel_res_ok);
    return c ? forme(c) : std::string("absent");
  };
  EXPECT_EQ(slot("r", kFaAtteintPar), "[s]");
  EXPECT_EQ(slot("d", kFaAtteintPar), "[]");  // given sure: never noted
  EXPECT_EQ(slot("s", kFaDepartsDe), "[s,r]");
  // Unlike the reached-by and starts-of slots, the origins slot of r holds s twice after the two
  // rounds.
  EXPECT_EQ(slot("r", kFaOrigines), "[s,s]");
}

TEST_F(FastWalkTest, TestsGroupingTheReachedFunctionsFromTheFirstStartOnly) {
  const Value g = test("g"), h = test("h");
  ecrit(g, kFaMembres, *atomes({"f"}));
  ecrit(h, kFaMembres, *atomes({"k"}));
  const Value f = noeud("f", {}, {{"s1"}}, true);
  const Value k = noeud("k", {}, {{"s2"}}, true);
  ecrit(f, kFaGroupe, *atomes({"g"}));
  ecrit(k, kFaGroupe, *atomes({"h"}));
  noeud("s1", {"f"}, {});
  noeud("s2", {"k"}, {});
  // s1 reaches the function f of group g, and s2 reaches k of group h. Only g comes out, because
  // only the functions reached from the first start s1 are grouped.
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value* out = libre();
  ASSERT_EQ(
      base_rapide_tests_groupes(kCtxEngine, z(), liste({}), liste({}), atomes({"s1", "s2"}), out),
      qel_res_ok);
  EXPECT_EQ(forme(out), "[g]");
}

TEST_F(FastWalkTest, GroupExclusionByAGivenTest) {
  const Value g = test("g");
  ecrit(g, kFaMembres, *atomes({"b", "c", "d"}));
  for (const auto& [n, genre] : {std::pair{"b", kFaEtatGenre1}, std::pair{"c", kFaEtatGenre1},
                                 std::pair{"d", kFaEtatGenre0}}) {
    const Value o = etat(n, false, genre);
    ecrit(o, kFaGroupe, *atomes({"g"}));
  }
  const Value t = test("t");
  ASSERT_EQ(codifie(0), qel_res_ok);
  // One pair, [t, b], ties the given test t to the member b.
  Value* paires = liste({*liste({t, atome("b")})});
  ASSERT_EQ(base_rapide_initialise_tests(kCtxEngine, z(), liste({}), liste({}), liste({}),
                                         liste({}), paires, liste({})),
            qel_res_ok);
  Value* out = liste({});
  ASSERT_EQ(base_rapide_exclusion_groupes(kCtxEngine, z(), atomes({"t"}), liste({}), out),
            qel_res_ok);
  // b is tied to t, so the other members of its group, c and d, are given back, whatever their
  // kind.
  EXPECT_EQ(forme(out), "[c,d]");
  // d is written straight into the group's record, not its slots, and the bank is not compiled
  // again. This narrows the answer to d alone.
  base_rapide_record(&g, kFastTest)->connu = atome("d");
  Value* seul = liste({});
  ASSERT_EQ(base_rapide_exclusion_groupes(kCtxEngine, z(), atomes({"t"}), liste({}), seul),
            qel_res_ok);
  EXPECT_EQ(forme(seul), "[d]");
}

TEST_F(FastWalkTest, CategoriesAndTestsStillToDo) {
  etat("b0", false, kFaEtatGenre0);
  const Value t1 = test("t1"), t2 = test("t2"), t3 = test("t3");
  const Value e = instance("element", modele(kFaModeleBloc));
  ecrit(e, kFaGenre, val_atome(fast_atome(kFaEtatGenre0)));
  ecrit(e, kFaTestsGroupe, *atomes({"t1", "t2", "t3"}));
  ASSERT_EQ(codifie(0), qel_res_ok);
  // Writes the state and value straight into the test's record returned by base_rapide_record. It
  // is used only after codifie(0).
  const auto etat_test = [&](const Value& t, FastAtome s, const Value& v) {
    FastRecord* r = base_rapide_record(&t, kFastTest);
    r->etat = val_atome(fast_atome(s));
    r->valeur = v;
  };
  etat_test(t1, kFaSuspendu, atome("b0"));
  etat_test(t2, kFaDonne, atome("b0"));
  etat_test(t3, kFaInconnu, atome("b0"));
  const struct {
    Value t;
    const char* categorie;
  } cas[] = {{t1, "objet_84"}, {t2, "objet_80"}, {t3, "objet_85"}};
  for (const auto& c : cas) {
    Value t = c.t;
    Value* cat = libre();
    ASSERT_EQ(base_rapide_categorie_test(kCtxEngine, &t, cat, libre()), qel_res_ok);
    EXPECT_EQ(forme(cat), c.categorie);
  }
  Value* out = libre();
  // element lists t1, t2 and t3. t1 is suspended, and t2 is given and also named in the second
  // list. That leaves t3, which is unknown, as the only test still to do.
  ASSERT_EQ(base_rapide_tests_a_faire(kCtxEngine, z(), atomes({"element"}), atomes({"t2"}), out),
            qel_res_ok);
  EXPECT_EQ(forme(out), "[t3]");
}

TEST_F(FastWalkTest, NumericLeavesOfATestTree) {
  const Value racine = instance("racine", modele(kFaModeleNumerique));
  ASSERT_EQ(codifie(0), qel_res_ok);
  Value r = racine;
  Value *out = libre(), *dep = libre(), *att = libre();
  ASSERT_EQ(base_rapide_feuilles(kCtxEngine, z(), &r, out, dep, att), qel_res_ok);
  // A numeric node with no children is its own only leaf.
  EXPECT_EQ(forme(out), "[racine]");
  // A cycle in the tree answers 11.
  Value z2 = val_entier(0);
  // The bank is emptied before racine is made its own child and then compiled again, so the walk
  // sees the cycle.
  ASSERT_EQ(base_rapide_vide_banque(&z2), qel_res_ok);
  ecrit(racine, kFaEnfants, *atomes({"racine"}));
  ASSERT_EQ(codifie(0), qel_res_ok);
  EXPECT_EQ(base_rapide_feuilles(kCtxEngine, z(), &r, libre(), libre(), libre()),
            qel_res_mauvaise_sorte);
}

TEST_F(FastWalkTest, TruthWalkAddsTheGivenAndExcludesItsGroup) {
  const Value g = instance("g", atome("modele_variable"));
  ecrit(g, kFaMembres, *atomes({"x", "y"}));
  const Value x = atome("x");
  ecrit(x, kFaGroupe, *atomes({"g"}));
  ecrit(atome("y"), kFaGroupe, *atomes({"g"}));
  Value xv = x;
  // y is already true and is a member of x's group, just like x.
  Value *vrais = atomes({"y"}), *exclus = liste({}), *chemin = liste({});
  ASSERT_EQ(verite_slots(kCtxEngine, &xv, libre(), libre(), atomes({"x"}), chemin, liste({}), vrais,
                         exclus),
            qel_res_ok);
  // x is added at the end of the true records. Its group fellow y goes into the excluded list and
  // also stays among the true ones. The path stays empty.
  EXPECT_EQ(forme(vrais), "[y,x]");
  EXPECT_EQ(forme(exclus), "[y]");
  EXPECT_EQ(forme(chemin), "[]");
}

// Every built-in of the fast base and 475 is registered under its catalogue
// name with its argument count.
TEST_F(FastWalkTest, BuiltinsRegisteredUnderTheirCatalogueNames) {
  std::vector<std::pair<u32, u32>> lignes;
  // One pair per row of the fast base: its built-in number and c1, the argument count checked
  // below.
  for (const BuiltinRow& l : base_rapide_lignes()) lignes.emplace_back(l.numero, l.c1);
  ASSERT_EQ(lignes.size(), 25u);
  lignes.emplace_back(475, 6);
  for (const auto& [numero, arite] : lignes) {
    SCOPED_TRACE(numero);
    char nom[kMessageBuffer];
    // Numbers under 1500 are looked up in the vocabulary catalogue, and the others in the texts
    // catalogue.
    qel_message_text(numero < 1500 ? qel_cat_vocabulaire : qel_cat_textes, static_cast<i32>(numero),
                     nom);
    ASSERT_NE(nom[0], '{');
    const Value a = atome(nom);
    const Atom* rec = atom_rec(a.data);
    // The name's atom must carry a built-in descriptor whose argument count equals the one in the
    // row.
    ASSERT_TRUE(rec->flags & kFlagDescripteur);
    EXPECT_EQ(at<BuiltinDescriptor>(rec->descriptor)->nb_arguments, arite);
  }
}

// ---- The keyword resolver ----

Value g_table = kFreeValue;
u32 g_categorie = 0;
qel_res aucun_objet(u32, Value*) { return qel_res_mauvais_type; }
qel_res aucune_categorie(const char*, u32*) { return qel_res_echec; }
Value* table_de(u32 atom, bool* numerotee) {
  *numerotee = true;
  return atom == g_categorie ? &g_table : nullptr;
}
qel_res ecrit_table(u32, const Value*) { return qel_res_ok; }
void retire_table(u32) {}
const CategoryObjectAccess kAcces{aucun_objet, aucune_categorie, table_de, ecrit_table,
                                  retire_table};

TEST_F(FastWalkTest, KeywordOfTheApplicationCategoryReadsAsTheBlockModel) {
  const Value cat = instance("categorie_application", atome("modele_variable"));
  // table_de answers only for this instance's atom.
  g_categorie = cat.data;
  g_table = kFreeValue;
  ASSERT_EQ(qel_cree_table_categorie(&g_table, 16), qel_res_ok);
  // Text 302 reads "Bloc" and text 303 reads "fonction" in the category's table.
  ASSERT_EQ(qel_load_message_text("[@302]Bloc\n[@303]fonction\n", &g_table), qel_res_ok);
  // The message mode is global, so it is put back to table mode and the table is freed at the end
  // of the test.
  qel_messages_mode_objet(&kAcces);
  const struct {
    const char* mot;
    const char* atome;
  } cas[] = {
      {"Bloc", "modele_bloc"}, {"BLOC", "modele_bloc"}, {"fonction", "modele_fonction_etat"}};
  for (const auto& c : cas) {
    Value* v = libre();
    EXPECT_EQ(mot_cle_application(kCtxEngine, c.mot, v), qel_res_ok);
    EXPECT_EQ(forme(v), c.atome);
  }
  // "blocs" matches no text exactly and fails; neither a plural nor a prefix is accepted.
  EXPECT_EQ(mot_cle_application(kCtxEngine, "blocs", libre()), qel_res_echec);
  qel_messages_mode_table();
  qel_libere_table_categorie(&g_table);
}

}  // namespace
