// Shared set-up of the table-backed class tests: declarations built from
// object atoms, descriptors read back, and banks filled on SQLite.
#pragma once
#include <algorithm>
#include <string>

#include "database/table_backend.h"
#include "database/table_banks.h"
#include "database/table_cache.h"
#include "database/table_declare.h"
#include "database/table_records.h"
#include "database/table_rows.h"
#include "database/tests/odbc_support.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

// The DBMS name of a test connection, from its data source: the tests play
// the ODBC layer's part.
inline qel_res nom_sgbd_essai(qel_mot_contexte, const Value* connexion, std::string* nom) {
  Value* s = nullptr;
  if (qel_get_slot(kCtxEngine, connexion, qel_odbc_atome(kOdbcSource), &s) != qel_res_ok ||
      qel_arg(s)->tag != qel_tag_chaine)
    return qel_res_echec;
  const std::string source = string_text(*qel_arg(s));
  *nom = source.find("SQLite") != std::string::npos ? "SQLite" : "PostgreSQL";
  return qel_res_ok;
}

// The bytes into v, a new byte buffer.
inline void remplit_tampon(Value* v, const std::string& b) {
  ASSERT_EQ(qel_cree_tampon_fichier(v, static_cast<u32>(b.size())), qel_res_ok);
  ByteBufferView vue{};
  ASSERT_EQ(qel_acces_tampon_fichier(v, &vue), qel_res_ok);
  std::copy(b.begin(), b.end(), vue.data);
}

// The bytes of a byte buffer; "#" for another value.
inline std::string contenu_tampon(const Value* v) {
  ByteBufferView vue{};
  if (qel_acces_tampon_fichier(qel_arg(const_cast<Value*>(v)), &vue) != qel_res_ok) return "#";
  return std::string(reinterpret_cast<const char*>(vue.data), vue.size);
}

class TableTest : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    qel_sql_installe_nom_sgbd(nom_sgbd_essai);
  }
  void TearDown() override {
    qel_sql_installe_nom_sgbd(qel_odbc_nom_sgbd);
    OdbcTest::TearDown();
  }
  Value* o(u32 cellule) { return keep(*obj_atom(cellule)); }
  Value* libre() { return free_value(); }
  Value* n(i32 v) { return keep(val_entier(v)); }
  // Makes the class table-backed with the table and object model given.
  Value* classe(const char* nom, Value* table = nullptr, Value* modele = nullptr) {
    Value* c = atom(nom);
    Value* noms = list({table ? table : libre(), modele ? modele : libre()});
    EXPECT_EQ(qel_table_declare_classe(kCtxEngine, c, libre(), libre(), noms, libre()), qel_res_ok);
    return c;
  }
  // A column [mask, default, attributes, [SQL name, null], object part].
  qel_res colonne(Value* c, const char* nom, Value* attrs, const char* sql,
                  Value* objet = nullptr) {
    Value* partie = sql ? list({str(sql), libre()}) : libre();
    return qel_table_declare_colonne(
        c, atom(nom), list({libre(), libre(), attrs, partie, objet ? objet : libre()}));
  }
  static TableDescriptor* d(Value* c) { return qel_table_descripteur(c); }
  static std::string nom(const Value& v) { return imprime(&v); }
  // The printed names of the class's links, in order.
  static std::string liens(Value* c) {
    std::string s;
    for (i32 i = 0; i < d(c)->nb_liens; ++i)
      s += (i ? "," : "") + nom(d(c)->liens[i].nom) + ":" + std::to_string(d(c)->liens[i].sorte);
    return s;
  }
  Value* connexion_sqlite() { return connexion("base", source()); }
  // A model of the root model with the simple option.
  Value* modele_simple(const char* nom) {
    Value* m = atom(nom);
    EXPECT_EQ(qel_definit_modele(kCtxEngine, m, keep(*obj_atom(kObjModeleRacine)),
                                 keep(*obj_atom(kObjOptionSimple))),
              qel_res_ok);
    return m;
  }
};
