// Plane geometry against shapely: Point.distance to a LineString (or a
// Point) for 1816 and to a box for 2008, with the rounding of the whole
// variant done in the oracle too.
#include "builtins/geometry.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/tests/values_fixture.h"
#include "builtins/value_format.h"
#include "engine/values/predefined.h"

namespace {

// Debian's interpreter, which carries python3-shapely.
std::string shapely(const std::string& programme) {
  // mkstemp overwrites the trailing XXXXXX of this array in place, so it must stay writable and
  // end in exactly six X characters. The same buffer then names the script for python3 and for
  // unlink.
  char chemin[] = "/tmp/qel-geometrie-XXXXXX";
  const int fd = mkstemp(chemin);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(programme.c_str(), f);
  fclose(f);
  std::string out;
  // The loop collects the script's whole standard output. pclose returning 0 means the interpreter
  // exited with status zero, so an error in the script fails the test instead of just yielding
  // fewer numbers.
  FILE* p = popen((std::string("/usr/bin/python3 ") + chemin).c_str(), "r");
  char buf[4096];
  size_t n = 0;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_TRUE(p && pclose(p) == 0);
  unlink(chemin);
  return out;
}

// Reads whitespace-separated doubles until the first token that does not parse. Each repr line
// printed by a script gives one element, and the callers compare that count with their case
// tables.
std::vector<double> nombres(const std::string& texte) {
  std::istringstream in(texte);
  std::vector<double> v;
  for (double d = 0; in >> d;) v.push_back(d);
  return v;
}

// Point (px, py) and segment ends (x1, y1) and (x2, y2).
struct Segment {
  double px, py, x1, y1, x2, y2;
};
// {13, 4, 0, 0, 10, 0} lies beyond the end (10, 0), so the distance is hypot(3, 4) = 5. {4, 4, 4,
// 4, 4, 4} is a zero-length segment through the point itself, so the distance is 0.
constexpr Segment kSegments[] = {
    {5, 3, 0, 0, 10, 0},        {13, 4, 0, 0, 10, 0},       {13, 4, 0, 0, 10, 0.0001},
    {3, 3, 0, 0, 1, 1},         {0.5, 0.5, 0, 0, 1, 1},     {2, 7, 0, 0, 0, 5},
    {-3, 2, 0, 5, 0, 0},        {1, -4, 0, 0, 0, 5},        {0.3, 0.1, 0, 0, 1, 0.3333},
    {-7, 1, 2, 2, 9, -3},       {4, 4, 4, 4, 4, 4},         {1e6, -1e6, -3e5, 2e5, 7e5, 1e5},
    {1.5, 2.5, 1.5, 2.5, 8, 9}, {100, 0, 0, 0, 10, 0.0001},
};

class Geometry : public ValuesTest {
 protected:
  Value* atom_fmt(u32 cellule) { return keep(*predef(cellule)); }
  // A point is a two-element list of reals, and a segment is a list of two such points.
  Value* point(double x, double y) { return list({real(x), real(y)}); }
};

TEST_F(Geometry, SegmentDistancesAgainstShapely) {
  std::ostringstream programme;
  // Seventeen significant digits make each coordinate written into the Python source read back as
  // the same double.
  programme.precision(17);
  programme << "from shapely.geometry import Point, LineString\n";
  for (const Segment& s : kSegments) {
    programme << "print(repr(Point(" << s.px << ", " << s.py << ").distance(";
    // When both ends coincide, the oracle measures to a Point rather than a LineString.
    if (s.x1 == s.x2 && s.y1 == s.y2) {
      programme << "Point(" << s.x1 << ", " << s.y1 << "))))\n";
    } else {
      programme << "LineString([(" << s.x1 << ", " << s.y1 << "), (" << s.x2 << ", " << s.y2
                << ")]))))\n";
    }
  }
  const std::vector<double> attendu = nombres(shapely(programme.str()));
  ASSERT_EQ(attendu.size(), std::size(kSegments));
  for (size_t i = 0; i < std::size(kSegments); ++i) {
    const Segment& s = kSegments[i];
    Value* p = point(s.px, s.py);
    Value* a = point(s.x1, s.y1);
    Value* d = free_value();
    ASSERT_EQ(qel_point_segment_distance(kCtxEngine, p, list({a, point(s.x2, s.y2)}), d),
              qel_res_ok)
        << i;
    ASSERT_EQ(d->tag, qel_tag_reel);
    // The bound is relative plus absolute, 1e-9 * (1 + d); for d = 5 that is 6e-9.
    EXPECT_NEAR(*at<double>(d->data), attendu[i], 1e-9 * (1 + attendu[i])) << i;
    // The one-point form [x1, y1] measures to that point.
    Value* d1 = free_value();
    // A bare point in the segment position is checked against std::hypot, not the oracle.
    ASSERT_EQ(qel_point_segment_distance(kCtxEngine, p, a, d1), qel_res_ok);
    EXPECT_NEAR(*at<double>(d1->data), std::hypot(s.px - s.x1, s.py - s.y1), 1e-9);
  }
}

TEST_F(Geometry, SegmentArgumentShapes) {
  Value* un = keep(kFreeValue);
  qel_unifie_entier(kCtxEngine, un, 1);
  Value* p = list({un, un});
  Value* d = free_value();
  // A one-coordinate point, a three-element segment, a string coordinate and a non-point end are
  // each refused.
  EXPECT_EQ(qel_point_segment_distance(kCtxEngine, list({un}), p, d), qel_res_mauvais_type);
  EXPECT_EQ(qel_point_segment_distance(kCtxEngine, p, list({un, un, un}), d), qel_res_mauvais_type);
  EXPECT_EQ(qel_point_segment_distance(kCtxEngine, p, list({p, list({un, str("x")})}), d),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_point_segment_distance(kCtxEngine, p, list({p, un}), d), qel_res_mauvais_type);
  // After every refusal d is still free, so the output is bound only on success.
  EXPECT_EQ(d->tag, qel_tag_libre);
}

// The fields are in the builtin's argument order: the point (a, b), the y origin b0, the x origin
// a0, then the heights along b and the widths along a. Negative sizes extend back from the origin;
// for example, {-2, 5, 0, 0, -10, -10} spans [-10, 0] on both axes, giving 5.
struct Rectangle {
  double a, b, b0, a0, hauteur, largeur;
};
constexpr Rectangle kRectangles[] = {
    {5, 5, 0, 0, 10, 10},    {0, 10, 0, 0, 10, 10},   {-4, -3, 0, 0, 10, 10},
    {11, 11, 0, 0, 10, 10},  {15, 5, 0, 0, 10, 10},   {5, -2, 0, 0, 10, 10},
    {-2, 5, 0, 0, -10, -10}, {5, -5, 0, 0, -10, -10}, {3, 20, 10, 0, -5, 4},
    {-1.5, 2.5, 1, 2, 3, 4}, {2e9, -2e9, 0, 0, 1, 1}, {-2147483648.0, 2147483647, 0, 0, 1, 1},
    {7, 9, 9.5, 6.5, 1, 1},
};

// shapely's box takes (minx, miny, maxx, maxy): x is the first coordinate
// a against [a0, a0 + largeur], y the second against [b0, b0 + hauteur].
TEST_F(Geometry, RectangleDistancesAgainstShapely) {
  std::string programme = R"(import math
from shapely.geometry import Point, box
def dist(a, b, b0, a0, h, w):
    return Point(a, b).distance(box(min(a0, a0 + w), min(b0, b0 + h), max(a0, a0 + w), max(b0, b0 + h)))
)";
  for (const Rectangle& r : kRectangles) {
    char ligne[256];
    // %.17g keeps each value exact, and six such numbers fit well within 256 bytes.
    snprintf(ligne, sizeof ligne, "print(repr(dist(%.17g, %.17g, %.17g, %.17g, %.17g, %.17g)))\n",
             r.a, r.b, r.b0, r.a0, r.hauteur, r.largeur);
    programme += ligne;
  }
  const std::vector<double> attendu = nombres(shapely(programme));
  ASSERT_EQ(attendu.size(), std::size(kRectangles));
  for (size_t i = 0; i < std::size(kRectangles); ++i) {
    const Rectangle& r = kRectangles[i];
    Value* x[] = {real(r.a), real(r.b), real(r.b0), real(r.a0), real(r.hauteur), real(r.largeur)};
    Value* d = free_value();
    ASSERT_EQ(qel_point_rectangle_distance(kCtxEngine, free_value(), x[0], x[1], x[2], x[3], x[4],
                                           x[5], d),
              qel_res_ok)
        << i;
    EXPECT_NEAR(*at<double>(d->data), attendu[i], 1e-9 * (1 + attendu[i])) << i;
    // The whole variant works on whole coordinates: only whole cases.
    if (r.a != std::floor(r.a) || r.b0 != std::floor(r.b0) || r.a0 != std::floor(r.a0)) continue;
    // ceil(d - 0.5) rounds to nearest with halves going down: 2.5 gives 2, 2.6 gives 3 and 1.414
    // gives 1.
    const double entier = std::ceil(attendu[i] - 0.5);
    Value* l = free_value();
    // {2e9, -2e9, 0, 0, 1, 1} is about 2.83e9 from the box, which is above INT32_MAX, so the long
    // mode must report out of range.
    ASSERT_EQ(qel_point_rectangle_distance(kCtxEngine, atom_fmt(kFmtLong), x[0], x[1], x[2], x[3],
                                           x[4], x[5], l),
              entier > INT32_MAX ? qel_res_hors_limite : qel_res_ok)
        << i;
    if (entier <= INT32_MAX) {
      EXPECT_EQ(l->tag, qel_tag_long);
      EXPECT_EQ(static_cast<i32>(l->data), static_cast<i32>(entier)) << i;
    }
    Value* s = free_value();
    // The short mode's limit is INT16_MAX (32767). Only its status is checked here; its values are
    // checked in the next test.
    ASSERT_EQ(qel_point_rectangle_distance(kCtxEngine, atom_fmt(kFmtCourt), x[0], x[1], x[2], x[3],
                                           x[4], x[5], s),
              entier > INT16_MAX ? qel_res_hors_limite : qel_res_ok)
        << i;
  }
}

TEST_F(Geometry, RectangleModesAndCorners) {
  // 3 below and 4 left of a corner: 5; one beyond on both axes: sqrt 2,
  // which rounds to 1; real mode keeps 1.4142...
  const struct {
    u32 mode;
    double a, b;
    double attendu;
  } cas[] = {{kFmtCourt, -4, -3, 5},
             {kFmtCourt, 11, 11, 1},
             {kFmtReel, 11, 11, std::sqrt(2.0)},
             {kFmtCourt, 5, 10, 0},
             {kFmtReel, 0, 0, 0}};
  for (const auto& c : cas) {
    Value* d = free_value();
    ASSERT_EQ(qel_point_rectangle_distance(kCtxEngine, atom_fmt(c.mode), real(c.a), real(c.b),
                                           real(0), real(0), real(10), real(10), d),
              qel_res_ok);
    double v = 0;
    // qel_valeur_en_reel reads either result tag as a double, so one tolerance check covers both
    // modes.
    ASSERT_EQ(qel_valeur_en_reel(d, &v), qel_res_ok);
    // The short mode yields qel_tag_entier, unlike the long mode's qel_tag_long above.
    EXPECT_EQ(d->tag, c.mode == kFmtCourt ? qel_tag_entier : qel_tag_reel);
    EXPECT_NEAR(v, c.attendu, 1e-12);
  }
  Value* d = free_value();
  // An unknown atom, a string coordinate, and a real in the mode position are each refused as the
  // wrong type.
  EXPECT_EQ(qel_point_rectangle_distance(kCtxEngine, atom("autre"), real(0), real(0), real(0),
                                         real(0), real(1), real(1), d),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_point_rectangle_distance(kCtxEngine, free_value(), str("x"), real(0), real(0),
                                         real(0), real(1), real(1), d),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_point_rectangle_distance(kCtxEngine, real(1), real(0), real(0), real(0), real(0),
                                         real(1), real(1), d),
            qel_res_mauvais_type);
}

}  // namespace
