// The well-formedness check and the two streaming passes.
#pragma once
#include <cstdint>
#include <string>

#include "libs/xml/lormix.h"

// True when the file parses without error (no substitution, no network).
bool isFileWellFormed(const std::string& app_path);
// Writes a translated copy of input to output: a result code.
uint32_t parse_and_translate(const char* input, const char* output);
// Writes a copy of input with the records applied to output, or in place of
// input when output is null: a result code.
uint32_t parse_and_modify(const char* input, int count, const LORMIX_ModificationRecord* records,
                          const char* output);
