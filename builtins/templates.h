// Templates: the template language's parser (built-in 2160 checks a
// template) and its expansion with variables and loop rows into a file or a
// list of lines (built-in 2159).
#pragma once
#include <string>
#include <vector>

#include "engine/values/values.h"

// A parsed template. A sequence alternates text pieces and loops, starting
// and ending with a text piece (textes.size() == boucles.size() + 1); an
// element part's sequence carries the element's name ("" when unnamed).
struct GabaritBoucle;
struct GabaritSequence {
  std::string nom;
  std::vector<std::string> textes;
  std::vector<GabaritBoucle> boucles;
};
struct GabaritBoucle {
  std::string nom;
  std::string prefixe;
  std::vector<GabaritSequence> elements;
  std::string suffixe;
};
struct Gabarit {
  GabaritSequence racine;
  // Structure errors, each the text of message 10/1313 with its line.
  std::vector<std::string> erreurs;
};

// Module start-up: interns the mode and marker atoms and registers 2159 and
// 2160. 1 or the first failing code.
qel_res qel_template_register();

// Parses the template file named by nom (a string or atom) into *out. Each
// structure error (unknown or misplaced tag, a loop or element part left
// open at the end of the file, a name of 100 characters or more) is kept in
// out->erreurs and printed on the current output channel. 1 (also with
// errors); qel_res_mauvais_type (10) for a name of another kind; 0 when the file cannot be read.
qel_res qel_template_parse(const Value* nom, Gabarit* out);

// Built-in 2160: (template file name, status, messages): status unified with
// the valid atom (message 1577) or the error atom (1578), messages with the
// list of error texts.
qel_res qel_template_check(qel_mot_contexte, Value* nom, Value* statut, Value* messages);

// Built-in 2159: (mode, template file name, output, variables). Mode the
// atom of message 2067 (output names a file, created anew: lines end with
// CR LF, text after the last line end is written as it stands) or of 2161
// (output is a list that each line is appended to as a string). Variables
// are entries [variable marker (2163), name, value] and [loop marker (1449),
// loop name, rows]. 1; 0 for a template with structure errors (nothing is
// written); qel_res_mauvais_type (10) for a bad mode, output or entry (reported);
// qel_res_mauvaise_sorte (11) for a value whose substitutions nest too deeply (reported);
// qel_res_trop_long (9) for a line of more than 32000 bytes in list mode; the file layer's codes. A
// failure leaves no output file.
qel_res qel_template_expand(qel_mot_contexte, Value* mode, Value* nom, Value* sortie,
                            Value* variables);
