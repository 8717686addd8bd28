// Looking into a saved bank file without loading it: built-in 2042 counts
// its 128-byte blocks by owner and repairs a broken free list and wrong
// last-block words of chains.
#pragma once
#include "engine/values/values.h"

// Owners of a block in the analysis.
enum ProprietaireBloc : u8 {
  kBlocAutre = 0,
  kBlocLibre = 1,
  kBlocCodes = 2,
  kBlocModeles = 3,
  kBlocLong = 4,
  kBlocObjet = 5
};

// The counts of an analysis.
struct AnalyseBlocs {
  i32 codes;
  i32 modeles;
  i32 objets;
  i32 libres;
  i32 autres;
  u32 version;
};

// Analyses (and repairs) the bank file at path. 1 and the counts (all 0
// below version 4); the file layer's code when it cannot be opened for
// reading and writing (also a file another handle of this process keeps
// open for lazy reads, which is never written under it); qel_res_format (33) for a damaged
// header or section table.
qel_res qel_analyse_fichier_blocs(const char* path, AnalyseBlocs* out);

// 2042: (file name, out atom-code blocks, out model-section blocks, out
// object blocks, out free blocks, out other blocks, out version): the counts
// as long integers, the version a short integer. 10 for a name that is not
// a string.
qel_res qel_analyse_blocs(qel_mot_contexte, Value* name, Value* codes, Value* modeles,
                          Value* objets, Value* libres, Value* autres, Value* version);

// Copies the bank file source into destination with the same version, chain
// by chain, leaving free and unreachable blocks behind. The destination is
// written whole into a temporary file and then replaces any file of that
// name in one step. 1; 0 for a destination that is the source itself or a
// source below version 4 (which has no chains to compact); qel_res_format (33) for a model
// section without its tag; the file layer's code.
qel_res qel_copie_compacte(const char* source, const char* destination);
// 1938: (source file name, destination file name); qel_res_mauvais_type (10) for names that are
// not strings.
qel_res qel_copie_fichier_compile(qel_mot_contexte, Value* source, Value* destination);
