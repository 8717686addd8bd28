// Text comparison with options (dictionary order, case and accents ignored,
// substring, prefix, wildcard and approximate matching), the count of
// occurrences and the dissimilarity of two texts.
#pragma once
#include "engine/values/values.h"

// Option word: bits 0..3 the relation, the other bits the modes.
inline constexpr u32 kTexteRelation = 0x0F;
inline constexpr u32 kRelationAtome = 0;  // answer a comparison atom
inline constexpr u32 kRelationPlusGrand = 4;
inline constexpr u32 kRelationPlusGrandEgal = 5;
inline constexpr u32 kRelationPlusPetit = 6;
inline constexpr u32 kRelationPlusPetitEgal = 7;
inline constexpr u32 kRelationEgal = 8;
inline constexpr u32 kRelationDifferent = 9;
inline constexpr u32 kTexteJoker = 16;  // first text a pattern, '*' any run
inline constexpr u32 kTexteSansCasse = 32;
inline constexpr u32 kTexteSansAccent = 64;
inline constexpr u32 kTexteSousChaine = 128;  // first text occurs in the second
inline constexpr u32 kTexteApproche = 256;    // letter counts within a tolerance
inline constexpr u32 kTextePrefixe = 512;     // equal as far as the shorter goes

// Outcomes of the comparison.
inline constexpr i32 kTexteContinue = 0;
inline constexpr i32 kTexteEgal = 1;
inline constexpr i32 kTextePlusGrand = 2;
inline constexpr i32 kTextePlusPetit = 3;

// One character step: c1 of the first text against c2 of the second at the
// same position (0 is a text's end), under the case and accent bits of
// options. kTexteContinue, kTexteEgal (both end), kTextePlusGrand or
// kTextePlusPetit.
i32 qel_compare_caracteres(unsigned char c1, unsigned char c2, u32 options);

// The outcome of comparing text1 with text2 under the mode bits of options
// (tolerance for the approximate mode): kTexteEgal, kTextePlusGrand or
// kTextePlusPetit.
i32 qel_compare_textes_resultat(const char* text1, const char* text2, u32 options, i32 tolerance);

// The comparison engine. Relation 0: 1 with the result unified with the
// equal, greater or less atom (predefined cells 94, 95, 96; 0 when the
// result is bound to something else). Relations 4..9: 1 when the relation
// holds, else 0. Any other relation: qel_res_mauvaise_sorte (11).
qel_res qel_compare_textes_options(qel_mot_contexte, const char* text1, const char* text2,
                                   u32 options, i32 tolerance, Value* result);

// Built-in 147: a1 and a2 strings or atoms, a3 an option atom or a list of
// options (applied in order), a4 the result. 10 for a1, a2 or a3 of a wrong
// kind or an unknown option, qel_res_hors_limite (7) for a tolerance outside 16 bits.
qel_res qel_compare_textes(qel_mot_contexte, Value* a1, Value* a2, Value* a3, Value* a4);

// Distance and threshold of two texts with tolerance n (-1: no tolerance).
// With a tolerance, a doubled length difference above the threshold is the
// distance and the letters are not counted.
void qel_distance_seuil(const char* text1, const char* text2, i32 n, i32* distance, i32* threshold);

// Built-in 1835: occurrences in the text of a1 (string or atom) of a2 (a
// character code as a short integer, long integer or real, or a string),
// unified with a3 as a short integer. 10 for a wrong kind, 7 for a code
// outside 16 bits.
qel_res qel_compte_occurrences(qel_mot_contexte, Value* a1, Value* a2, Value* a3);

// Built-in 1985: the distance of the strings a1 and a2 (no tolerance) unified
// with a3 as a short integer. 10 when a1 or a2 is not a string.
qel_res qel_distance_textes(qel_mot_contexte, Value* a1, Value* a2, Value* a3);
