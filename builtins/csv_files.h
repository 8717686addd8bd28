// Comma-separated import (built-in 306) and tab-separated export for a PC or
// a Mac (built-in 341).
#pragma once
#include "engine/values/values.h"

// Built-in 306 (file, header, records): reads a comma-separated file (CR LF
// read as LF). Its first line gives the header values; every later line one
// record of as many values. A field is a quoted string ("" for a quote;
// commas and line ends kept), or an unquoted text: a whole number (base
// detected: 010 octal, 0x1A hexadecimal) as a short integer, or a long one
// past 16 bits; a text whose last '.' or '/' is a '.' and that reads wholly
// as a number as a real; any other text as a string; an empty field free.
// A line with fewer fields leaves the rest of its record free; fields past
// the header's count are dropped. A record with a failing field (a quoted
// field with text after its closing quote, or longer than a string) is
// dropped, the file read on from the next line, and the call answers that
// record's code. '#' opens a comment before a field that the next '#'
// closes. 0 for a name that is not a string or a file that cannot be read;
// the unification's code for header and records.
qel_res qel_lit_fichier_delimite(qel_mot_contexte, Value* file, Value* header, Value* records);

// Built-in 341 (file, mode, records): writes each record (a list) as one
// line of tab-separated texts: free empty, numbers by the default format,
// decimals by "N--.- 0-", strings, atom names, message designators; bytes
// below 32 as spaces. The PC mode atom ends lines with CR LF; the Mac mode
// atom with CR, and translates sixteen accented letters to the Mac set
// (any other byte above 127 is kept and traced). The file is written beside
// the target and renamed over it only when every record was written, so a
// failure leaves the old file as it was. 0 for a name, mode or records of
// another kind, a value kind without a text, or a file that cannot be
// written; qel_res_mauvais_type (10) for a record that is not a list.
qel_res qel_ecrit_fichier_pc_mac(qel_mot_contexte, Value* file, Value* mode, Value* records);
