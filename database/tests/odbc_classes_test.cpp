// Table mappings of classes: built-ins 385, 386 and 387 on SQLite, the
// mapping lookups and the test of mapped slots.
#include <string>

#include "database/tests/odbc_support.h"
#include "kbase/objects.h"

namespace {

// Each test gets a fresh SQLite file holding cars and owners, and a connection object named base
// opened on it. The two integer columns a and b of owners are what the two-column keys below use.
class Mappings : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    sqlite(db_,
           "create table cars(id integer, brand varchar(20), year bigint, price real, note text);"
           "create table owners(a integer, b integer, name varchar(8));");
    base_ = connexion("base", source());
  }
  // A link side is [class, slot, extra]; the extra element comes back as the last field of the
  // slot's entry.
  Value* cote(const char* modele, const char* slot) {
    return list({atom(modele), atom(slot), atom("extra")});
  }
  qel_res lie(const char* modele, const char* table, Value* cle, Value* slots) {
    return qel_odbc_lie(kCtxEngine, base_, atom(modele), str(table), cle, slots);
  }
  // Maps class voiture onto table with key prefix "car_", key column id typed entier and two
  // slots. The table parameter lets a test map the same class a second time.
  qel_res lie_voiture(const char* table = "cars") {
    return lie("voiture", table, list({str("car_"), str("id"), atom("entier")}),
               list({list({atom("marque"), str("brand"), atom("texte")}),
                     list({atom("annee"), str("year"), atom("entier")})}));
  }
  // The printed entry list that kOdbcClasse holds on the slot's atom, or "absent" when it has
  // none.
  std::string entrees(const char* slot_atom) {
    Value* v = slot(atom(slot_atom), kOdbcClasse);
    return v ? imprime(v) : "absent";
  }
  Value* base_ = nullptr;
};

// Before any description, the last two fields of the class description and of each entry print as
// _; the connection indexes each mapped class with its slots.
TEST_F(Mappings, TieRecordsTheClassItsSlotsAndTheConnectionsPair) {
  ASSERT_EQ(lie_voiture(), qel_res_ok);
  u32 flags = 0;
  ASSERT_EQ(qel_drapeaux_objet(atom("voiture"), &flags), qel_res_ok);
  EXPECT_TRUE(flags & kFlagOdbc);
  EXPECT_EQ(imprime(slot(atom("voiture"), kOdbcTable)), "\"cars\"");
  EXPECT_EQ(imprime(slot(atom("voiture"), kOdbcDescription)),
            "[base,\"car_\",\"id\",odbc_colonne,entier,_,_]");
  EXPECT_EQ(entrees("marque"), "[[base,voiture,\"brand\",odbc_colonne,texte,_,_]]");
  EXPECT_EQ(imprime(slot(base_, kOdbcClassesMappees)), "[[voiture,[marque,annee]]]");
  // A second declaration replaces the first instead of piling up.
  ASSERT_EQ(lie_voiture("owners"), qel_res_ok);
  EXPECT_EQ(imprime(slot(atom("voiture"), kOdbcTable)), "\"owners\"");
  // The slot keeps one entry and the connection one index item, not two.
  EXPECT_EQ(entrees("marque"), "[[base,voiture,\"brand\",odbc_colonne,texte,_,_]]");
  EXPECT_EQ(imprime(slot(base_, kOdbcClassesMappees)), "[[voiture,[marque,annee]]]");
}

// Each case has exactly one malformed argument: not a connection object, a key without a type, a
// slot without a type, a slot named by a string, slots that are not a list. After each refusal the
// class and slot must carry no trace of the call.
TEST_F(Mappings, ARefusedTieChangesNothing) {
  Value* bonne_cle = list({str("p_"), str("id"), atom("entier")});
  Value* bons_slots = list({list({atom("poids"), str("w"), atom("entier")})});
  struct Cas {
    Value* connexion;
    Value* cle;
    Value* slots;
    qel_res attendu;
  };
  const Cas cas[] = {
      {atom("pas_une_connexion"), bonne_cle, bons_slots, qel_res_mauvais_type},
      {base_, list({str("p_"), str("id")}), bons_slots, qel_res_mauvais_type},
      {base_, bonne_cle, list({list({atom("poids"), str("w")})}), qel_res_mauvais_type},
      {base_, bonne_cle, list({list({str("poids"), str("w"), atom("entier")})}),
       qel_res_mauvais_type},
      {base_, bonne_cle, atom("x"), qel_res_mauvais_type},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(qel_odbc_lie(kCtxEngine, c.connexion, atom("piece"), str("cars"), c.cle, c.slots),
              c.attendu);
    u32 flags = 0;
    qel_drapeaux_objet(atom("piece"), &flags);
    EXPECT_FALSE(flags & kFlagOdbc);
    EXPECT_EQ(slot(atom("piece"), kOdbcTable), nullptr);
    EXPECT_EQ(entrees("poids"), "absent");
    // The connection's index must also stay empty, so a refused call leaves nothing registered on
    // base.
    EXPECT_EQ(slot(base_, kOdbcClassesMappees), nullptr);
  }
}

TEST_F(Mappings, TieAndLinkNeedAConnectionObjectMade) {
  reset_engine();
  // What the set-up made lived in the engine memory the reset discarded:
  // releasing it again would free blocks of the new memory.
  owned_.clear();
  // The system is back, but the atom base no longer names a connection object, so both calls must
  // give qel_res_non_connecte.
  ensure_system();
  Value forme = *qel_odbc_atome(kOdbcDeuxCles);
  EXPECT_EQ(qel_odbc_lie(kCtxEngine, atom("base"), atom("m"), str("t"),
                         list({str("p"), str("id"), atom("entier")}), list({})),
            qel_res_non_connecte);
  EXPECT_EQ(qel_odbc_mappe_classe(kCtxEngine, atom("base"), &forme, cote("a", "sa"),
                                  list({str("x"), str("y")}), cote("b", "sb")),
            qel_res_non_connecte);
}

TEST_F(Mappings, LinkFormsGiveEachSideItsEntryAndIndex) {
  Value* deux = const_cast<Value*>(qel_odbc_atome(kOdbcDeuxCles));
  Value* une = const_cast<Value*>(qel_odbc_atome(kOdbcUneCle));
  Value* assoc = const_cast<Value*>(qel_odbc_atome(kOdbcAssociation));
  // The association form takes [table, this side's column, other side's column].
  ASSERT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, assoc, cote("voiture", "proprietaires"),
                                  list({str("possede"), str("car_id"), str("owner_id")}),
                                  cote("personne", "voitures")),
            qel_res_ok);
  EXPECT_EQ(entrees("proprietaires"),
            "[[odbc_association,voiture,personne,voitures,[\"possede\",\"car_id\",\"owner_id\"],"
            "base,extra]]");
  // The other side's entry mirrors the first, with the two columns swapped.
  EXPECT_EQ(
      entrees("voitures"),
      "[[odbc_association,personne,voiture,proprietaires,[\"possede\",\"owner_id\",\"car_id\"],"
      "base,extra]]");
  // The association index on the connection lists, per class, the slots linked through a table.
  EXPECT_EQ(imprime(slot(base_, kOdbcAssociation)),
            "[[voiture,[proprietaires]],[personne,[voitures]]]");
  // The one-key form takes a single column string. The holding side gets an odbc_cle_etrangere
  // entry and the other side an odbc_cle_referencee entry on the same column.
  ASSERT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, une, cote("voiture", "garage"), str("gid"),
                                  cote("atelier", "voitures_garees")),
            qel_res_ok);
  EXPECT_EQ(entrees("garage"),
            "[[odbc_cle_etrangere,voiture,atelier,voitures_garees,\"gid\",base,extra]]");
  EXPECT_EQ(entrees("voitures_garees"),
            "[[odbc_cle_referencee,atelier,voiture,garage,\"gid\",base,extra]]");
  ASSERT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, deux, cote("voiture", "jumelle"),
                                  list({str("j1"), str("j2")}), cote("voiture", "jumelle2")),
            qel_res_ok);
  // The key-link index gathers every key-linked slot of voiture, including both slots of the
  // self-link made with the two-key form.
  EXPECT_EQ(imprime(slot(base_, kOdbcLienCle)), "[[voiture,[garage,jumelle,jumelle2]]]");
  // Each form gets a column argument of the wrong shape: one column for the two-key form, an empty
  // list for the one-key form, two strings for the association form. A plain column string is
  // tried with the column form, which is not a link form.
  for (auto [forme, cols] : {std::pair{deux, list({str("j1")})}, std::pair{une, list({})},
                             std::pair{assoc, list({str("t"), str("a")})},
                             std::pair{const_cast<Value*>(qel_odbc_atome(kOdbcColonne)), str("x")}})
    EXPECT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, forme, cote("voiture", "z1"), cols,
                                    cote("personne", "z2")),
              qel_res_mauvais_type);
  // No refused call left an entry on its slot.
  EXPECT_EQ(entrees("z1"), "absent");
  // A class keyed by two columns cannot be linked.
  ASSERT_EQ(
      lie("paire", "owners",
          list({str("o_"), list({str("a"), str("b")}), list({atom("entier"), atom("entier")})}),
          list({})),
      qel_res_ok);
  // The key of paire is a list of columns, so paire cannot hold a one-key link.
  EXPECT_EQ(qel_odbc_mappe_classe(kCtxEngine, base_, une, cote("paire", "z1"), str("x"),
                                  cote("voiture", "z2")),
            qel_res_mauvais_type);
}

// Describing replaces the trailing _ fields with the bind type and size read from the catalog. The
// loop checks that a second run gives the same entries instead of adding to them.
TEST_F(Mappings, DescribeFillsBindTypesAndSizesFromTheCatalogAndCanRunTwice) {
  ASSERT_EQ(lie("voiture", "cars", list({str("car_"), str("id"), atom("entier")}),
                list({list({atom("marque"), str("brand"), atom("texte")}),
                      list({atom("prix"), str("price"), atom("reel")}),
                      list({atom("note"), str("note"), atom("texte")}),
                      list({atom("annee"), str("year"), atom("entier")})})),
            qel_res_ok);
  ASSERT_EQ(
      lie("paire", "owners",
          list({str("o_"), list({str("a"), str("b")}), list({atom("entier"), atom("entier")})}),
          list({list({atom("nom"), str("name"), atom("texte")})})),
      qel_res_ok);
  for (int fois = 0; fois < 2; ++fois) {
    ASSERT_EQ(qel_odbc_decrit_tables(kCtxEngine, base_, free_value()), qel_res_ok) << trace();
    EXPECT_EQ(imprime(slot(atom("voiture"), kOdbcDescription)),
              "[base,\"car_\",\"id\",odbc_colonne,entier,entier,10]");
    EXPECT_EQ(entrees("marque"), "[[base,voiture,\"brand\",odbc_colonne,texte,texte,20]]");
    EXPECT_EQ(entrees("prix"), "[[base,voiture,\"price\",odbc_colonne,reel,reel,54]]");
    // A TEXT column has no length of its own (65536 is the driver's report).
    EXPECT_EQ(entrees("note"), "[[base,voiture,\"note\",odbc_colonne,texte,texte,0]]");
    EXPECT_EQ(entrees("annee"), "[[base,voiture,\"year\",odbc_colonne,entier,entier,20]]");
    // For a two-column key, each of the type, bind type and size fields is a list with one item
    // per column.
    EXPECT_EQ(imprime(slot(atom("paire"), kOdbcDescription)),
              "[base,\"o_\",[\"a\",\"b\"],odbc_colonne,[entier,entier],[entier,entier],[10,10]]");
  }
  // The key column nope does not exist in cars, so the next description finds no catalog row and
  // fails with qel_res_pas_de_ligne.
  ASSERT_EQ(lie("fantome", "cars", list({str("f_"), str("nope"), atom("entier")}), list({})),
            qel_res_ok);
  EXPECT_EQ(qel_odbc_decrit_tables(kCtxEngine, base_, free_value()), qel_res_pas_de_ligne);
  // An atom that is not a connection object fails with qel_res_echec.
  EXPECT_EQ(qel_odbc_decrit_tables(kCtxEngine, atom("rien"), free_value()), qel_res_echec);
}

TEST_F(Mappings, LookupsFindTheClassesEntryAndCheckShapes) {
  ASSERT_EQ(lie_voiture(), qel_res_ok);
  Value* e = nullptr;
  ASSERT_EQ(qel_odbc_cherche_mapping(kCtxEngine, atom("voiture"), atom("annee"), &e), qel_res_ok);
  EXPECT_EQ(imprime(e), "[base,voiture,\"year\",odbc_colonne,entier,_,_]");
  // The other lookup also fails on a class that was never mapped.
  EXPECT_EQ(qel_odbc_cherche_mapping_bis(kCtxEngine, atom("camion"), atom("annee"), &e),
            qel_res_echec);
  EXPECT_EQ(qel_odbc_cherche_mapping(kCtxEngine, atom("voiture"), atom("inconnu"), &e),
            qel_res_echec);
  // The flag starts at 1 and is read back. Nested lists of slots are walked too, and the flag
  // stays 1 only when every slot met is mapped.
  u32 flag = 1;
  EXPECT_EQ(
      qel_odbc_slots_mappes(atom("voiture"), list({atom("marque"), list({atom("annee")})}), &flag),
      qel_res_ok);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(qel_odbc_slots_mappes(atom("voiture"),
                                  list({atom("marque"), list({atom("inconnu"), str("x")})}), &flag),
            qel_res_ok);
  EXPECT_EQ(flag, 0u) << "stops at the first unmapped slot, before the string";
  flag = 1;
  // A slot argument that is not a list is refused outright.
  EXPECT_EQ(qel_odbc_slots_mappes(atom("voiture"), str("x"), &flag), qel_res_mauvais_type);
  // Entry lists are rule-writable: a wrong shape is refused, not indexed.
  Value* cle = const_cast<Value*>(qel_odbc_atome(kOdbcClasse));
  // An entry list that is a string, and one holding an atom instead of an entry, are both met with
  // qel_res_mauvaise_sorte on lookup.
  ASSERT_EQ(qel_ecrit_slot_simple(atom("tordu"), cle, str("x")), qel_res_ok);
  EXPECT_EQ(qel_odbc_cherche_mapping(kCtxEngine, atom("voiture"), atom("tordu"), &e),
            qel_res_mauvaise_sorte);
  ASSERT_EQ(qel_ecrit_slot_simple(atom("tordu"), cle, list({atom("x")})), qel_res_ok);
  EXPECT_EQ(qel_odbc_cherche_mapping(kCtxEngine, atom("voiture"), atom("tordu"), &e),
            qel_res_mauvaise_sorte);
}

}  // namespace
