// Plane geometry: point-to-segment and point-to-rectangle distances.
#include "builtins/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "builtins/value_format.h"
#include "engine/text/convert.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

struct Point {
  double x;
  double y;
};

// The element i of a plain list of n elements (through a variable's entry
// it refers to), or nullptr.
const Value* element(const Value* liste, u32 n, u32 i) {
  if (liste->tag != qel_tag_liste || list_block(*liste)->count != n) return nullptr;
  Value* v = cell(list_block(*liste)->cells[i]);
  Value* valeur = v;
  return deref_value(v, &valeur) == qel_res_ok ? valeur : v;
}

qel_res lit_point(const Value* v, Point* p) {
  const Value* x = element(v, 2, 0);
  const Value* y = element(v, 2, 1);
  if (!x || !y) return qel_res_mauvais_type;
  qel_res r = qel_valeur_en_reel(x, &p->x);
  return r == qel_res_ok ? qel_valeur_en_reel(y, &p->y) : r;
}

// One clamped projection for every segment: beyond its ends the nearest
// point is the end itself. (Measuring an oblique segment against its whole
// line, and by differences of squares, gave distances to points past the
// ends that were too small and cancelled to noise near the line.)
double distance_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double carre = dx * dx + dy * dy;
  double t = 0;
  if (carre > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / carre, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Distance from v to [debut, debut + longueur], whichever way the interval
// runs (a negative size gives the same interval as its opposite).
double ecart(double v, double debut, double longueur) {
  const double bas = std::min(debut, debut + longueur);
  const double haut = std::max(debut, debut + longueur);
  if (v < bas) return bas - v;
  return v > haut ? v - haut : 0.0;
}

bool est_atome(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && v->data == predef(cellule)->data;
}

// The whole distance: sides exact, corners rounded with halves going down.
qel_res unifie_entier(qel_mot_contexte ctx, double da, double db, bool court, Value* distance) {
  const double d = da > 0 && db > 0 ? std::ceil(std::hypot(da, db) - 0.5) : da + db;
  const double max = court ? INT16_MAX : std::numeric_limits<i32>::max();
  if (d > max) return qel_res_hors_limite;
  const i32 n = static_cast<i32>(d);
  return court ? qel_unifie_entier(ctx, distance, n) : qel_unifie_long(ctx, distance, n);
}

}  // namespace

qel_res qel_point_segment_distance(qel_mot_contexte ctx, Value* point, Value* segment,
                                   Value* distance) {
  Point p{};
  qel_res r = lit_point(point, &p);
  const Value* premier = element(segment, 2, 0);
  if (r != qel_res_ok || !premier) return qel_res_mauvais_type;
  Point a{};
  Point b{};
  if (premier->tag != qel_tag_liste) {
    r = lit_point(segment, &a);
    b = a;
  } else {
    r = lit_point(premier, &a);
    if (r == qel_res_ok) r = lit_point(element(segment, 2, 1), &b);
  }
  if (r != qel_res_ok) return r;
  return qel_unifie_reel(ctx, distance, distance_segment(p, a, b));
}

// The integer variant reads whole numbers, as long integers, and then works
// in doubles: the sums and squares of 32-bit values do not overflow there.
qel_res qel_point_rectangle_distance(qel_mot_contexte ctx, Value* mode, Value* a, Value* b,
                                     Value* b0, Value* a0, Value* hauteur, Value* largeur,
                                     Value* distance) {
  const bool reel = mode->tag == qel_tag_libre || est_atome(mode, kFmtReel);
  const bool court = est_atome(mode, kFmtCourt);
  if (!reel && !court && !est_atome(mode, kFmtLong)) return qel_res_mauvais_type;
  const Value* args[] = {a, b, b0, a0, hauteur, largeur};
  double x[std::size(args)] = {};
  for (size_t i = 0; i < std::size(args); ++i) {
    i32 n = 0;
    qel_res r = reel ? qel_valeur_en_reel(args[i], &x[i])
                     : qel_valeur_en_long(args[i], &n, qel_arrondi_proche);
    if (r != qel_res_ok) return r;
    if (!reel) x[i] = n;
  }
  const double da = ecart(x[0], x[3], x[5]);
  const double db = ecart(x[1], x[2], x[4]);
  if (reel) return qel_unifie_reel(ctx, distance, std::hypot(da, db));
  return unifie_entier(ctx, da, db, court, distance);
}
