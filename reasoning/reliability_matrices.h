// The dense-matrix routines of the built-in library as the numeric module
// reaches them: a table of hooks that the system fills at initialisation;
// until it does, each entry answers qel_res_non_disponible (46).
#pragma once
#include "base/value.h"

struct MatricesNumeriques {
  // A new matrix of rows x cols reals, all 0.0.
  qel_res (*cree)(u32* matrice, u32 rows, u32 cols);
  void (*libere)(u32 matrice);
  // Address of element (r, c).
  u32 (*element)(u32 matrice, u32 r, u32 c);
  // A new vector of count reals, all 0.0.
  qel_res (*vecteur)(u32* vecteur, u32 count);
  void (*libere_vecteur)(u32 vecteur);
  u32 (*entree)(u32 vecteur, u32 i);
  // y := matrix . x, a new vector.
  qel_res (*produit)(u32 matrice, u32 x, u32* y);
  // Forward elimination with partial pivoting of matrix . x = vecteur, in
  // place; qel_res_indisponible_13 (13) for a singular matrix.
  qel_res (*triangule)(u32 matrice, u32 vecteur);
  // Back substitution of the triangular system into a new vector *x.
  qel_res (*resout)(u32 matrice, u32 vecteur, u32* x);
};

// The one table (never null).
MatricesNumeriques* rel_matrices();

// The real at an element address (pages keep reals on 4-byte boundaries).
double rel_reel_lu(u32 adresse);
void rel_reel_ecrit(u32 adresse, double d);
