// Date columns of table-backed classes on SQLite: dates read through the
// value formatter, written as text or from a date value and read back, and
// bad dates refused with the slot and the row as they were; sqlite3 is the
// oracle.
#include "database/tests/table_dates.h"

#include <string>

namespace {

class DatesSqlite : public AvecDates<TableTest> {
 protected:
  Value* jours() {
    sqlite(db_, kTableJours);
    Value* c = classe_jours();
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), connexion_sqlite()), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
};

TEST_F(DatesSqlite, DatesReadAndWrittenThroughSlotMessages) {
  Value* c = jours();
  verifie_dates(c, [&] {
    qel_odbc_end_all();
    return sqlite(db_, kJoursEcrits);
  });
}

TEST_F(DatesSqlite, ABadDateAnswersItsCodeAndChangesNothing) {
  Value* c = jours();
  const std::string avant = sqlite(db_, ".dump");
  verifie_refus(c);
  qel_odbc_end_all();
  EXPECT_EQ(sqlite(db_, ".dump"), avant);
}

}  // namespace
