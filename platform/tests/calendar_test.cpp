// The calendar against Python's datetime: day numbers split and join as
// date(1899, 12, 30) + n days over the real-calendar range, and joining after
// splitting gives n back for every year of the short range.
#include "platform/calendar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// The Python program's range(61, 73110) runs from the first constant to the second, both included,
// so the table should hold 73109 - 61 + 1 = 73049 lines.
constexpr int64_t kPremierJourReel = 61;     // 1 March 1900
constexpr int64_t kDernierJourReel = 73109;  // 28 February 2100

// Runs the program with python3 -c inside single quotes, so the program must contain no single
// quote. All of standard output is read in 64 KiB pieces. A failed popen is recorded as a test
// failure and gives empty text, and pclose must report a zero exit status.
std::string python(const char* program) {
  std::string out;
  FILE* p = popen((std::string("python3 -c '") + program + "'").c_str(), "r");
  EXPECT_NE(p, nullptr);
  char buf[65536];
  size_t n = 0;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) {
    EXPECT_EQ(pclose(p), 0);
  }
  return out;
}

// Python's weekday() counts Monday as 0, so (weekday() + 1) % 7 makes Sunday 0 and Saturday 6, the
// numbering that qel_jour_semaine_numero is checked against.
TEST(Calendar, DayNumbersMatchPythonsDatetime) {
  const std::string table = python(
      "from datetime import date, timedelta\n"
      "b = date(1899, 12, 30)\n"
      "for n in range(61, 73110):\n"
      "  d = b + timedelta(days=n)\n"
      "  print(n, d.year, d.month, d.day, (d.weekday() + 1) % 7)\n");
  std::istringstream in(table);
  int64_t n = 0, lus = 0;
  i32 y = 0, m = 0, d = 0, w = 0;
  // Reading stops at the first field that fails to parse. Short or broken output therefore ends
  // the loop early, and only the count check after the loop reports it.
  while (in >> n >> y >> m >> d >> w) {
    i32 a = 0, mo = 0, j = 0;
    ASSERT_EQ(qel_annee_du_jour(n, &a, &mo, &j), qel_res_ok) << n;
    // Packing the date as y * 10000 + m * 100 + d puts it in one number that one assertion can
    // show. For example, 2024, 1, 1 becomes 20240101.
    ASSERT_EQ(a * 10000 + mo * 100 + j, y * 10000 + m * 100 + d) << n;
    ASSERT_EQ(qel_jour_semaine_numero(n), w) << n;
    int64_t retour = 0;
    ASSERT_EQ(qel_numero_jour(y, m, d, &retour), qel_res_ok);
    ASSERT_EQ(retour, n);
    ++lus;
  }
  // Guards against Python printing fewer lines than its range, in which case every assertion
  // inside the loop would pass on a partial table.
  EXPECT_EQ(lus, kDernierJourReel - kPremierJourReel + 1);
}

// Covers every year of the signed 16-bit range. Months 1, 2, 3 and 12 reach both year boundaries
// and both sides of February, whose length depends on the leap rule.
TEST(Calendar, JoinAfterSplitOverTheShortRange) {
  for (i32 y = -32768; y <= 32767; ++y) {
    for (i32 m : {1, 2, 3, 12}) {
      MoisCalendrier c{};
      ASSERT_EQ(qel_calendrier_mois(m, y, &c), qel_res_ok);
      // c.jours is the month length the calendar itself reports, so this checks that splitting and
      // joining agree with each other, not that the lengths are right.
      for (i32 d : {1, c.jours}) {
        int64_t n = 0;
        ASSERT_EQ(qel_numero_jour(y, m, d, &n), qel_res_ok);
        i32 a = 0, mo = 0, j = 0;
        ASSERT_EQ(qel_annee_du_jour(n, &a, &mo, &j), qel_res_ok) << n;
        // With negative years the packed value is negative but still unique, because m * 100 + d
        // always lies between 101 and 1231.
        ASSERT_EQ(a * 10000 + mo * 100 + j, y * 10000 + m * 100 + d) << n;
        const i32 w = qel_jour_semaine_numero(n);
        ASSERT_TRUE(w >= 0 && w <= 6) << n;
      }
    }
  }
  i32 a = 0, mo = 0, j = 0;
  int64_t n = 0;
  // The day after the last day of year 32767 is one past the short range, and INT32_MAX is far
  // beyond it. Both must be refused as out of range, not wrapped.
  ASSERT_EQ(qel_numero_jour(32767, 12, 31, &n), qel_res_ok);
  EXPECT_EQ(qel_annee_du_jour(n + 1, &a, &mo, &j), qel_res_hors_limite);
  EXPECT_EQ(qel_annee_du_jour(INT32_MAX, &a, &mo, &j), qel_res_hors_limite);
}

TEST(Calendar, EdgeDaysOfTheStoredFormat) {
  struct Cas {
    int64_t n;
    i32 y, m, d;
  };
  // 1900 and 2100 are leap years; before 1900 the calendar runs on: 1896
  // leap, 1897 to 1899 common, day 0 is 31 December 1899.
  const Cas cas[] = {{1, 1900, 1, 1},      {60, 1900, 2, 29},    {61, 1900, 3, 1},
                     {366, 1900, 12, 31},  {1462, 1904, 1, 1},   {36526, 2000, 1, 1},
                     {73109, 2100, 2, 28}, {73110, 2100, 2, 29}, {0, 1899, 12, 31},
                     {-364, 1899, 1, 1},   {-729, 1898, 1, 1},   {-1094, 1897, 1, 1},
                     {-1401, 1896, 2, 29}};
  for (const Cas& c : cas) {
    i32 a = 0, mo = 0, j = 0;
    ASSERT_EQ(qel_annee_du_jour(c.n, &a, &mo, &j), qel_res_ok);
    EXPECT_EQ(a * 10000 + mo * 100 + j, c.y * 10000 + c.m * 100 + c.d) << c.n;
    int64_t n = 0;
    EXPECT_EQ(qel_numero_jour(c.y, c.m, c.d, &n), qel_res_ok);
    EXPECT_EQ(n, c.n);
  }
  int64_t n = 0;
  // A month outside 1 to 12 is a wrong-kind error, while a day that does not exist in a valid
  // month fails plainly. Day 0 is accepted and counts one back from day 1: March 1 of 2000 is
  // 36526 + 31 + 29 = 36586, so day 0 gives 36585.
  EXPECT_EQ(qel_numero_jour(1900, 13, 1, &n), qel_res_mauvais_type);
  EXPECT_EQ(qel_numero_jour(2001, 2, 29, &n), qel_res_echec);
  EXPECT_EQ(qel_numero_jour(2000, 3, 0, &n), qel_res_ok);
  EXPECT_EQ(n, 36585);  // 29 February 2000
}

// Each part is cut toward zero, and hours are not wrapped at 24. 90061 = 25 * 3600 + 60 + 1 gives
// 25, 1, 1, packed as 250101. -3661 gives -1, -1, -1 (packed -10101). 32768 hours is beyond the
// 16-bit range. Joining gives 12 * 3600 + 34 * 60 + 56 = 45296.
TEST(Calendar, SecondsSplitByTruncation) {
  i32 h = 0, m = 0, s = 0;
  ASSERT_EQ(qel_decompose_secondes(90061, &h, &m, &s), qel_res_ok);
  EXPECT_EQ(h * 10000 + m * 100 + s, 250101);
  ASSERT_EQ(qel_decompose_secondes(-3661, &h, &m, &s), qel_res_ok);
  EXPECT_EQ(h * 10000 + m * 100 + s, -10101);
  EXPECT_EQ(qel_decompose_secondes(int64_t{32768} * 3600, &h, &m, &s), qel_res_hors_limite);
  EXPECT_EQ(qel_secondes_du_jour(12, 34, 56), 45296);
}

TEST(Calendar, TimeAndDateTexts) {
  struct Cas {
    const char* texte;
    qel_res r;
    i32 a, b, c;
  };
  // Spaces separate fields as colons do, and a missing seconds field becomes 0. Hours are not
  // capped, since 100 passes. Four fields are the wrong kind of text, a non-digit fails, and a
  // number too large for its field is out of range.
  const Cas heures[] = {{"12:34:56", qel_res_ok, 12, 34, 56},
                        {"100:00", qel_res_ok, 100, 0, 0},
                        {" 7 5 ", qel_res_ok, 7, 5, 0},
                        {"25:61:00", qel_res_echec, 0, 0, 0},
                        {"1:2:3:4", qel_res_mauvaise_sorte, 0, 0, 0},
                        {"1:x", qel_res_echec, 0, 0, 0},
                        {"99999", qel_res_hors_limite, 0, 0, 0}};
  for (const Cas& c : heures) {
    // Seeded with -1 so that a value the reader forgot to write cannot match the expected packed
    // time by chance.
    i32 h = -1, m = -1, s = -1;
    EXPECT_EQ(qel_lit_heure(c.texte, &h, &m, &s), c.r) << c.texte;
    if (c.r == qel_res_ok) {
      EXPECT_EQ(h * 10000 + m * 100 + s, c.a * 10000 + c.b * 100 + c.c);
    }
  }
  i32 h = 0, m = 0;
  // The hour-and-minute reader accepts two fields only, so a third one makes it fail.
  EXPECT_EQ(qel_lit_heure_minute("1:2:3", &h, &m), qel_res_echec);
  // Two-digit years around the year 2026.
  const Cas dates[] = {
      {"1/2/25", qel_res_ok, 1, 2, 2025},           {"1/2/40", qel_res_ok, 1, 2, 1940},
      {"1/2/0150", qel_res_echec, 0, 0, 0},         {"1/2", qel_res_echec, 0, 0, 0},
      {"1/2/3/4", qel_res_mauvaise_sorte, 0, 0, 0}, {"32/1/2000", qel_res_echec, 0, 0, 0},
      {"1/1/99999", qel_res_hors_limite, 0, 0, 0}};
  // Dates are read day first, then month, then year, and 2026 is the reference year that decides
  // the century of two-digit years. The packed form j * 1000000 + mo * 10000 + a leaves four
  // digits for the year.
  for (const Cas& c : dates) {
    i32 j = 0, mo = 0, a = 0;
    EXPECT_EQ(qel_lit_date(c.texte, 2026, &j, &mo, &a), c.r) << c.texte;
    if (c.r == qel_res_ok) {
      EXPECT_EQ(j * 1000000 + mo * 10000 + a, c.a * 1000000 + c.b * 10000 + c.c);
    }
  }
}

}  // namespace
