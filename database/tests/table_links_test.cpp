// Sub-table and long-value links of table-backed classes on SQLite: sub-rows
// gathered and rewritten by a bank write, long values read on demand and
// written back when they changed, rollback of a failing write; sqlite3 is the
// oracle.
#include "database/table_links.h"

#include <string>

#include "database/table_rowops.h"
#include "database/table_slots.h"
#include "database/table_sync.h"
#include "database/tests/table_support.h"
#include "kbase/models.h"

namespace {

constexpr const char* kSchema =
    "create table engins(id integer primary key, nom text unique, photo blob, notice text,"
    " site text default 'nord');"
    "create table options(engin_id integer, rang integer, code text, qte integer, site text);"
    "create table pneus(engin_id integer, taille text, site text);";
constexpr const char* kDonnees =
    "insert into engins(id, nom, photo, notice) values(1, 'grue', x'00ff10', 'levage'), (2, "
    "'pelle', null, null);"
    "insert into options(engin_id, rang, code, qte) values(1, 2, 'z', 3), (1, 0, 'x', 1), (2, 0, "
    "'y', 5);"
    "insert into pneus(engin_id, taille) values(1, 'r15'), (1, 'r16');";
constexpr const char* kOptions = "select engin_id, rang, code, qte from options order by 1, 2;";

class Liens : public TableTest {
 protected:
  // Class engin on engins with the long values photo (bytes) and notice
  // (text), the positioned sub-table options and the sub-table pneus.
  Value* engin(const char* donnees = kDonnees) {
    sqlite(db_, std::string(kSchema) + donnees);
    Value* c = classe("engin", str("engins"));
    EXPECT_EQ(colonne(c, "id", o(324), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "nom", libre(), "nom"), qel_res_ok);
    EXPECT_EQ(lien_long(c, "photo", 199), qel_res_ok);
    EXPECT_EQ(lien_long(c, "notice", 200), qel_res_ok);
    EXPECT_EQ(qel_table_declare_lien(c, atom("memo"), list({list({o(59), o(34)}), libre()})),
              qel_res_ok);
    Value* entier = keep(*predef(79));
    Value* options =
        list({list({atom("code"), libre(), libre()}), list({atom("qte"), entier, libre()})});
    EXPECT_EQ(qel_table_declare_sous_table(
                  c, atom("options"),
                  list({atom("options"), list({libre(), str("options"), atom("engin_id"),
                                               atom("rang"), options, libre()})})),
              qel_res_ok);
    EXPECT_EQ(colonne(c, "site", libre(), "site"), qel_res_ok);
    EXPECT_EQ(qel_table_declare_sous_table(
                  c, atom("pneus"),
                  list({atom("pneus"),
                        list({libre(), str("pneus"), atom("engin_id"), libre(),
                              list({list({atom("taille"), libre(), libre()})}), libre()})})),
              qel_res_ok);
    // The site is a group: the options carry their owner's.
    EXPECT_EQ(
        qel_table_declare_groupe(
            c, atom("site"), list({atom("site"), list({str("site"), o(304), libre()}), libre()})),
        qel_res_ok);
    base_ = connexion_sqlite();
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  qel_res lien_long(Value* c, const char* nom, u32 forme) {
    return qel_table_declare_lien(c, atom(nom),
                                  list({list({o(199)}), list({o(forme), str(nom), atom(nom)})}));
  }
  Value* ligne(Value* c, i32 r) { return list({c, n(0), keep(val_long(r))}); }
  // sqlite3 on the database once the message's transaction has ended.
  std::string base(const std::string& sql) {
    qel_odbc_termine(false);
    return sqlite(db_, sql);
  }
  qel_res envoie(Value* inst, const char* slot, u32 sel, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, atom(slot), sel, v);
  }
  std::string lit(Value* inst, const char* slot, u32 sel = 9) {
    Value* v = libre();
    qel_res r = envoie(inst, slot, sel, v);
    return r == qel_res_ok ? imprime(v) : "#" + std::to_string(r);
  }
  qel_res synchronise(Value* c, Value* ecrit = nullptr) {
    return qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), ecrit ? ecrit : libre());
  }
  // A byte buffer holding the bytes.
  Value* octets(const std::string& b) {
    Value* v = libre();
    remplit_tampon(v, b);
    return v;
  }
  std::string compte(const char* classe) {
    Value* v = libre();
    EXPECT_EQ(qel_table_compte_lignes(kCtxEngine, atom(classe), n(0), v), qel_res_ok);
    return imprime(v);
  }
  Value* base_ = nullptr;
};

// The live sub-rows of the row, by position where they carry one; deleted
// sub-rows are left out; a position outside 0..7999 answers 11.
TEST_F(Liens, SubTablesGatherTheLiveSubRowsOfTheRow) {
  Value* c = engin(
      "insert into engins(id, nom, photo, notice) values(1, 'grue', null, null), (2, 'pelle', "
      "null, null),"
      " (3, 'tombereau', null, null);"
      "insert into options(engin_id, rang, code, qte) values(1, 2, 'z', 3), (1, 0, 'x', 1), (2, 0, "
      "'y', 5), (3, 8000, 'w', 1);"
      "insert into pneus(engin_id, taille) values(1, 'r15'), (2, 'r16'), (1, 'r17');");
  EXPECT_EQ(lit(ligne(c, 0), "options"), "[[\"x\",1],_,[\"z\",3]]");
  EXPECT_EQ(lit(ligne(c, 0), "pneus"), "[[\"r15\"],[\"r17\"]]");
  EXPECT_EQ(lit(ligne(c, 0), "options", 10), "#0");
  EXPECT_EQ(lit(ligne(c, 2), "options"), "#11");
  // A sub-row deleted in memory is gone for a row that gathers anew.
  ASSERT_EQ(
      qel_table_supprime_ligne(kCtxEngine, list({atom("engin_pneus"), n(0), keep(val_long(1))})),
      qel_res_ok);
  EXPECT_EQ(lit(ligne(c, 1), "pneus"), "[]");
  // What was gathered is kept in the row's cell and answered from it.
  Value* avec_origine = libre();
  ASSERT_EQ(envoie(ligne(c, 0), "pneus", 52, avec_origine), qel_res_ok);
  EXPECT_EQ(imprime(avec_origine), "[[[\"r15\"],[\"r17\"]],objet_54]");
}

// A write is checked before it is kept; the bank write replaces the row's
// sub-rows in the table and in the bank, once.
TEST_F(Liens, SubTableWritesReplaceTheSubRowsAtTheBankWrite) {
  Value* c = engin();
  Value* i = ligne(c, 0);
  EXPECT_EQ(envoie(i, "options", 13, str("x")), qel_res_mauvais_type);
  EXPECT_EQ(envoie(i, "options", 13, list({list({str("a"), n(1), n(9)})})), qel_res_mauvais_type);
  EXPECT_EQ(lit(i, "options"), "[[\"x\",1],_,[\"z\",3]]");
  ASSERT_EQ(envoie(i, "options", 13, list({list({str("a"), n(4)}), list({str("b")})})), qel_res_ok);
  ASSERT_EQ(envoie(i, "pneus", 13, list({list({str("r18")})})), qel_res_ok);
  EXPECT_EQ(lit(i, "options"), "[[\"a\",4],[\"b\"]]");
  Value* ecrit = libre();
  ASSERT_EQ(synchronise(c, ecrit), qel_res_ok) << trace();
  EXPECT_EQ(imprime(ecrit), "1");
  EXPECT_EQ(base(kOptions), "1|0|a|4\n1|1|b|\n2|0|y|5\n");
  EXPECT_EQ(base("select distinct site from options where engin_id = 1;"), "nord\n");
  EXPECT_EQ(base("select * from pneus order by 1, 2;"), "1|r18|nord\n");
  EXPECT_EQ(lit(i, "options"), "[[\"a\",4],[\"b\",_]]");
  EXPECT_EQ(compte("engin_options"), "3");
  // Nothing is left to write: the table is not touched again.
  base("update options set code = 'autre' where rang = 1;");
  Value* encore = libre();
  ASSERT_EQ(synchronise(c, encore), qel_res_ok);
  EXPECT_EQ(imprime(encore), "0");
  EXPECT_EQ(base("select code from options where engin_id = 1 and rang = 1;"), "autre\n");
  // A clear deletes them all.
  ASSERT_EQ(envoie(i, "options", 20, libre()), qel_res_ok);
  EXPECT_EQ(lit(i, "options"), "#0");
  ASSERT_EQ(synchronise(c), qel_res_ok);
  EXPECT_EQ(base(kOptions), "2|0|y|5\n");
  EXPECT_EQ(lit(i, "options"), "[]");
}

// Deleting an owner deletes its sub-rows, loaded or not, in the same write.
TEST_F(Liens, DeletingAnOwnerDeletesItsSubRows) {
  Value* c = engin();
  EXPECT_EQ(compte("engin_options"), "3");
  ASSERT_EQ(qel_table_supprime_ligne(kCtxEngine, ligne(c, 0)), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(base(kOptions), "2|0|y|5\n");
  EXPECT_EQ(base("select count(*) from pneus;"), "0\n");
  EXPECT_EQ(compte("engin_options"), "1");
  EXPECT_EQ(compte("engin_pneus"), "0");
}

// A bank write whose second row fails leaves the tables as they were, and
// every row, sub-row and cell as before the call: the same write succeeds
// once the cause is mended.
TEST_F(Liens, AFailingBankWriteRestoresSubRowsAndCells) {
  Value* c = engin();
  const std::string avant = base(std::string(kOptions) + "select * from engins;");
  ASSERT_EQ(envoie(ligne(c, 0), "options", 13, list({list({str("n"), n(7)})})), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "notice", 13, str("neuve")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 1), "nom", 13, str("grue")), qel_res_ok);
  EXPECT_EQ(synchronise(c), qel_res_echec);
  EXPECT_EQ(base(std::string(kOptions) + "select * from engins;"), avant);
  EXPECT_EQ(compte("engin_options"), "3");
  EXPECT_EQ(lit(ligne(c, 0), "options"), "[[\"n\",7]]");
  EXPECT_EQ(lit(ligne(c, 0), "notice"), "\"neuve\"");
  ASSERT_EQ(envoie(ligne(c, 1), "nom", 13, str("pelleteuse")), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(base(kOptions), "1|0|n|7\n2|0|y|5\n");
  EXPECT_EQ(base("select notice from engins where id = 1;"), "neuve\n");
}

// Long values come from the table on the first read and are kept; NULL and
// a cleared value answer 0 without asking the table again.
TEST_F(Liens, LongValuesAreReadOnceAndKept) {
  Value* c = engin();
  Value* photo = libre();
  ASSERT_EQ(envoie(ligne(c, 0), "photo", 9, photo), qel_res_ok);
  EXPECT_EQ(contenu_tampon(photo), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(lit(ligne(c, 0), "notice"), "\"levage\"");
  EXPECT_EQ(lit(ligne(c, 1), "photo"), "#0");
  EXPECT_EQ(lit(ligne(c, 0), "photo", 10), "#0");
  base("update engins set notice = 'autre', photo = x'01';");
  EXPECT_EQ(lit(ligne(c, 0), "notice"), "\"levage\"");
  EXPECT_EQ(lit(ligne(c, 1), "photo"), "#0");
  ASSERT_EQ(envoie(ligne(c, 0), "notice", 20, libre()), qel_res_ok);
  EXPECT_EQ(lit(ligne(c, 0), "notice"), "#0");
  // A row that is not in its table: the read fails and is asked again.
  base("update engins set id = 9 where id = 2;");
  RowLocator loc;
  ASSERT_EQ(qel_table_localise_instance(kCtxEngine, ligne(c, 1), &loc), qel_res_ok);
  CelluleLien* cellule = nullptr;
  ASSERT_EQ(qel_table_cellule_lien(&loc, 0, loc.elements[kBanqueLiens], &cellule), qel_res_ok);
  release_value(&cellule->valeur);
  EXPECT_EQ(lit(ligne(c, 1), "photo"), "#0");
  base("update engins set id = 2 where id = 9;");
  Value* lue = libre();
  ASSERT_EQ(envoie(ligne(c, 1), "photo", 9, lue), qel_res_ok);
  EXPECT_EQ(contenu_tampon(lue), "\x01");
}

// Written long values go to the table, bytes as bytes and texts as texts,
// only when they changed; values of another kind are refused first.
TEST_F(Liens, ChangedLongValuesAreWrittenByTheBankWrite) {
  Value* c = engin();
  const std::string octets_bruts("\x00\xff'\r\n", 5);
  EXPECT_EQ(envoie(ligne(c, 1), "photo", 13, n(5)), qel_res_mauvais_type);
  EXPECT_EQ(envoie(ligne(c, 1), "notice", 13, octets("x")), qel_res_mauvais_type);
  EXPECT_EQ(lit(ligne(c, 1), "photo"), "#0");
  ASSERT_EQ(envoie(ligne(c, 1), "photo", 13, octets(octets_bruts)), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 1), "notice", 13, str("O'Brien\r\n'); DROP TABLE engins; --")),
            qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "photo", 13, str("texte")), qel_res_ok);
  Value* ecrit = libre();
  ASSERT_EQ(synchronise(c, ecrit), qel_res_ok) << trace();
  EXPECT_EQ(imprime(ecrit), "1");
  EXPECT_EQ(base("select id, hex(photo), typeof(photo), notice from engins order by id;"),
            "1|7465787465|blob|levage\n2|00FF270D0A|blob|O'Brien\r\n'); DROP TABLE engins; --\n");
  // Unchanged values are not written again.
  base("update engins set notice = 'autre' where id = 2;");
  Value* encore = libre();
  ASSERT_EQ(synchronise(c, encore), qel_res_ok);
  EXPECT_EQ(imprime(encore), "0");
  EXPECT_EQ(base("select notice from engins where id = 2;"), "autre\n");
  // A clear writes NULL.
  ASSERT_EQ(envoie(ligne(c, 1), "photo", 20, libre()), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok);
  EXPECT_EQ(base("select photo is null from engins where id = 2;"), "1\n");
}

// A bank write copies changed cache and long-value cells into the row's
// written cells; cancelling goes back to them, sub-table cells included.
TEST_F(Liens, CancellingGoesBackToTheCellsAsWritten) {
  Value* c = engin();
  Value* i = ligne(c, 0);
  ASSERT_EQ(envoie(i, "memo", 13, n(1)), qel_res_ok);
  ASSERT_EQ(envoie(i, "notice", 13, str("ecrite")), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  ASSERT_EQ(envoie(i, "memo", 13, n(2)), qel_res_ok);
  ASSERT_EQ(envoie(i, "notice", 13, str("oubliee")), qel_res_ok);
  ASSERT_EQ(envoie(i, "options", 13, list({list({str("o")})})), qel_res_ok);
  ASSERT_EQ(qel_table_purge_tout(kCtxEngine), qel_res_ok) << trace();
  EXPECT_EQ(lit(i, "memo"), "1");
  EXPECT_EQ(lit(i, "notice"), "\"ecrite\"");
  EXPECT_EQ(lit(i, "options"), "[[\"x\",1],_,[\"z\",3]]");
  Value* ecrit = libre();
  ASSERT_EQ(synchronise(c, ecrit), qel_res_ok);
  EXPECT_EQ(imprime(ecrit), "0");
  EXPECT_EQ(base("select notice from engins where id = 1;"), "ecrite\n");
}

// A long value whose row is no longer in the table is not written: the
// write fails, the table unchanged, the value still pending.
TEST_F(Liens, ALongValueUpdateThatChangesNoRowFails) {
  Value* c = engin();
  ASSERT_EQ(envoie(ligne(c, 1), "notice", 13, str("neuve")), qel_res_ok);
  base("delete from engins where id = 2;");
  Value* ecrit = libre();
  EXPECT_EQ(synchronise(c, ecrit), qel_res_echec);
  EXPECT_TRUE(est_libre(*ecrit));
  base("insert into engins(id, nom) values(2, 'pelle');");
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(base("select notice from engins where id = 2;"), "neuve\n");
}

// On an object bank the sub-table and the long value live in slots of the
// mirrored object.
TEST_F(Liens, ObjectBanksKeepSubTablesAndLongValuesInSlots) {
  Value* m = atom("modele_camion");
  ASSERT_EQ(qel_definit_modele(kCtxEngine, m, keep(*obj_atom(kObjModeleRacine)),
                               keep(*obj_atom(kObjOptionSimple))),
            qel_res_ok);
  for (const char* s : {"essieux", "plaque"})
    ASSERT_EQ(qel_ajoute_slot_modele(atom(s), m), qel_res_ok);
  ASSERT_EQ(qel_instancie_modele(kCtxEngine, atom("k1"), m, 0), qel_res_ok);
  ASSERT_EQ(qel_ecrit_slot(atom("k1"), atom("essieux"), list({list({n(2)})})), qel_res_ok);
  ASSERT_EQ(qel_ecrit_slot(atom("k1"), atom("plaque"), str("AB-1")), qel_res_ok);
  Value* c = classe("camion", libre(), m);
  ASSERT_EQ(colonne(c, "id", o(324), nullptr), qel_res_ok);
  ASSERT_EQ(lien_long(c, "plaque", 200), qel_res_ok);
  ASSERT_EQ(qel_table_declare_sous_table(
                c, atom("essieux"),
                list({atom("essieux"),
                      list({libre(), libre(), atom("camion_id"), libre(),
                            list({list({atom("charge"), libre(), libre()})}), libre()})})),
            qel_res_ok);
  ASSERT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), list({libre(), n(0)})), qel_res_ok);
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
  Value* i = ligne(c, 0);
  EXPECT_EQ(lit(i, "essieux"), "[[2]]");
  EXPECT_EQ(lit(i, "plaque"), "\"AB-1\"");
  ASSERT_EQ(envoie(i, "essieux", 13, list({list({n(3)}), list({n(4)})})), qel_res_ok);
  ASSERT_EQ(envoie(i, "plaque", 20, libre()), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  Value* essieux = nullptr;
  ASSERT_EQ(qel_get_slot(kCtxEngine, atom("k1"), atom("essieux"), &essieux), qel_res_ok);
  EXPECT_EQ(imprime(essieux), "[[3],[4]]");
  Value* plaque = nullptr;
  EXPECT_EQ(qel_get_slot(kCtxEngine, atom("k1"), atom("plaque"), &plaque), qel_res_echec);
}

}  // namespace
