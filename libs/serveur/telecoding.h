// Telecoding texts: the reading of a raw telecoding string into parameters,
// the parameter sanitiser and the entries of simulated telecoding.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "libs/serveur/records.h"

// Reads up to count entries of raw: each a 3-byte mnemonic (fewer at the
// end), then the value up to a blank, the end or 20 bytes; one separator
// follows every entry but the last. Reading stops at the end of raw.
std::vector<TelecodingParam> LireParametres(const std::string& raw, unsigned long count);

// Every one of the first length bytes of text that is not an ASCII letter or
// digit nor one of "*+-./_" becomes a blank; a NUL is written at length
// (text must hold length + 1 bytes).
void NettoyerParametre(char* text, size_t length);

// The entry of one simulated parameter text "mnemonic, separator, value":
// the leading ASCII letters, digits and '_' padded with blanks to 3, then
// the ASCII letters and digits of the rest, cut at 23 bytes and sanitised.
std::string EntreeSimulee(const std::string& text);
