// Table-backed classes: bank and instance resolution, the key search, the row
// query built-ins, free names, column types, bank flags, the row cache with its
// generation, and the registry of open banks.
#include <string>

#include "database/tests/table_support.h"
#include "engine/values/lists.h"
#include "kbase/models.h"
#include "system/engine_init.h"

namespace {

// Fixture over TableTest. piece() builds the three-row class that most tests share. inst() spells
// an instance as the list [class, bank, row]. registre() prints the open-bank registry, so tests
// can compare it as text.
class Rows : public TableTest {
 protected:
  // Class piece on table parts(name, qty, id) whose key is the third
  // column, bank 0 opened on SQLite and filled with three rows.
  Value* piece() {
    // The rows go in with ids 7, 8 and 9, in that order, so rows 0, 1 and 2 hold keys 7, 8 and 9.
    // The tests below rely on this pairing: key [8] is found at row 1, and row 0 answers keys [7].
    sqlite(db_,
           "create table parts(name text, qty integer, id integer);"
           "insert into parts values('vis', 10, 7), ('ecrou', 20, 8), ('joint', 30, 9);");
    Value* c = classe("piece", str("parts"));
    // Each column is declared as local name, type atom and SQL column name. Declaration order
    // fixes the cell index within a row: nom is 0, qte is 1 and id is 2.
    EXPECT_EQ(colonne(c, "nom", o(304), "name"), qel_res_ok);
    EXPECT_EQ(colonne(c, "qte", keep(*predef(79)), "qty"), qel_res_ok);
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    // Opening only ties bank 0 to the connection. The rows are fetched by the query on the next
    // line.
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), connexion_sqlite()), qel_res_ok);
    // Free conditions fetch every row of the table. On failure, trace() adds the captured output
    // to the message.
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  // The row part is either a row number or a list of key values. The locator tells these two forms
  // apart.
  Value* inst(Value* c, i32 banque, Value* ligne) { return list({c, n(banque), ligne}); }
  // Reads the registry atom and prints it, for example "[['A'],['A','B']]".
  static std::string registre() { return imprime(obj_atom(kObjListeTables)); }
};

TEST_F(Rows, ResolvingBanksAndInstances) {
  Value* c = piece();
  RowLocator loc;
  // Each case pairs a row spelling with the state the locator must report. Number 2 is inside the
  // three rows, while 3 and -1 fall outside. Key [8] matches id 8, and key [6] matches no row.
  const struct {
    Value* ligne;
    i32 etat;
  } cas[] = {{n(2), kEtatNumero},
             {n(3), kEtatSansLigne},
             {n(-1), kEtatSansLigne},
             {list({n(8)}), kEtatCleTrouvee},
             {list({n(6)}), kEtatCleAbsente}};
  for (const auto& k : cas) {
    SCOPED_TRACE(imprime(k.ligne));
    // Every case, even one with no row, answers qel_res_ok. The outcome is carried in loc.etat,
    // not in the result code.
    ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, k.ligne), &loc), qel_res_ok);
    EXPECT_EQ(loc.etat, k.etat);
  }
  // The key is the third column: the search found the row holding 8.
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, list({n(8)})), &loc), qel_res_ok);
  // Row 1 is ('ecrou', 20, 8).
  EXPECT_EQ(loc.ligne, 1);
  EXPECT_EQ(qel_table_localise_banque(c, n(-1), &loc), qel_res_hors_index);
  EXPECT_EQ(qel_table_localise_banque(c, n(8000), &loc), qel_res_hors_index);
  // An in-range bank that was never opened is still located, and it reports itself closed.
  ASSERT_EQ(qel_table_localise_banque(c, n(7), &loc), qel_res_ok);
  EXPECT_EQ(loc.fermee, 1);
  // Locating bank 7 grew the bank table to 8 slots, indices 0 through 7, even though only bank 0
  // is open.
  EXPECT_EQ(qel_table_longueur(&d(c)->banques), 8u);
  // A closed bank: a key instance is not found without looking.
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 5, list({n(8)})), &loc), qel_res_ok);
  // Bank 5 has no rows, so key [8] is reported absent rather than failing.
  EXPECT_EQ(loc.etat, kEtatCleAbsente);
  // The two-element list has no row part, so it is refused by type.
  EXPECT_EQ(qel_table_localise_instance(kCtxEngine, list({c, n(0)}), &loc), qel_res_mauvais_type);
  // The atom names no table-backed class.
  EXPECT_EQ(qel_table_localise_banque(atom("pas_table"), n(0), &loc), qel_res_mauvais_type);
}

TEST_F(Rows, KeySearchOnAnEnumeratedKeyUsesThePosition) {
  // The stored keys are positions in the enumeration, not the enumerated atoms themselves.
  sqlite(db_, "create table t(k integer); insert into t values(0), (1);");
  Value* c = classe("enum", str("t"));
  ASSERT_EQ(colonne(c, "k", o(324), "k"), qel_res_ok);
  // The values slot is cleared first, so that copy_into_free receives a free destination.
  d(c)->colonnes[0].valeurs = kFreeValue;
  // The enumeration [a, b] puts a at position 0 and b at position 1.
  ASSERT_EQ(copy_into_free(list({atom("a"), atom("b")}), &d(c)->colonnes[0].valeurs), qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), connexion_sqlite()), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  RowLocator loc;
  // Key b becomes position 1, which matches the row with k = 1, that is row 1.
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, list({atom("b")})), &loc),
            qel_res_ok);
  EXPECT_EQ(loc.etat, kEtatCleTrouvee);
  EXPECT_EQ(loc.ligne, 1);
  // Unlike a numeric key that is simply absent, an atom outside the enumeration makes the search
  // itself fail.
  EXPECT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, list({atom("z")})), &loc),
            qel_res_echec);
}

TEST_F(Rows, CountsInstancesKeysAndSelectionsSkipDeletedRows) {
  Value* c = piece();
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, n(1)), &loc), qel_res_ok);
  // Row 1 is marked deleted through the locator that found it. Every count, list and key lookup
  // below must then pass over it.
  ASSERT_EQ(qel_table_change_etat_ligne(&loc, kLigneEffacee, kEtatPositionne), qel_res_ok);
  Value* compte = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(0), compte), qel_res_ok);
  // The three rows minus deleted row 1 give 2.
  EXPECT_EQ(imprime(compte), "2");
  Value* liste = libre();
  ASSERT_EQ(qel_table_liste_instances_banque(kCtxEngine, c, 0, liste), qel_res_ok);
  // The surviving rows keep their original numbers 0 and 2. They are not renumbered to 0 and 1.
  EXPECT_EQ(imprime(liste), "[[piece,0,0],[piece,0,2]]");
  // Row numbers in the list are integers of the long tag.
  EXPECT_EQ(qel_table_element(qel_table_element(liste, 0), 2)->tag, static_cast<u32>(qel_tag_long));
  // Through the knowledge base's instance list of a table-backed class.
  Value* kb = libre();
  ASSERT_EQ(qel_instances_banque(kCtxEngine, c, 0, kb), qel_res_ok);
  EXPECT_EQ(imprime(kb), "[[piece,0,0],[piece,0,2]]");

  Value* par_cle = libre();
  // Row 2 is ('joint', 30, 9), so its key form is [9].
  ASSERT_EQ(qel_table_instance_par_cle(kCtxEngine, inst(c, 0, n(2)), par_cle), qel_res_ok);
  EXPECT_EQ(imprime(par_cle), "[piece,0,[9]]");
  // A deleted row has no key to answer.
  EXPECT_EQ(qel_table_instance_par_cle(kCtxEngine, inst(c, 0, n(1)), libre()), qel_res_echec);
  Value* par_ligne = libre();
  // With the arguments the other way round, a key instance is turned into its row instance: [9]
  // gives row 2.
  ASSERT_EQ(qel_table_instance_par_cle(kCtxEngine, par_ligne, inst(c, 0, list({n(9)}))),
            qel_res_ok);
  EXPECT_EQ(imprime(par_ligne), "[piece,0,2]");
  // Key 8 belongs to deleted row 1, so it is not found.
  EXPECT_EQ(qel_table_instance_par_cle(kCtxEngine, libre(), inst(c, 0, list({n(8)}))),
            qel_res_echec);
  // A row named by its keys answers the keys it was named by.
  Value* meme = libre();
  ASSERT_EQ(qel_table_instance_par_cle(kCtxEngine, inst(c, 0, list({n(9)})), meme), qel_res_ok);
  EXPECT_EQ(imprime(meme), "[piece,0,[9]]");

  Value* sel = libre();
  // An open bank answers the selection it was opened with.
  EXPECT_EQ(qel_table_selection_banque(kCtxEngine, c, n(0), sel), qel_res_ok);
  EXPECT_EQ(imprime(sel), "base");
  EXPECT_EQ(qel_table_selection_instance(kCtxEngine, inst(c, 0, n(0)), libre()), qel_res_ok);
  // Bank 3 was never opened, so it has no selection. Listing and counting it still succeed, giving
  // [] and 0.
  EXPECT_EQ(qel_table_selection_banque(kCtxEngine, c, n(3), libre()), qel_res_echec);
  Value* vide = libre();
  ASSERT_EQ(qel_table_liste_instances_banque(kCtxEngine, c, 3, vide), qel_res_ok);
  EXPECT_EQ(imprime(vide), "[]");
  Value* zero = libre();
  ASSERT_EQ(qel_table_compte_lignes(kCtxEngine, c, n(3), zero), qel_res_ok);
  EXPECT_EQ(imprime(zero), "0");

  u32 etat = 0;
  // The state written by qel_table_change_etat_ligne is read back through the instance. Deleted
  // row 1 reports 3, and untouched row 2 reports 1.
  EXPECT_EQ(qel_table_etat_ligne_instance(kCtxEngine, inst(c, 0, n(1)), &etat), qel_res_ok);
  EXPECT_EQ(etat, 3u);
  EXPECT_EQ(qel_table_etat_ligne_instance(kCtxEngine, inst(c, 0, n(2)), &etat), qel_res_ok);
  EXPECT_EQ(etat, 1u);
  EXPECT_EQ(qel_table_est_instance(kCtxEngine, inst(c, 0, n(2))), qel_res_ok);
  EXPECT_EQ(qel_table_est_instance(kCtxEngine, list({c, n(0)})), qel_res_echec);
  EXPECT_EQ(qel_table_est_instance(kCtxEngine, c), qel_res_echec);
  EXPECT_EQ(qel_table_est_instance(kCtxEngine, inst(atom("autre"), 0, n(0))), qel_res_echec);
}

TEST_F(Rows, InstanceStatesInBothDirections) {
  Value* c = piece();
  const std::string par_cle = imprime(obj_atom(325)), ligne = imprime(obj_atom(326));
  Value *cl = libre(), *b = libre(), *k = libre(), *e = libre();
  // A key instance answers its class, its keys and the key state without any search. [42] matches
  // no row, yet it still succeeds.
  ASSERT_EQ(qel_table_etat_instance(kCtxEngine, cl, b, k, e, inst(c, 0, list({n(42)}))),
            qel_res_ok);
  EXPECT_EQ(imprime(e), par_cle);
  EXPECT_EQ(imprime(k), "[42]");
  EXPECT_EQ(imprime(cl), "piece");
  Value* k2 = libre();
  Value* e2 = libre();
  // A row instance answers the keys read from its row, [7] for row 0. Its state is the same as for
  // a key instance.
  ASSERT_EQ(qel_table_etat_instance(kCtxEngine, libre(), libre(), k2, e2, inst(c, 0, n(0))),
            qel_res_ok);
  EXPECT_EQ(imprime(k2), "[7]");
  EXPECT_EQ(imprime(e2), par_cle);
  Value* e3 = libre();
  // Row 9 lies past the three rows. It gets a different state atom instead of a failure.
  ASSERT_EQ(qel_table_etat_instance(kCtxEngine, libre(), libre(), libre(), e3, inst(c, 0, n(9))),
            qel_res_ok);
  EXPECT_EQ(imprime(e3), imprime(obj_atom(164)));
  // Free instance: by key without looking, by row after a search.
  Value* i1 = libre();
  // In the building direction, the key state makes a key instance from [5] without looking, even
  // though no row holds 5.
  ASSERT_EQ(qel_table_etat_instance(kCtxEngine, c, n(0), list({n(5)}), o(325), i1), qel_res_ok);
  EXPECT_EQ(imprime(i1), "[piece,0,[5]]");
  Value* i2 = libre();
  ASSERT_EQ(qel_table_etat_instance(kCtxEngine, c, n(0), list({n(8)}), o(326), i2), qel_res_ok);
  EXPECT_EQ(imprime(i2), "[piece,0,1]");
  EXPECT_EQ(qel_table_etat_instance(kCtxEngine, c, n(0), list({n(5)}), o(326), libre()),
            qel_res_echec);
  EXPECT_EQ(qel_table_etat_instance(kCtxEngine, c, n(0), list({n(5)}), n(1), libre()), qel_res_ok);
  EXPECT_EQ(qel_table_etat_instance(kCtxEngine, c, n(0), list({n(5)}), o(164), libre()),
            qel_res_mauvais_type);
  EXPECT_NE(par_cle, ligne);
}

TEST_F(Rows, FreeNamesSkipInstances) {
  Value* modele = atom("moteur");
  ASSERT_EQ(qel_definit_modele(kCtxEngine, modele, keep(*obj_atom(kObjModeleRacine)),
                               keep(*obj_atom(kObjOptionSimple))),
            qel_res_ok);
  Value* nom1 = libre();
  // No object named m1 exists yet, so counting starts at 1.
  ASSERT_EQ(qel_table_nom_libre(kCtxEngine, str("m"), nom1, n(0)), qel_res_ok);
  EXPECT_EQ(imprime(nom1), "m1");
  // Once m1 and m2 are taken by instances, the next free name skips past them.
  for (const char* x : {"m1", "m2"})
    ASSERT_EQ(qel_instancie_modele(kCtxEngine, atom(x), modele, 0), qel_res_ok);
  Value* nom3 = libre();
  ASSERT_EQ(qel_table_nom_libre(kCtxEngine, str("m"), nom3, n(0)), qel_res_ok);
  EXPECT_EQ(imprime(nom3), "m3");
}

TEST_F(Rows, ColumnTypesAndBankFlags) {
  Value* c = piece();
  Value *t = libre(), *v = libre();
  // With type and values both free, the column answers its declared type. The values stay free
  // because none were ever set.
  ASSERT_EQ(qel_table_type_colonne(kCtxEngine, c, t, atom("nom"), v), qel_res_ok);
  EXPECT_EQ(imprime(t), imprime(obj_atom(48)));
  EXPECT_EQ(imprime(v), "_");
  // An unknown type atom is refused before anything changes.
  EXPECT_EQ(qel_table_type_colonne(kCtxEngine, c, atom("inconnu"), atom("nom"), list({atom("x")})),
            qel_res_mauvais_type);
  EXPECT_TRUE(est_libre(d(c)->colonnes[0].valeurs));
  ASSERT_EQ(qel_table_type_colonne(kCtxEngine, c, o(46), atom("nom"), list({atom("x")})),
            qel_res_ok);
  Value *t2 = libre(), *v2 = libre();
  ASSERT_EQ(qel_table_type_colonne(kCtxEngine, c, t2, atom("nom"), v2), qel_res_ok);
  EXPECT_EQ(imprime(t2), imprime(obj_atom(46)));
  EXPECT_EQ(imprime(v2), "[x]");
  // An unknown column and a non-list value set are both refused by type.
  EXPECT_EQ(qel_table_type_colonne(kCtxEngine, c, libre(), atom("rien"), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_table_type_colonne(kCtxEngine, c, libre(), atom("nom"), n(1)),
            qel_res_mauvais_type);

  Value* f = libre();
  // A free selector reads the flags. A fresh bank has 0.
  ASSERT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), libre(), f), qel_res_ok);
  EXPECT_EQ(imprime(f), "0");
  // Removing 3 from 0 succeeds and leaves 0.
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelRetirer), n(3)), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_banque(c, n(0), &loc), qel_res_ok);
  *loc.elements[kBanqueDrapeaux] = val_long(0x0F);
  // Removing mask 0 keeps 15.
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelRetirer), n(0)), qel_res_ok);
  EXPECT_EQ(loc.elements[kBanqueDrapeaux]->data, 0x0Fu);
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelRetirer), n(5)), qel_res_ok);
  Value* f2 = libre();
  ASSERT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelLire), f2), qel_res_ok);
  EXPECT_EQ(imprime(f2), "10");
  // The mask must be an integer. Writing a free value is refused.
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelRetirer), str("x")),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelEcrire), libre()),
            qel_res_mauvais_type);
  // Removing with a free mask clears the flags slot itself to free.
  EXPECT_EQ(qel_table_drapeaux_banque(kCtxEngine, c, n(0), o(kObjSelRetirer), libre()), qel_res_ok);
  EXPECT_TRUE(est_libre(*loc.elements[kBanqueDrapeaux]));
  // This built-in ignores all its arguments, null included, and answers ok.
  EXPECT_EQ(qel_table_rien(kCtxEngine, nullptr, nullptr, nullptr, nullptr), qel_res_ok);
}

TEST_F(Rows, CachedCellsFollowTheGeneration) {
  Value* c = piece();
  ASSERT_EQ(qel_table_declare_lien(c, atom("l"), list({o(64), libre()})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, n(0)), &loc), qel_res_ok);
  CelluleLien* cellule = nullptr;
  // This fetches the cell of link 0 for row 0.
  ASSERT_EQ(qel_table_cellule_lien(&loc, 0, loc.elements[kBanqueLiens], &cellule), qel_res_ok);
  // The status is the current generation plus kCelluleLue, which marks the cell as read in this
  // generation.
  cellule->statut = qel_table_generation() + kCelluleLue;
  ASSERT_EQ(qel_unifie_entier(kCtxEngine, &cellule->valeur, 5), qel_res_ok);
  // A negative link index is refused, with no cell returned.
  EXPECT_EQ(qel_table_cellule_lien(&loc, -1, loc.elements[kBanqueLiens], &cellule),
            qel_res_mauvaise_sorte);
  Value* slot = nullptr;
  // Cell index 1 is qte, which holds 10 for row 0.
  ASSERT_EQ(qel_table_valeur_colonne(&loc, 1, loc.elements[kBanqueLignes], &slot), qel_res_ok);
  const u32 g = qel_table_generation();
  // Writing the value already there, 10, leaves the generation unchanged. Writing 11 changes the
  // cell and moves the generation to g + 1.
  EXPECT_EQ(qel_table_ecrit_valeur(kCtxEngine, n(10), slot), qel_res_ok);
  EXPECT_EQ(qel_table_generation(), g);
  EXPECT_EQ(qel_table_ecrit_valeur(kCtxEngine, n(11), slot), qel_res_ok);
  EXPECT_EQ(qel_table_generation(), g + 1);
  // Writing a free value clears the cell and bumps the generation to g + 2. Clearing an already
  // free cell bumps nothing.
  EXPECT_EQ(qel_table_ecrit_valeur(kCtxEngine, libre(), slot), qel_res_ok);
  EXPECT_TRUE(est_libre(*slot));
  EXPECT_EQ(qel_table_generation(), g + 2);
  EXPECT_EQ(qel_table_ecrit_valeur(kCtxEngine, libre(), slot), qel_res_ok);
  EXPECT_EQ(qel_table_generation(), g + 2);
  // A query bumps the generation too: links cached before are stale.
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  EXPECT_GT(qel_table_generation(), g + 2);
  Value* manque = nullptr;
  RowLocator hors;
  // Bank 4 was never opened. It is located, but it has no rows, so reading column 0 of it is
  // refused.
  ASSERT_EQ(qel_table_localise_banque(c, n(4), &hors), qel_res_ok);
  EXPECT_EQ(qel_table_valeur_colonne(&hors, 0, hors.elements[kBanqueLignes], &manque),
            qel_res_mauvaise_sorte);
}

TEST_F(Rows, AForcedWrapLeavesNoStaleCell) {
  Value* c = piece();
  ASSERT_EQ(qel_table_declare_lien(c, atom("l"), list({o(64), libre()})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok);
  // A bank opened and never queried must be reached by the wrap as well.
  Value* autre = classe("autre_classe", str("parts"));
  ASSERT_EQ(qel_table_declare_lien(autre, atom("l"), list({o(64), libre()})), qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, autre, n(3), keep(*obj_atom(kObjOui))), qel_res_ok);
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, n(0)), &loc), qel_res_ok);
  CelluleLien* lue = nullptr;
  ASSERT_EQ(qel_table_cellule_lien(&loc, 0, loc.elements[kBanqueLiens], &lue), qel_res_ok);
  lue->statut = 1 + kCelluleLue;
  ASSERT_EQ(qel_unifie_entier(kCtxEngine, &lue->valeur, 5), qel_res_ok);
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, inst(c, 0, n(1)), &loc), qel_res_ok);
  CelluleLien* cachee = nullptr;
  ASSERT_EQ(qel_table_cellule_lien(&loc, 0, loc.elements[kBanqueLiens], &cachee), qel_res_ok);
  cachee->statut = 1 + kCelluleCachee;
  *at<u32>(addr(&qel_queue_dico()->mot_1)) = kGenerationLimite - 1;
  ASSERT_EQ(qel_table_nouvelle_generation(), qel_res_ok);
  EXPECT_EQ(qel_table_generation(), 1u);
  // After the wrap, the read cell and the cached cell both have status 0, and the value the read
  // cell held is freed.
  EXPECT_EQ(lue->statut, 0u);
  EXPECT_TRUE(est_libre(lue->valeur));
  EXPECT_EQ(cachee->statut, 0u);
}

TEST_F(Rows, BlocksOfAClassWithoutLinksHaveNoCells) {
  Value* c = classe("sans_liens");
  Value* slot = libre();
  // The block is created in the slot as a long value. A class that declares no links gets a header
  // counting 0 cells.
  ASSERT_EQ(qel_table_cree_bloc_liens(d(c), slot), qel_res_ok);
  ASSERT_EQ(slot->tag, static_cast<u32>(qel_tag_long));
  EXPECT_EQ(at<RowCacheHeader>(slot->data)->cellules, 0u);
  Value* l = libre();
  ASSERT_EQ(qel_liste_1(kCtxEngine, l, slot), qel_res_ok);
  *slot = kFreeValue;
  EXPECT_EQ(qel_table_libere_blocs_liens(l), qel_res_ok);
  EXPECT_TRUE(est_libre(*l));
}

TEST_F(Rows, RegistryKeepsBankThenRegistrationOrder) {
  Value* a = classe("A");
  Value* b = classe("B");
  ASSERT_EQ(qel_table_enregistre_banque(a, n(1)), qel_res_ok);
  ASSERT_EQ(qel_table_enregistre_banque(b, n(1)), qel_res_ok);
  ASSERT_EQ(qel_table_enregistre_banque(a, n(0)), qel_res_ok);
  // Registering A on bank 1 a second time adds nothing. Bank 0 holds [A], and bank 1 holds [A, B]
  // in registration order.
  ASSERT_EQ(qel_table_enregistre_banque(a, n(1)), qel_res_ok);
  EXPECT_EQ(registre(), "[['A'],['A','B']]");
  // The string is static so that the lambda can note calls without capturing anything.
  static std::string ordre;
  ordre.clear();
  auto note = [](const Value* c, i32 banque) -> qel_res {
    ordre += imprime(c) + "/" + std::to_string(banque) + " ";
    return qel_res_ok;
  };
  ASSERT_EQ(qel_table_parcourt_registre(note), qel_res_ok);
  // The walk goes bank by bank from 0 upward, and within a bank it goes in registration order.
  EXPECT_EQ(ordre, "'A'/0 'A'/1 'B'/1 ");
  // Forgetting A/1 removes only that entry. Forgetting A/0 leaves an empty list for bank 0 rather
  // than dropping it.
  ASSERT_EQ(qel_table_oublie_banque(a, n(1)), qel_res_ok);
  EXPECT_EQ(registre(), "[['A'],['B']]");
  ASSERT_EQ(qel_table_oublie_banque(a, n(0)), qel_res_ok);
  EXPECT_EQ(registre(), "[[],['B']]");
  // A bank registered above free elements: the walk passes over them.
  ASSERT_EQ(qel_table_enregistre_banque(a, n(4)), qel_res_ok);
  ordre.clear();
  ASSERT_EQ(qel_table_parcourt_registre(note), qel_res_ok);
  EXPECT_EQ(ordre, "'B'/1 'A'/4 ");
  // The bank must be an integer.
  EXPECT_EQ(qel_table_enregistre_banque(a, str("x")), qel_res_mauvais_type);
}

TEST_F(Rows, OpeningFindsTheFirstClosedBankAndCarriesOnToSubTables) {
  Value* c = classe("ouvre", str("t"));
  ASSERT_EQ(qel_table_declare_sous_table(
                c, atom("s"),
                list({libre(), list({libre(), str("st"), str("k"), libre(),
                                     list({list({atom("v"), libre(), libre()})}), libre()})})),
            qel_res_ok);
  Value* sel = keep(*obj_atom(kObjOui));
  for (i32 b : {0, 2}) ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(b), sel), qel_res_ok);
  Value* libre1 = libre();
  // With banks 0 and 2 open, a free bank binds the first closed index, 1. The next free bank binds
  // 3.
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, libre1, sel), qel_res_ok);
  EXPECT_EQ(imprime(libre1), "1");
  Value* libre3 = libre();
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, libre3, sel), qel_res_ok);
  EXPECT_EQ(imprime(libre3), "3");
  Value* copie = libre();
  // Opening bank 3 of c was carried on to the sub-table. A free selection therefore reads back the
  // selection that bank 3 received.
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, atom("ouvre_s"), n(3), copie), qel_res_ok);
  EXPECT_EQ(imprime(copie), imprime(sel));
  // Bank 9 was never opened, so a free selection has nothing to read back.
  EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(9), libre()), qel_res_echec);
  // Querying a closed bank changes nothing and still registers the class.
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(9), libre()), qel_res_ok);
  EXPECT_NE(registre().find("ouvre"), std::string::npos);
}

}  // namespace
