// Label pictures over label tables built in the knowledge base, and the
// member search by a method slot that finds those tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/labels.h"
#include "builtins/tests/values_fixture.h"
#include "builtins/value_format.h"
#include "engine/text/decimal.h"
#include "kbase/member_search.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"

namespace {

// Format-table cells of the label-table model and its two method slots.
constexpr u32 kModele = 9, kNom = 10, kEntrees = 11;
// The catalogue's text for a value no entry labels.
const char* const kSansLibelle = "unmatched value";

class LabelTables : public ValuesTest {
 protected:
  // A fresh name, so that the tables of other tests never answer.
  static std::string unique(const char* prefix) {
    static int n = 0;
    return std::string(prefix) + "_" + std::to_string(++n);
  }
  // A new instance of the label-table model, its atom in the bank's namespace.
  Value* instance(i32 bank) {
    std::string stored = std::string(1, static_cast<char>(bank + 1)) + unique("table_libelles");
    stored.resize(kAtomNameBuffer, '\0');
    Value* t = free_value();
    EXPECT_EQ(intern_atom(kCtxEngine, t, stored.data()), qel_res_ok);
    EXPECT_EQ(qel_instancie_modele(kCtxEngine, t, qel_format_decimal(kModele), 0), qel_res_ok);
    return t;
  }
  // Writes a method slot of a table through its method.
  void ecrit(Value* table, u32 slot, Value* valeur) {
    Value resultat = kFreeValue;
    EXPECT_EQ(send_message(kCtxEngine, table, qel_format_decimal(slot), obj_atom(kObjSelEcrire),
                           valeur, &resultat),
              qel_res_ok);
    release_value(&resultat);
  }
  // A table of the bank with that name (a string or an atom) and entries.
  Value* table(i32 bank, Value* nom, Value* entrees) {
    Value* t = instance(bank);
    ecrit(t, kNom, nom);
    ecrit(t, kEntrees, entrees);
    return t;
  }
  static void banque(i32 bank) {
    Value b = val_entier(bank);
    ASSERT_EQ(qel_parametre_format(kCtxEngine, &b), qel_res_ok);
  }
  static std::string libelle(const std::string& nom, double v) {
    std::string out;
    const qel_res r = qel_ecrit_libelle(nom.c_str(), v, &out);
    return r == qel_res_ok ? out : "code " + std::to_string(r);
  }
  Value* num(i32 n) { return keep(val_entier(n)); }
};

struct Cas {
  double valeur;
  const char* attendu;
};

void verifie(const std::string& nom, const std::vector<Cas>& cas) {
  for (const Cas& c : cas) {
    std::string out;
    EXPECT_EQ(qel_ecrit_libelle(nom.c_str(), c.valeur, &out), qel_res_ok) << c.valeur;
    EXPECT_EQ(out, c.attendu) << nom << " " << c.valeur;
  }
}

TEST_F(LabelTables, ThresholdsLabelTheRangesBetweenThem) {
  const std::string nom = unique("vitesses");
  table(4, str(nom), list({atom("bas"), num(10), str("moyen"), real(20), atom("haut")}));
  banque(4);
  // Below the first threshold the first label; a threshold belongs to the
  // label after it; above the last, the last label.
  verifie(nom, {{-3, "bas"},
                {9.999, "bas"},
                {10, "moyen"},
                {15, "moyen"},
                {19.5, "moyen"},
                {20, "haut"},
                {1e6, "haut"}});
}

TEST_F(LabelTables, PairsLabelExactValuesOnly) {
  const std::string nom = unique("etats");
  Value* paires = list({list({num(0), atom("off")}), list({real(1), str("on")})});
  table(5, str(nom), paires);
  banque(5);
  verifie(nom, {{0, "off"}, {1, "on"}, {0.5, kSansLibelle}, {-1, kSansLibelle}, {2, kSansLibelle}});
}

TEST_F(LabelTables, MixedEntriesDropTheHeldLabelPastAThreshold) {
  const std::string nom = unique("mixte");
  // low, [5, five], 10, high: 5 is five; between 5 and 10 no label is held.
  table(6, str(nom), list({atom("low"), list({num(5), atom("five")}), num(10), atom("high")}));
  banque(6);
  verifie(nom, {{3, "low"}, {5, "five"}, {7, kSansLibelle}, {10, "high"}});
}

TEST_F(LabelTables, TheWriterUsesTheTableOfTheCurrentBankOnly) {
  const std::string nom = unique("banques");
  table(7, str(nom), list({atom("sept")}));
  table(8, str(nom), list({atom("huit")}));
  banque(8);
  EXPECT_EQ(libelle(nom, 1), "huit");
  banque(7);
  EXPECT_EQ(libelle(nom, 1), "sept");
  // Named but absent from the bank: the number is written as with "F".
  banque(9);
  EXPECT_EQ(libelle(nom, 25.5), "25.5");
  EXPECT_EQ(libelle(unique("absente"), -2), "-2");
}

TEST_F(LabelTables, ATableNamedByAnAtomIsFound) {
  const std::string nom = unique("atome");
  table(10, atom(nom.c_str()), list({str("seul")}));
  banque(10);
  EXPECT_EQ(libelle(nom, 0), "seul");
}

TEST_F(LabelTables, BadEntriesAreRefusedOnlyWhereTheWalkMeetsThem) {
  const std::string dernier = unique("dernier"), avant = unique("avant"), paire = unique("paire");
  table(11, str(dernier), list({atom("a"), num(10), list({num(1), num(2), num(3)})}));
  table(11, str(avant), list({atom("a"), list({num(1)}), num(10), atom("b")}));
  table(11, str(paire), list({list({num(1), num(7)})}));
  banque(11);
  // An odd last entry is refused when the walk reaches it, passed over
  // elsewhere.
  EXPECT_EQ(libelle(dernier, 20), "code 10");
  EXPECT_EQ(libelle(dernier, 5), "a");
  EXPECT_EQ(libelle(avant, 3), "a");
  EXPECT_EQ(libelle(avant, 12), "b");
  EXPECT_EQ(libelle(paire, 1), "code 10") << "a pair's label must be a text";
  EXPECT_EQ(libelle(paire, 2), kSansLibelle);
}

TEST_F(LabelTables, EPicturesOfTheValueWriterUseTheTable) {
  const std::string nom = unique("ecrit");
  table(12, str(nom), list({atom("froid"), num(60), atom("chaud")}));
  banque(12);
  const std::string image = "E" + nom;
  for (const auto& [v, attendu] : std::vector<std::pair<Value*, std::string>>{
           {num(20), "froid"}, {real(60.0), "chaud"}, {num(90), "chaud"}}) {
    Value* t = free_value();
    ASSERT_EQ(qel_ecrit_valeur_format(kCtxEngine, v, str(image), t), qel_res_ok);
    EXPECT_EQ(text(t), attendu);
  }
}

TEST_F(LabelTables, MemberSearchReadsAMethodSlotThroughItsMethod) {
  const std::string nom = unique("cherche");
  Value* premiere = table(13, str(unique("autre")), list({}));
  Value* voulue = table(13, str(nom), list({}));
  Value* modele = qel_format_decimal(kModele);
  Value* slot = qel_format_decimal(kNom);
  Value* bank = num(13);
  Value* trouvee = free_value();
  ASSERT_EQ(qel_cherche_instance_par_slot(kCtxEngine, modele, bank, slot, str(nom), trouvee),
            qel_res_ok);
  EXPECT_EQ(trouvee->data, voulue->data);
  // A free value is bound by the first member read.
  Value* valeur = free_value();
  Value* premier = free_value();
  ASSERT_EQ(qel_cherche_instance_par_slot(kCtxEngine, modele, bank, slot, valeur, premier),
            qel_res_ok);
  EXPECT_EQ(premier->data, premiere->data);
  EXPECT_EQ(valeur->tag, qel_tag_chaine);
  EXPECT_EQ(qel_cherche_instance_par_slot(kCtxEngine, modele, bank, slot, str(unique("non")),
                                          free_value()),
            qel_res_echec);
  EXPECT_EQ(
      qel_cherche_instance_par_slot(kCtxEngine, modele, num(14), slot, str(nom), free_value()),
      qel_res_echec)
      << "another bank";
}

}  // namespace
