// Object banks written: rows of one-key classes onto the objects they mirror,
// rows of two-key classes onto pairs, a failing bank write undone on every
// object and row, and the rollback of rows made since the last write.
#include "database/table_objects.h"

#include <string>

#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/table_sync.h"
#include "database/tests/table_support.h"
#include "engine/interp/interp.h"
#include "kbase/models.h"

namespace {

constexpr u32 kLire = 9, kEcrire = 13;

class ObjetsEcrits : public TableTest {
 protected:
  Value* objet(const char* nom, Value* m) {
    Value* o = atom(nom);
    EXPECT_EQ(qel_instancie_modele(kCtxEngine, o, m, 0), qel_res_ok);
    return o;
  }
  void pose(Value* o, const char* slot, Value* v) {
    ASSERT_EQ(qel_ecrit_slot(o, atom(slot), v), qel_res_ok);
  }
  // The slot as stored on the object; "absent" without it.
  std::string lit(Value* o, const char* slot) {
    Value* c = nullptr;
    return qel_get_slot(kCtxEngine, o, atom(slot), &c) == qel_res_ok ? imprime(c) : "absent";
  }
  Value* ligne(Value* c, i32 i) { return list({c, n(0), n(i)}); }
  qel_res envoie(Value* inst, const char* slot, u32 sel, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, atom(slot), sel, v);
  }
  std::string valeur(Value* inst, const char* slot) {
    Value* v = libre();
    const qel_res r = envoie(inst, slot, kLire, v);
    return r == qel_res_ok ? imprime(v) : "code " + std::to_string(r);
  }
  // 2398 on bank 0: its code and, on success, what it answered.
  std::string ecrit(Value* c) {
    Value* e = libre();
    const qel_res r = qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), e);
    return r == qel_res_ok ? "ecrit " + imprime(e) : "code " + std::to_string(r);
  }
  void ouvre(Value* c) {
    ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), list({libre(), n(0)})), qel_res_ok);
    ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  }
  std::string statut(Value* c, i32 i) {
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_instance(kCtxEngine, ligne(c, i), &loc), qel_res_ok);
    return std::to_string(loc.statut);
  }
  bool existe(Value* o) { return qel_existe_objet(kCtxEngine, o) == qel_res_ok; }

  // Trucks c1 to c3 with a colour and a mileage; the class mirrors them, its
  // engine-maker column reached through the truck's engine.
  Value* camions() {
    Value* m = modele_simple("camion");
    for (const char* s : {"couleur", "km", "moteur"}) qel_ajoute_slot_modele(atom(s), m);
    Value* mm = modele_simple("moteur_m");
    qel_ajoute_slot_modele(atom("marque"), mm);
    const char* noms[] = {"c1", "c2", "c3"};
    const char* moteurs[] = {"m1", "m2", "m3"};
    for (int i = 0; i < 3; ++i) {
      Value* o = objet(noms[i], m);
      pose(o, "couleur", str(std::string("teinte ") + noms[i]));
      pose(o, "km", n(10 * (i + 1)));
      Value* mo = objet(moteurs[i], mm);
      pose(mo, "marque", str("x"));
      pose(o, "moteur", mo);
    }
    Value* c = classe("vue_camions", libre(), m);
    EXPECT_EQ(colonne(c, "id", o(324), nullptr, list({atom("cle_camion"), m, str("c")})),
              qel_res_ok);
    EXPECT_EQ(colonne(c, "couleur", libre(), nullptr, list({atom("couleur")})), qel_res_ok);
    EXPECT_EQ(colonne(c, "km", libre(), nullptr, list({atom("km")})), qel_res_ok);
    EXPECT_EQ(
        colonne(c, "marque", libre(), nullptr, list({list({atom("moteur"), atom("marque")})})),
        qel_res_ok);
    ouvre(c);
    return c;
  }
};

// Changed columns go to the row's object (a free one clears its slot, a path
// reaches the object of its last slot), the row is then as written, and a
// second write finds nothing to do.
TEST_F(ObjetsEcrits, ChangedColumnsAreWrittenToTheMirroredObject) {
  Value* c = camions();
  ASSERT_EQ(envoie(ligne(c, 0), "couleur", kEcrire, str("rouge")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "marque", kEcrire, str("volvo")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 1), "km", 20, libre()), qel_res_ok);
  EXPECT_EQ(lit(atom("c1"), "couleur"), "\"teinte c1\"");
  EXPECT_EQ(ecrit(c), "ecrit 1");
  EXPECT_EQ(lit(atom("c1"), "couleur"), "\"rouge\"");
  EXPECT_EQ(lit(atom("m1"), "marque"), "\"volvo\"");
  EXPECT_EQ(lit(atom("c1"), "km"), "10");
  EXPECT_EQ(lit(atom("c2"), "km"), "absent");
  EXPECT_EQ(lit(atom("c3"), "couleur"), "\"teinte c3\"");
  EXPECT_EQ(ecrit(c), "ecrit 0");
  // Read back from the objects, the bank holds what was written.
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  EXPECT_EQ(valeur(ligne(c, 0), "couleur"), "\"rouge\"");
  EXPECT_EQ(valeur(ligne(c, 0), "marque"), "\"volvo\"");
}

// A new row gets an object of the model at its creation; its columns reach
// the object at the write; a deleted row's object is destroyed by it.
TEST_F(ObjetsEcrits, NewRowsMakeObjectsAndDeletedRowsDestroyThem) {
  Value* c = camions();
  Value* p = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), p), qel_res_ok);
  EXPECT_EQ(imprime(p), "[vue_camions,0,3]");
  EXPECT_EQ(valeur(p, "id"), "c4");
  ASSERT_EQ(envoie(p, "couleur", kEcrire, str("vert")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 1)), qel_res_ok);
  EXPECT_TRUE(existe(atom("c2")));
  EXPECT_EQ(ecrit(c), "ecrit 1");
  EXPECT_EQ(lit(atom("c4"), "couleur"), "\"vert\"");
  EXPECT_EQ(statut(c, 3), "0");
  EXPECT_FALSE(existe(atom("c2")));
  EXPECT_EQ(statut(c, 1), "2");
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  Value* compte = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(0), compte), qel_res_ok);
  EXPECT_EQ(imprime(compte), "3");
}

// The third row cannot be written (its truck has no engine): nothing the
// call did stays, neither on the objects nor in the rows, the deleted row's
// object is still there; once mended the same call writes everything.
TEST_F(ObjetsEcrits, AFailingRowUndoesTheWholeWriteAndTheRetryWritesAll) {
  Value* c = camions();
  ASSERT_EQ(qel_retire_slot(atom("c3"), atom("moteur")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "couleur", kEcrire, str("rouge")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 1)), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 2), "couleur", kEcrire, str("noir")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 2), "marque", kEcrire, str("man")), qel_res_ok);
  EXPECT_EQ(ecrit(c), "code 0");
  EXPECT_EQ(lit(atom("c1"), "couleur"), "\"teinte c1\"");
  EXPECT_EQ(lit(atom("c3"), "couleur"), "\"teinte c3\"");
  EXPECT_TRUE(existe(atom("c2")));
  EXPECT_EQ(statut(c, 1), "6");
  EXPECT_EQ(valeur(ligne(c, 0), "couleur"), "\"rouge\"");
  // Mended, the retry writes every pending change.
  pose(atom("c3"), "moteur", atom("m3"));
  EXPECT_EQ(ecrit(c), "ecrit 1");
  EXPECT_EQ(lit(atom("c1"), "couleur"), "\"rouge\"");
  EXPECT_EQ(lit(atom("c3"), "couleur"), "\"noir\"");
  EXPECT_EQ(lit(atom("m3"), "marque"), "\"man\"");
  EXPECT_FALSE(existe(atom("c2")));
}

// Rolling back: values back to the last written ones, a pending deletion
// withdrawn, a row made since the last write gone with its object.
TEST_F(ObjetsEcrits, RollbackDestroysTheObjectsOfNewRows) {
  Value* c = camions();
  Value* p = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), p), qel_res_ok);
  ASSERT_TRUE(existe(atom("c4")));
  ASSERT_EQ(envoie(ligne(c, 0), "couleur", kEcrire, str("rouge")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 1)), qel_res_ok);
  ASSERT_EQ(qel_table_purge_tout(kCtxEngine), qel_res_ok);
  EXPECT_FALSE(existe(atom("c4")));
  EXPECT_EQ(valeur(ligne(c, 0), "couleur"), "\"teinte c1\"");
  EXPECT_EQ(statut(c, 1), "0");
  EXPECT_EQ(ecrit(c), "ecrit 0");
  EXPECT_TRUE(existe(atom("c2")));
}

// Undoing a write puts saved slot lists back in place of the objects' own
// without a slot write: the slot generation must move, or what the
// interpreter keeps beside clause slots would be taken as current over the
// lists released.
TEST_F(ObjetsEcrits, UndoingAWriteMovesTheSlotGeneration) {
  camions();
  ::ObjetsEcrits ecriture;
  ASSERT_EQ(ecriture.note(atom("c1")), qel_res_ok);
  const u32 avant = qel_generation_slots();
  ecriture.annule();
  EXPECT_NE(qel_generation_slots(), avant);
  EXPECT_EQ(lit(atom("c1"), "couleur"), "\"teinte c1\"");
}

class PairesEcrites : public ObjetsEcrits {
 protected:
  // Axles e1 [avant, arriere] and e2 [milieu]; rows [axle, wheel].
  Value* essieux() {
    Value* m = modele_simple("essieu");
    qel_ajoute_slot_modele(atom("roues"), m);
    pose(objet("e1", m), "roues", list({atom("avant"), atom("arriere")}));
    pose(objet("e2", m), "roues", list({atom("milieu")}));
    Value* c = classe("vue_essieux");
    EXPECT_EQ(colonne(c, "essieu", o(324), nullptr, list({atom("roues"), m})), qel_res_ok);
    EXPECT_EQ(colonne(c, "roue", o(324), nullptr), qel_res_ok);
    ouvre(c);
    return c;
  }
  std::string lignes(Value* c) {
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
    RowLocator loc;
    EXPECT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
    return imprime(loc.elements[kBanqueLignes]);
  }
};

// A new row links its wheel to its axle, a deleted one unlinks it, a row
// whose wheel changed moves the link; read back, the bank holds the rows.
TEST_F(PairesEcrites, RowsOfTwoKeyClassesLinkAndUnlinkTheirPairs) {
  Value* c = essieux();
  Value* p = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), p), qel_res_ok);
  ASSERT_EQ(envoie(p, "essieu", kEcrire, atom("e2")), qel_res_ok);
  ASSERT_EQ(envoie(p, "roue", kEcrire, atom("secours")), qel_res_ok);
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 0)), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 2), "roue", kEcrire, atom("centre")), qel_res_ok);
  EXPECT_EQ(ecrit(c), "ecrit 1");
  EXPECT_EQ(lit(atom("e1"), "roues"), "[arriere]");
  EXPECT_EQ(lit(atom("e2"), "roues"), "[centre,secours]");
  EXPECT_EQ(statut(c, 3), "0");
  EXPECT_EQ(lignes(c), "[[e1,arriere],[e2,centre],[e2,secours]]");
}

// A new row with a free key cannot be made: 11, the row stays new and the
// objects unchanged; given its key the next write makes it.
TEST_F(PairesEcrites, ANewPairWithAFreeKeyAnswers11AndStaysNew) {
  Value* c = essieux();
  Value* p = libre();
  ASSERT_EQ(qel_sql_cree_ligne(kCtxEngine, c, n(0), libre(), p), qel_res_ok);
  ASSERT_EQ(envoie(p, "essieu", kEcrire, atom("e1")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "roue", kEcrire, atom("gauche")), qel_res_ok);
  EXPECT_EQ(ecrit(c), "code 11");
  EXPECT_EQ(statut(c, 3), "1");
  EXPECT_EQ(lit(atom("e1"), "roues"), "[avant,arriere]");
  ASSERT_EQ(envoie(p, "roue", kEcrire, atom("droite")), qel_res_ok);
  EXPECT_EQ(ecrit(c), "ecrit 1");
  EXPECT_EQ(lit(atom("e1"), "roues"), "[arriere,gauche,droite]");
}

}  // namespace
