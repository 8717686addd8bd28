// Repair of damaged links and relation entries, each repair reported once.
#include "kbase/repair.h"

#include <gtest/gtest.h>

#include "base/channels.h"
#include "engine/tests/message_fixture.h"
#include "engine/values/atoms.h"
#include "kbase/links.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Message texts of the repair category, one per report code; the tests count codes such as "R82"
// in the captured output to tell which repairs were reported and how often.
constexpr const char* kMessages =
    "[@82]R82 #1 #2 #3 #4\n[@83]R83 #1 #2 #3\n[@86]R86 #1 #2 #3\n"
    "[@87]R87 #1 #2 #3\n[@88]R88 #1 #2 #3\n[@90]R90 #1\n";

class ReparationTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    installe_messages(kCategorieReparation, kMessages);
    // Sets the no-link atom only while it is still free, so a value set elsewhere is kept.
    if (est_libre(*obj_atom(kObjSansLien))) *obj_atom(kObjSansLien) = atome("sans_lien");
    ma_ = modele("rp_a");
    mb_ = modele("rp_b");
    s_ = nouvel_atome("rp_s");
    s2_ = nouvel_atome("rp_s2");
    // Attaches a link method to slot s_ of ma_ with the definition pair [mb_, s2_]; the tests show
    // the repair keeps a's inverse under s2_ of its mb_ partners.
    Value def = liste_de({mb_, s2_}), impl = cellule(kObjImplLiens);
    ASSERT_EQ(qel_attache_methode(kCtxEngine, &ma_, &s_, &impl, &def), qel_res_ok);
    release_value(&def);
  }
  // Runs the repair of an instance of model m, what it reported into *text.
  qel_res repare(Value m, Value o, std::string* text) {
    // Switches output to the window channel and empties the capture buffer first, so *text holds
    // only what this one repair printed; the previous channel is restored afterwards.
    u32 saved = 0;
    out_canal_fenetre(&saved);
    out_capture_tampon().clear();
    qel_res r = qel_reparation_instance(0, &m, &o);
    *text = out_capture_tampon();
    out_canal(saved);
    return r;
  }
  void ecrit(Value o, Value s, Value v) {
    ASSERT_EQ(qel_ecrit_slot_simple(&o, &s, &v), qel_res_ok);
  }
  std::string brut(Value o, Value s) {
    Value* c = nullptr;
    // Gives the printed form of the slot, or "absent" when the lookup fails, so a missing slot
    // never equals a printed list.
    return qel_get_slot(kCtxEngine, &o, &s, &c) == qel_res_ok ? forme(*c) : "absent";
  }
  size_t compte(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search restarts one character after the last hit, so overlapping occurrences are
    // counted too.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  static constexpr u32 kCategorieReparation = 5;
  Value ma_, mb_, s_, s2_;
};

TEST_F(ReparationTest, DanglingPartnersDroppedAndMissingInversesAdded) {
  Value a = instance(ma_), b1 = instance(mb_), b2 = instance(mb_);
  Value fantome = nouvel_atome("rp_fantome");
  char nom[] = "\x02rp_autre_banque";
  Value autre = kFreeValue;
  // autre is interned from nom and then attached as an instance of mb_.
  ASSERT_EQ(intern_atom(kCtxEngine, &autre, nom), qel_res_ok);
  ASSERT_EQ(qel_rattache_un(&autre, &mb_, kFlagInstance), qel_res_ok);
  // The partner list mixes two instances of mb_ with an atom that is no instance and with autre;
  // only b1 and b2 survive the repair, in their order.
  Value liste = liste_de({b1, fantome, autre, b2});
  ecrit(a, s_, liste);
  release_value(&liste);
  Value inverse = liste_de({a});
  // b2 already holds a under s2_, while b1 does not.
  ecrit(b2, s2_, inverse);
  release_value(&inverse);
  std::string text;
  ASSERT_EQ(repare(ma_, a, &text), qel_res_ok);
  EXPECT_EQ(brut(a, s_), forme(liste_de({b1, b2})));
  EXPECT_EQ(brut(b1, s2_), forme(liste_de({a})));
  EXPECT_EQ(brut(b2, s2_), forme(liste_de({a}))) << "a present inverse is left alone";
  // Three different reports, each printed exactly once.
  EXPECT_EQ(compte(text, "R88"), 1u) << text;
  EXPECT_EQ(compte(text, "R87"), 1u) << text;
  EXPECT_EQ(compte(text, "R82"), 1u) << text;
  // The first repair left the links consistent, so a second run prints nothing.
  ASSERT_EQ(repare(ma_, a, &text), qel_res_ok);
  EXPECT_EQ(text, "") << "a second repair finds nothing to report";
}

TEST_F(ReparationTest, MalformedValuesAreResetAndMissingDefinitionsRefused) {
  Value a = instance(ma_), b = instance(mb_);
  // A plain integer where a partner list belongs is reset to the empty list with one R90 report.
  ecrit(a, s_, val_entier(5));
  std::string text;
  ASSERT_EQ(repare(ma_, a, &text), qel_res_ok);
  EXPECT_EQ(brut(a, s_), "[]");
  EXPECT_EQ(compte(text, "R90"), 1u) << text;
  Value mc = modele("rp_c"), c = instance(mc);
  Value liste = liste_de({c});
  ecrit(a, s_, liste);
  release_value(&liste);
  // Here the repair stops with qel_res_mauvaise_sorte.
  EXPECT_EQ(repare(ma_, a, &text), qel_res_mauvaise_sorte) << "no definition pair for c's model";
  Value sans = *obj_atom(kObjSansLien);
  ecrit(b, s2_, sans);
  ASSERT_EQ(repare(mb_, b, &text), qel_res_ok);
  EXPECT_EQ(text, "") << "the no-link atom means no links";
}

TEST_F(ReparationTest, RelationEntriesAddedToPartnersAndInvalidOnesRemoved) {
  Value m = modele("rp_rel");
  Value r = nouvel_atome("rp_r");
  // The relation r is attached to the model pair [m, m] with the values implementation and a free
  // argument.
  Value paire = liste_de({m, m}), libre = kFreeValue, impl = cellule(kObjImplValeurs);
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &paire, &r, &impl, &libre), qel_res_ok);
  release_value(&paire);
  Value x = instance(m), y = instance(m);
  Value chemin = liste_de({x, y}), v = val_entier(5);
  ASSERT_EQ(qel_valeurs_ecrit(kCtxEngine, &chemin, &r, &v), qel_res_ok);
  release_value(&chemin);
  std::string avant_y = brut(y, r), avant_x = brut(x, r);
  // One side loses its entry; the other side's repair puts it back.
  bool x_porte_valeur = avant_x.find("[5,") != std::string::npos;
  Value porteur = x_porte_valeur ? x : y, autre = x_porte_valeur ? y : x;
  std::string avant_autre = brut(autre, r);
  // Removing the other side's slot leaves porteur's entry without a counterpart; repairing porteur
  // restores the earlier printed form, with one R83 report and one line naming
  // qel_repare_nslot_nslot.
  ASSERT_EQ(qel_supprime_slot(&autre, &r, 0), qel_res_ok);
  std::string text;
  ASSERT_EQ(repare(m, porteur, &text), qel_res_ok);
  EXPECT_EQ(brut(autre, r), avant_autre);
  EXPECT_EQ(compte(text, "R83"), 1u) << text;
  EXPECT_EQ(compte(text, "qel_repare_nslot_nslot Instance{"), 1u) << text;
  Value fantome = nouvel_atome("rp_fantome");
  Value* c = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, &porteur, &r, &c), qel_res_ok);
  // The entry [7, fantome] names no instance, so the repair drops it with one R86 report and the
  // slot prints as before.
  Value entree = liste_de({val_entier(7), fantome});
  ASSERT_EQ(liste_ajoute_prise(c, &entree), qel_res_ok);
  ASSERT_EQ(repare(m, porteur, &text), qel_res_ok);
  EXPECT_EQ(compte(text, "R86"), 1u) << text;
  EXPECT_EQ(brut(porteur, r), x_porte_valeur ? avant_x : avant_y);
  // An entry longer than a message line is reported whole, once, and removed.
  ASSERT_EQ(qel_get_slot(kCtxEngine, &porteur, &r, &c), qel_res_ok);
  Value longue = kFreeValue;
  // A string of 600 characters is appended as an entry; it must appear whole in the output and be
  // removed.
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &longue, std::string(600, 'z').c_str()), qel_res_ok);
  ASSERT_EQ(liste_ajoute_prise(c, &longue), qel_res_ok);
  ASSERT_EQ(repare(m, porteur, &text), qel_res_ok);
  EXPECT_EQ(compte(text, "R86"), 1u) << text;
  EXPECT_NE(text.find(std::string(600, 'z')), std::string::npos);
  EXPECT_EQ(brut(porteur, r), x_porte_valeur ? avant_x : avant_y);
}

}  // namespace
