// LZW compression of files: built-ins 325 (compress) and 326 (expand) over a
// variable-width code stream whose dictionary is pruned as the input goes.
#pragma once
#include "engine/values/values.h"

// Module start-up: the dictionaries live for one call each, so there is
// nothing to prepare beyond checking the stream constants. 1.
qel_res qel_lzw_init();

// Built-in 325: compresses the source file (a string or atom name) into the
// destination (created anew). An empty source gives an empty destination.
// 1; qel_res_mauvais_type (10) for a name of another kind; 0 when the source is missing or both
// names are one file; qel_res_memoire (12) when the dictionary cannot grow; the file layer's
// codes otherwise. The destination is written beside and renamed into place
// only on success: a failure leaves no destination.
qel_res qel_lzw_compress(qel_mot_contexte, Value* source, Value* destination);

// Built-in 326: expands a stream of 325 into the destination. 1; qel_res_format (33) for a
// stream that is not one (a code never given or already pruned, a width past
// 32 bits, a stream ending before its END code); the other codes as 325.
qel_res qel_lzw_expand(qel_mot_contexte, Value* source, Value* destination);
