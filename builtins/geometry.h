// Plane geometry: distances from a point to a segment (built-in 1816) and to
// an axis-parallel rectangle (built-in 2008).
#pragma once
#include "engine/values/values.h"

// Built-in 1816: point [x, y]; segment [x1, y1] (a point) or [[x1, y1],
// [x2, y2]]; the distance from the point to the nearest point of the segment
// unified with distance as a real. 10 for a point or segment of another
// shape or with a coordinate that is not a number.
qel_res qel_point_segment_distance(qel_mot_contexte, Value* point, Value* segment, Value* distance);

// Built-in 2008: mode (free or the real format atom: a real; the short or
// long format atom: an integer, corners rounded with halves down), the
// point's coordinates a and b, then b0, a0, height and width: a is measured
// against [a0, a0 + width], b against [b0, b0 + height] (either order of
// ends). 0 inside or on the border. 10 for another mode or a non-number; qel_res_hors_limite (7)
// for a whole distance outside the mode's range.
qel_res qel_point_rectangle_distance(qel_mot_contexte, Value* mode, Value* a, Value* b, Value* b0,
                                     Value* a0, Value* hauteur, Value* largeur, Value* distance);
