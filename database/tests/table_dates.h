// Date columns read and written through slot messages, the same cases on
// SQLite and PostgreSQL: the table they start from, the class mapping it and
// the checks, the database's own reading of the table as the oracle.
#pragma once
#include <string>

#include "builtins/value_format.h"
#include "database/table_slots.h"
#include "database/table_sync.h"
#include "database/tests/table_support.h"

inline constexpr const char* kTableJours =
    "create table jours(id integer primary key, jour date);"
    "insert into jours values(1, '2024-03-15'), (2, '1999-12-31'), (3, NULL);";
inline constexpr const char* kJoursEcrits = "select id, jour from jours order by id;";

template <class Base>
class AvecDates : public Base {
 protected:
  Value* classe_jours() {
    Value* c = this->classe("calendrier", this->str("jours"));
    EXPECT_EQ(this->colonne(c, "id", this->o(324), "id"), qel_res_ok);
    EXPECT_EQ(this->colonne(c, "jour", this->list({this->o(kDate)}), "jour"), qel_res_ok);
    return c;
  }
  Value* ligne(Value* c, i32 r) { return this->list({c, this->n(0), this->n(r)}); }
  qel_res envoie(Value* inst, u32 sel, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, this->atom("jour"), sel, v);
  }
  std::string lit(Value* c, i32 r) {
    Value* v = this->libre();
    const qel_res res = envoie(ligne(c, r), kLire, v);
    return res == qel_res_ok ? imprime(v) : "code " + std::to_string(res);
  }
  std::string ecrit(Value* c) {
    Value* e = this->libre();
    const qel_res r = qel_table_synchronise_banque(kCtxEngine, c, this->n(0), this->libre(), e);
    return r == qel_res_ok ? imprime(e) : "code " + std::to_string(r);
  }
  // The day number of a date as the value formatter makes it.
  std::string jour(i32 j, i32 m, i32 a) {
    Value* v = this->libre();
    EXPECT_EQ(qel_format_value(kCtxEngine, this->list({this->n(j), this->n(m), this->n(a)}),
                               const_cast<Value*>(predef(kPredefConversionDate)), v),
              qel_res_ok);
    return imprime(v);
  }

  // A stored date reads as its date value; a date value and a date text
  // are written as the text "aaaa-mm-jj", which the database reads back.
  template <class F>
  void verifie_dates(Value* c, F table) {
    EXPECT_EQ(lit(c, 0), jour(15, 3, 2024));
    EXPECT_EQ(lit(c, 1), jour(31, 12, 1999));
    // Days between the two dates, as Python's datetime counts them.
    EXPECT_EQ(std::stoll(lit(c, 0)) - std::stoll(lit(c, 1)), kJoursEntre);
    EXPECT_EQ(lit(c, 2), "code 0");
    Value* v = this->libre();
    ASSERT_EQ(envoie(ligne(c, 0), kLire, v), qel_res_ok);
    ASSERT_EQ(envoie(ligne(c, 2), kEcrire, v), qel_res_ok);
    ASSERT_EQ(envoie(ligne(c, 1), kEcrire, this->str("2000-02-29")), qel_res_ok);
    EXPECT_EQ(lit(c, 1), jour(29, 2, 2000));
    EXPECT_EQ(ecrit(c), "1");
    EXPECT_EQ(table(), "1|2024-03-15\n2|2000-02-29\n3|2024-03-15\n");
    ASSERT_EQ(qel_table_interroge(kCtxEngine, c, this->n(0), this->libre()), qel_res_ok);
    EXPECT_EQ(lit(c, 2), jour(15, 3, 2024));
  }

  // A value of another kind and a text that is no date answer 10: the slot
  // keeps its date and the bank has nothing to write.
  void verifie_refus(Value* c) {
    const std::string avant = lit(c, 0);
    for (Value* mauvais : {this->atom("hier"), this->str("15/03/2024"), this->str("2024-03"),
                           this->str("2024-03-x"), this->str(""), this->list({this->n(1)})}) {
      SCOPED_TRACE(imprime(mauvais));
      EXPECT_EQ(envoie(ligne(c, 0), kEcrire, mauvais), qel_res_mauvais_type);
      EXPECT_EQ(lit(c, 0), avant);
    }
    EXPECT_EQ(envoie(ligne(c, 2), kEcrire, this->atom("hier")), qel_res_mauvais_type);
    EXPECT_EQ(lit(c, 2), "code 0");
    EXPECT_EQ(ecrit(c), "0");
  }

  static constexpr u32 kDate = 198, kLire = 9, kEcrire = 13;
  static constexpr long long kJoursEntre = 8841;
};
