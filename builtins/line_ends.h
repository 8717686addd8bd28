// Line-end conversion between the CR, LF and CR LF conventions of texts.
#pragma once
#include "engine/values/values.h"

// Line-end modes.
enum : i32 {
  kFinsAucune = -1,  // no conversion
  kFinsCr = 0,
  kFinsLf = 1,
  kFinsCrLf = 2,
};

// Counts the line ends of one convention in the first length bytes of text
// into *count: mode 0 CR bytes, mode 1 LF bytes, mode 2 CR LF pairs (a CR
// alone is not counted). 1; 0 for another mode.
qel_res qel_count_line_ends(i32 mode, const char* text, u32 length, u32* count);

// Converts the text of source (a string, or an atom's name) from one mode to
// another. Equal modes or from -1: nothing to do, 1. CR to LF and LF to CR
// change a string source in place and leave destination alone; every other
// handled pair (CR or LF to CR LF, CR LF to CR or LF) unifies a new string
// with destination, which must be free (qel_res_mauvais_type (10) when bound). An atom's name is
// never changed: an atom source always gives its converted text in
// destination. 0 for a pair it does not handle; qel_res_trop_long (9) when the result passes
// the string limit; qel_res_mauvais_type (10) for a source of another kind.
qel_res qel_convert_line_ends(Value* source, Value* destination, i32 from, i32 to);
