// Table-backed classes: built-in 2396 and the eight declarations, their
// descriptor contents, capacities and the all-or-nothing rule.
#include <cstring>
#include <vector>

#include "database/tests/table_support.h"

namespace {

using Declarations = TableTest;

// Declaring a class table-backed takes hooks, another free argument, names and a base class. Both
// malformed calls leave no descriptor and no kFlagTable.
TEST_F(Declarations, MakingAClassTableBackedOnceAndOnlyWhenEverythingIsValid) {
  Value* c = atom("voiture");
  Value* mauvais_crochets = list({str("x"), libre()});
  EXPECT_EQ(qel_table_declare_classe(kCtxEngine, c, mauvais_crochets, libre(), libre(), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(d(c), nullptr);
  Value* mauvais_noms = list({str("t")});
  EXPECT_EQ(qel_table_declare_classe(kCtxEngine, c, libre(), libre(), mauvais_noms, libre()),
            qel_res_mauvais_type);
  u32 flags = 0;
  qel_drapeaux_objet(c, &flags);
  EXPECT_FALSE(flags & kFlagTable);

  // The first hook element is a list of four SQL atoms. Each is stored in its own hook slot: the
  // third becomes kCrochetSqlInsertion. The free second element stays free, and the third fills
  // the destruction hook.
  Value* sql = list({atom("q"), atom("u"), atom("i"), atom("s")});
  Value* crochets = list({sql, libre(), atom("detruit")});
  ASSERT_EQ(qel_table_declare_classe(kCtxEngine, c, crochets, libre(),
                                     list({str("cars"), atom("auto")}), atom("base")),
            qel_res_ok);
  TableDescriptor* t = d(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(nom(t->crochets[kCrochetSqlInsertion]), "i");
  EXPECT_TRUE(est_libre(t->crochets[kCrochetObjetsCharge]));
  EXPECT_EQ(nom(t->crochets[kCrochetDestruction]), "detruit");
  // The table name is kept as the text "cars". A fresh descriptor has no sub-table and no
  // reference column (-1).
  EXPECT_EQ(nom(t->table), "\"cars\"");
  EXPECT_EQ(nom(t->modele_objet), "auto");
  EXPECT_EQ(nom(t->classe_base), "base");
  EXPECT_EQ(t->sans_sous_table, 1);
  EXPECT_EQ(t->colonne_reference, -1);
  Value* membres = nullptr;
  // The declared class is entered among the members of the base model.
  ASSERT_EQ(qel_get_slot(kCtxEngine, obj_atom(kObjModeleBase), obj_atom(kObjMembres), &membres),
            qel_res_ok);
  EXPECT_NE(imprime(membres).find("voiture"), std::string::npos);
  // A second time answers 10 and changes nothing.
  EXPECT_EQ(qel_table_declare_classe(kCtxEngine, c, libre(), libre(), libre(), libre()),
            qel_res_mauvais_type);
  EXPECT_EQ(d(c), t);
  EXPECT_EQ(nom(t->table), "\"cars\"");
}

// One column case: the attributes in the order they are applied, the expected answer, then the SQL
// kind, key flag, role and sequence flag expected in the record.
struct CasColonne {
  const char* titre;
  std::vector<u32> attributs;  // object-atom cells, or kPredef79 for the predefined atom
  qel_res attendu;
  i32 sorte, cle, role, sequence;
};
// 0xFFFF is not used as a cell here. It tells the loop to pass predef(79) instead of an object
// atom.
constexpr u32 kPredef79 = 0xFFFF;

// Each case declares one column on a fresh class, so the counts start at zero. The key count must
// equal the key flag, and the reference or matching column index is 0 only for that role,
// otherwise -1.
TEST_F(Declarations, ColumnAttributesApplyInOrder) {
  const CasColonne cas[] = {
      {"key then real", {324, 303}, qel_res_ok, kSqlReel, 1, 0, 0},
      {"text", {304}, qel_res_ok, kSqlTexte, 0, 0, 0},
      {"predefined integer", {kPredef79}, qel_res_ok, kSqlEntier, 0, 0, 0},
      {"key kind", {31}, qel_res_ok, kSqlCle, 0, 0, 0},
      {"sequence fed", {30}, qel_res_ok, kSqlTexte, 0, 0, 1},
      {"inherited", {49}, qel_res_ok, kSqlTexte, 0, kRoleHerite, 0},
      {"referencing", {50}, qel_res_ok, kSqlTexte, 0, kRoleReference, 0},
      {"matching", {51}, qel_res_ok, kSqlTexte, 0, kRoleCorrespondance, 0},
      {"date", {198}, qel_res_ok, kSqlDate, 0, 0, 0},
      {"long", {199}, qel_res_ok, kSqlLong, 0, 0, 0},
      {"unknown attribute", {33}, qel_res_mauvais_type, 0, 0, 0, 0},
  };
  for (const CasColonne& k : cas) {
    SCOPED_TRACE(k.titre);
    Value* c = classe(("c_" + std::string(k.titre)).c_str());
    std::vector<Value*> attrs;
    for (u32 a : k.attributs) attrs.push_back(a == kPredef79 ? keep(*predef(79)) : o(a));
    EXPECT_EQ(colonne(c, "x", list(attrs), "X"), k.attendu);
    // A refused attribute adds no column to the class.
    if (k.attendu != qel_res_ok) {
      EXPECT_EQ(d(c)->nb_colonnes, 0);
      continue;
    }
    const ColumnRecord& r = d(c)->colonnes[0];
    EXPECT_EQ(r.sorte_sql, k.sorte);
    EXPECT_EQ(r.cle, k.cle);
    EXPECT_EQ(d(c)->nb_cles, k.cle);
    EXPECT_EQ(r.role, k.role);
    EXPECT_EQ(d(c)->sequence_auto, k.sequence);
    EXPECT_EQ(d(c)->colonne_reference, k.role == kRoleReference ? 0 : -1);
    EXPECT_EQ(d(c)->colonne_correspondance, k.role == kRoleCorrespondance ? 0 : -1);
  }
}

TEST_F(Declarations, ColumnPartsMasksAndRefusedShapesLeaveTheClassAsBefore) {
  Value* c = classe("piece");
  // The five parts are: mask 5, default "def", attribute, SQL part (name, "NULL", free, sequence),
  // and object part (slot, model, prefix). The sequence and the prefix go to the descriptor, not
  // the column.
  Value* desc =
      list({n(5), str("def"), o(304), list({str("NAME"), str("NULL"), libre(), str("seq_piece")}),
            list({atom("nom"), atom("modele"), str("P")})});
  ASSERT_EQ(qel_table_declare_colonne(c, atom("nom"), desc), qel_res_ok);
  const ColumnRecord& r = d(c)->colonnes[0];
  EXPECT_EQ(nom(r.nom_sql), "\"NAME\"");
  EXPECT_EQ(nom(r.defaut), "\"def\"");
  EXPECT_EQ(nom(d(c)->sequence), "\"seq_piece\"");
  EXPECT_EQ(nom(d(c)->prefixe), "\"P\"");
  EXPECT_EQ(nom(r.modele_objet), "modele");
  EXPECT_EQ(d(c)->masque, 5u);
  const struct {
    const char* titre;
    Value* desc;
    qel_res attendu;
  } refus[] = {
      {"four elements", list({libre(), libre(), libre(), libre()}), qel_res_mauvais_type},
      {"SQL part of 3",
       list({libre(), libre(), libre(), list({str("a"), libre(), libre()}), libre()}),
       qel_res_mauvais_type},
      {"object part of 4",
       list({libre(), libre(), libre(), libre(), list({libre(), libre(), libre(), libre()})}),
       qel_res_mauvais_type},
      {"attribute not an atom", list({libre(), libre(), list({n(1)}), libre(), libre()}),
       qel_res_mauvais_type},
  };
  // Each refused shape is tried on a fresh class and leaves it with no column.
  for (const auto& k : refus) {
    SCOPED_TRACE(k.titre);
    Value* autre = classe(("refus_" + std::string(k.titre)).c_str());
    EXPECT_EQ(qel_table_declare_colonne(autre, atom("x"), k.desc), k.attendu);
    EXPECT_EQ(d(autre)->nb_colonnes, k.attendu == qel_res_ok ? 1 : 0);
  }
  Value* m = classe("masque");
  // A mask of 40000 is out of range. Neither a column nor the mask is kept.
  Value grand = val_long(40000);
  EXPECT_EQ(qel_table_declare_colonne(m, atom("x"),
                                      list({keep(grand), libre(), libre(), libre(), libre()})),
            qel_res_hors_limite);
  EXPECT_EQ(d(m)->nb_colonnes, 0);
  EXPECT_EQ(d(m)->masque, 0u);
}

// A class holds 100 columns, 100 links and 5 groups. One more answers qel_res_memoire and leaves
// each count as it was.
TEST_F(Declarations, CapacitiesAnswer12AndWriteNothing) {
  Value* c = classe("large");
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(colonne(c, ("c" + std::to_string(i)).c_str(), libre(), "C"), qel_res_ok);
  EXPECT_EQ(colonne(c, "c100", libre(), "C"), qel_res_memoire);
  EXPECT_EQ(d(c)->nb_colonnes, 100);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(
        qel_table_declare_lien(c, atom(("l" + std::to_string(i)).c_str()), list({o(64), libre()})),
        qel_res_ok);
  EXPECT_EQ(qel_table_declare_lien(c, atom("l100"), list({o(64), libre()})), qel_res_memoire);
  EXPECT_EQ(d(c)->nb_liens, 100);
  // A group is (column slot, SQL part, slot). The same description is reused under five names.
  Value* g = list({atom("col"), list({str("G"), o(303), libre()}), atom("slot")});
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(qel_table_declare_groupe(c, atom(("g" + std::to_string(i)).c_str()), g), qel_res_ok);
  EXPECT_EQ(qel_table_declare_groupe(c, atom("g5"), g), qel_res_memoire);
  EXPECT_EQ(d(c)->nb_groupes, 5);
}

TEST_F(Declarations, LinkKindsAndStoredFlags) {
  Value* c = classe("lieur");
  ASSERT_EQ(colonne(c, "id", o(324), "ID"), qel_res_ok);
  // Attribute combinations map to a link kind and a stored flag. A double link is stored with a
  // one-element target but not with two elements. The long link's target gives the BLOB column.
  const struct {
    const char* nom;
    std::vector<u32> attrs;
    Value* cible;
    i32 sorte, stocke;
  } cas[] = {
      {"simple", {64}, libre(), kLienSimple, 0},
      {"valeur", {59, 33}, libre(), kLienValeur, 1},
      {"double", {34, 35}, list({atom("autre")}), kLienDouble, 1},
      {"double_non_stocke", {35}, list({atom("autre"), atom("rien")}), kLienDouble, 0},
      {"dual", {33, 39}, libre(), kLienDual, 0},
      {"long", {199}, list({o(200), str("BLOB"), atom("slot")}), kLienLong, 1},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.nom);
    std::vector<Value*> attrs;
    for (u32 a : k.attrs) attrs.push_back(o(a));
    ASSERT_EQ(qel_table_declare_lien(c, atom(k.nom), list({list(attrs), k.cible})), qel_res_ok);
    const LinkRecord& l = d(c)->liens[d(c)->nb_liens - 1];
    EXPECT_EQ(l.sorte, k.sorte);
    EXPECT_EQ(l.stocke, k.stocke);
    // index_cache equals the link's position in the descriptor.
    EXPECT_EQ(l.index_cache, d(c)->nb_liens - 1);
  }
  EXPECT_EQ(d(c)->liens[5].forme_longue, 1);
  EXPECT_EQ(nom(d(c)->liens[5].colonne_longue), "\"BLOB\"");
  // The stored one-element double link depends on the single key column.
  EXPECT_EQ(nom(d(c)->colonnes[0].declencheurs), "[[" + nom(*obj_atom(37)) + ",double]]");
}

// Without a key column, a double link has nothing to depend on and is refused.
TEST_F(Declarations, DependentColumnsThatDoNotExistAnswer10AndChangeNothing) {
  Value* sans_cle = classe("sans_cle");
  EXPECT_EQ(qel_table_declare_lien(sans_cle, atom("d"),
                                   list({list({o(34), o(35)}), list({atom("autre")})})),
            qel_res_mauvais_type);
  EXPECT_EQ(d(sans_cle)->nb_liens, 0);
  Value* autre = classe("autre_cote");
  ASSERT_EQ(colonne(autre, "k", libre(), "K"), qel_res_ok);
  // sans_cle still lacks a key, so this link is refused too. The other class's column gets no
  // trigger entry.
  EXPECT_EQ(
      qel_table_declare_lien(sans_cle, atom("r"), list({list({o(34), o(38)}), list({autre})})),
      qel_res_mauvais_type);
  EXPECT_EQ(d(sans_cle)->nb_liens, 0);
  EXPECT_TRUE(est_libre(d(autre)->colonnes[0].declencheurs));
}

// The double link is (column, reverse slot, other class). liens() prints name:kind, so the two
// ends get kinds 2 and 3.
TEST_F(Declarations, DoubleLinksPutBothTriggerEntriesOnTheColumn) {
  Value* x1 = classe("commande");
  Value* x2 = classe("client");
  ASSERT_EQ(colonne(x1, "client_id", libre(), "CLIENT"), qel_res_ok);
  ASSERT_EQ(qel_table_declare_lien_double(x1, atom("acheteur"),
                                          list({atom("client_id"), atom("commandes"), x2})),
            qel_res_ok);
  EXPECT_EQ(liens(x1), "acheteur:2");
  EXPECT_EQ(liens(x2), "commandes:3");
  const std::string e = nom(*obj_atom(37));
  // The column gets two trigger entries: one for its own link, and one naming the other class with
  // its reverse slot.
  EXPECT_EQ(nom(d(x1)->colonnes[0].declencheurs),
            "[[" + e + ",acheteur],[" + e + ",[client,commandes]]]");
  const std::string avant = nom(d(x1)->colonnes[0].declencheurs);
  // A double link whose second half fails leaves both classes as before.
  EXPECT_EQ(qel_table_declare_lien_double(x1, atom("autre"),
                                          list({atom("client_id"), atom("x"), atom("pas_table")})),
            qel_res_mauvais_type);
  // Here the first half fails, because the column does not exist. Neither class gains a link.
  Value* x4 = classe("client2");
  EXPECT_EQ(qel_table_declare_lien_double(x1, atom("mauvais"),
                                          list({atom("sans_colonne"), atom("y"), x4})),
            qel_res_mauvais_type);
  EXPECT_EQ(d(x1)->nb_liens, 1);
  EXPECT_EQ(d(x4)->nb_liens, 0);
  EXPECT_EQ(nom(d(x1)->colonnes[0].declencheurs), avant);
}

// A many-to-many link through the join table montage on k1 and k2 makes six links: two on the join
// table and two on each side. The main link's target lists every part.
TEST_F(Declarations, ManyToManyMakesSixLinksNamedAfterTheirSides) {
  Value* c = classe("piece");
  Value* t = classe("montage");
  Value* c2 = classe("outil");
  ASSERT_EQ(colonne(t, "k1", libre(), "K1"), qel_res_ok);
  ASSERT_EQ(colonne(t, "k2", libre(), "K2"), qel_res_ok);
  ASSERT_EQ(qel_table_declare_lien_dual(c, atom("outils"),
                                        list({atom("k1"), t, atom("k2"), atom("pieces"), c2})),
            qel_res_ok);
  EXPECT_EQ(liens(t), "outils_piece:2,pieces_outil:2");
  EXPECT_EQ(liens(c2), "pieces_dual_outil:3,pieces:4");
  EXPECT_EQ(liens(c), "outils_dual_piece:3,outils:4");
  EXPECT_EQ(nom(d(c)->liens[1].cible),
            "[k1,pieces_outil,pieces_dual_outil,montage,outils_dual_piece,outils_piece,k2,"
            "pieces,outil]");
}

// A sub-table description is (free, table, parent key column, rank column, value columns, free).
// It makes a class named after the owner and the slot, which inherits the owner's object model.
TEST_F(Declarations, SubTablesMakeAClassWithKeysValueColumnsAndCarriedGroups) {
  Value* c = classe("vehicule", str("vehicules"), atom("modele_v"));
  Value* colonnes = list({list({atom("code"), libre(), list({atom("a"), atom("b")})})});
  Value* y = list({libre(), str("options"), str("vehicule_id"), str("rang"), colonnes, libre()});
  ASSERT_EQ(qel_table_declare_sous_table(c, atom("options"), list({atom("slot_opt"), y})),
            qel_res_ok);
  ASSERT_EQ(qel_table_declare_sous_table(
                c, atom("pneus"),
                list({atom("slot_pn"),
                      list({libre(), str("pneus"), str("vehicule_id"), libre(),
                            list({list({atom("taille"), libre(), libre()})}), libre()})})),
            qel_res_ok);
  EXPECT_EQ(d(c)->sans_sous_table, 0);
  Value* sous = atom("vehicule_options");
  ASSERT_NE(d(sous), nullptr);
  EXPECT_EQ(nom(d(sous)->table), "\"options\"");
  EXPECT_EQ(nom(d(sous)->modele_objet), "modele_v");
  // With a rank column the sub-table has two keys. The value column with choices [a,b] gets type 3
  // and keeps the choices.
  ASSERT_EQ(d(sous)->nb_colonnes, 3);
  EXPECT_EQ(d(sous)->nb_cles, 2);
  EXPECT_EQ(d(sous)->colonnes[0].sorte_sql, kSqlCle);
  EXPECT_EQ(d(sous)->colonnes[0].masque, 1);
  EXPECT_EQ(d(sous)->colonnes[2].type, 3);
  EXPECT_EQ(nom(d(sous)->colonnes[2].valeurs), "[a,b]");
  const SubTableRecord* s = at<SubTableRecord>(d(c)->liens[0].sous_table);
  EXPECT_EQ(s->forme, 0);
  EXPECT_EQ(s->deuxieme_cle, 1);
  // pneus has no rank column, so its second key flag is 0.
  EXPECT_EQ(at<SubTableRecord>(d(c)->liens[1].sous_table)->deuxieme_cle, 0);
  // A group reaches both sub-table classes, as a column and as a group.
  ASSERT_EQ(qel_table_declare_groupe(
                c, atom("atelier"),
                list({atom("atelier_id"), list({str("AT"), o(303), libre()}), atom("slot_at")})),
            qel_res_ok);
  // The group column is appended last in each sub-table class, after its own columns.
  for (const char* nom_sous : {"vehicule_options", "vehicule_pneus"}) {
    SCOPED_TRACE(nom_sous);
    TableDescriptor* t = d(atom(nom_sous));
    EXPECT_EQ(t->nb_groupes, 1);
    EXPECT_EQ(nom(t->colonnes[t->nb_colonnes - 1].nom), "atelier_id");
    EXPECT_EQ(t->colonnes[t->nb_colonnes - 1].sorte_sql, kSqlReel);
  }
}

TEST_F(Declarations, AFailingSubTableLeavesNoClassBehind) {
  Value* c = classe("moteur");
  const std::string long_nom(250, 'n');
  Value* y = list(
      {libre(), str("t"), str("k"), libre(), list({list({atom("v"), libre(), libre()})}), libre()});
  // A 250-character slot name makes a class name that is too long, so the call answers
  // qel_res_trop_long. The owner gains no link and still has no sub-table.
  EXPECT_EQ(qel_table_declare_sous_table(c, atom(long_nom.c_str()), list({libre(), y})),
            qel_res_trop_long);
  EXPECT_EQ(d(c)->nb_liens, 0);
  EXPECT_EQ(d(c)->sans_sous_table, 1);
  // A value column of the wrong shape, after the class and its key were made.
  Value* mauvais = list({libre(), str("t"), str("k"), libre(), list({list({atom("v")})}), libre()});
  EXPECT_EQ(qel_table_declare_sous_table(c, atom("mauvais"), list({libre(), mauvais})),
            qel_res_mauvais_type);
  // The class made before the failure is removed and is not listed among the base model's members.
  EXPECT_EQ(d(atom("moteur_mauvais")), nullptr);
  EXPECT_EQ(d(c)->nb_liens, 0);
  Value* membres = nullptr;
  qel_get_slot(kCtxEngine, obj_atom(kObjModeleBase), obj_atom(kObjMembres), &membres);
  EXPECT_EQ(imprime(membres).find("moteur_mauvais"), std::string::npos);
}

// An added attribute is looked up by atom among the columns, then among the links. An unknown
// name, or a text instead of an atom, is refused.
TEST_F(Declarations, TriggerEntriesGoToColumnsThenLinks) {
  Value* c = classe("declenche");
  ASSERT_EQ(colonne(c, "a", libre(), "A"), qel_res_ok);
  ASSERT_EQ(qel_table_declare_lien(c, atom("l"), list({o(64), libre()})), qel_res_ok);
  EXPECT_EQ(qel_table_ajoute_attribut(c, atom("a"), n(1)), qel_res_ok);
  EXPECT_EQ(qel_table_ajoute_attribut(c, atom("l"), n(2)), qel_res_ok);
  EXPECT_EQ(qel_table_ajoute_attribut(c, atom("rien"), n(3)), qel_res_mauvais_type);
  EXPECT_EQ(qel_table_ajoute_attribut(c, str("a"), n(3)), qel_res_mauvais_type);
  EXPECT_EQ(nom(d(c)->colonnes[0].declencheurs), "[1]");
  EXPECT_EQ(nom(d(c)->liens[0].declencheurs), "[2]");
}

// qel_attache_methode takes the same five-part descriptor as qel_table_declare_colonne and adds
// one key column to the class.
TEST_F(Declarations, BuiltIn109HandsDeclarationsToTheClass) {
  Value* c = classe("par_109");
  Value* desc = list({libre(), libre(), o(324), list({str("ID"), libre()}), libre()});
  EXPECT_EQ(qel_attache_methode(kCtxEngine, c, atom("id"), o(59), desc), qel_res_ok);
  EXPECT_EQ(d(c)->nb_colonnes, 1);
  EXPECT_EQ(d(c)->nb_cles, 1);
}

}  // namespace
