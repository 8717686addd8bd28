// Dense matrices and vectors of reals held in the engine's paged arrays,
// named in rules by checked handles: creation, filling, list forms, the
// product by a vector and the solution of square linear systems. The
// routines on addresses serve the numeric module, which holds its matrices
// without handles.
#pragma once
#include <cstring>

#include "engine/memory/allocator.h"
#include "engine/values/values.h"

// A matrix of rows x cols reals stored column by column: `colonnes` is a
// paged array of cols column addresses, each a paged array of rows reals.
struct RealMatrix {
  u32 rows;
  u32 cols;
  u32 colonnes;
};
// A vector of count reals in one paged array.
struct RealVector {
  u32 count;
  u32 elements;
};

// Size of the reals the built-ins make.
inline constexpr u32 kTailleReel = 8;
// Longest list form (elements of one list) the built-ins give.
inline constexpr u32 kMatriceListeMax = 8000;

// ---- Routines on addresses ----

// A new matrix of R rows and C columns of elements of `taille` bytes, every
// byte 0. 11 for a dimension of 0; qel_res_memoire (12) when storage is refused (nothing is
// left allocated).
qel_res qel_matrix_create(u32* matrice, u32 rows, u32 cols, u32 taille);
// Frees every column, the column table and the header.
void qel_matrice_libere(u32 matrice);
// A new vector of N elements of `taille` bytes, every byte 0; codes as above.
qel_res qel_vecteur_alloue(u32* vecteur, u32 count, u32 taille);
void qel_vecteur_libere(u32 vecteur);

// Address of element (r, c) of a matrix, entry i of a vector (no check).
u32 qel_matrice_element(u32 matrice, u32 r, u32 c);
u32 qel_vecteur_element(u32 vecteur, u32 i);
// The real at an element address. Pages hold their reals on 4-byte
// boundaries only, so they are copied in and out, never dereferenced.
inline double qel_reel_lu(u32 adresse) {
  double d;
  memcpy(&d, at<const u8>(adresse), sizeof d);
  return d;
}
inline void qel_reel_ecrit(u32 adresse, double d) { memcpy(at<u8>(adresse), &d, sizeof d); }

// Cursor over a matrix, opened on element (0, 0).
struct MatrixCursor {
  u32 matrice;
  u32 rows;
  u32 cols;
  u32 colonne;
  u32 ligne;
  u32 courant;  // address of the current element
  PagedCursor table;
  PagedCursor cellules;
};
void qel_matrice_curseur_ouvre(u32 matrice, MatrixCursor* c);
void qel_matrice_curseur_ferme(MatrixCursor* c);
// Moves to element (r, c): qel_res_hors_index (23) when r >= R or c >= C; within the current
// column only the inner cursor moves.
qel_res qel_matrice_curseur_place(MatrixCursor* c, u32 colonne, u32 ligne);
// Next row of the current column; on the last row it stays.
void qel_matrice_curseur_suivant(MatrixCursor* c);

// Cursor over a vector, opened on entry 0.
struct VectorCursor {
  u32 vecteur;
  u32 count;
  u32 courant;
  PagedCursor elements;
};
void qel_vecteur_curseur_ouvre(u32 vecteur, VectorCursor* c);
void qel_vecteur_curseur_ferme(VectorCursor* c);
qel_res qel_vecteur_curseur_place(VectorCursor* c, u32 i);  // 23 out of range
void qel_vecteur_curseur_suivant(VectorCursor* c);          // stays on the last
void qel_vecteur_curseur_debut(VectorCursor* c);

// y := the product of the matrix by x (C entries) into a new vector of R
// reals; qel_res_mauvais_type (10) when x's length is not C, creation codes otherwise.
qel_res qel_matrice_produit(u32 matrice, u32 x, u32* y);
// Forward elimination with partial pivoting of the square system
// matrix . x = vecteur, in place: at each step the row of the largest
// magnitude from the diagonal down is swapped up (matrix and vector). 10 for
// a non-square matrix or a vector of another length; qel_res_indisponible_13 (13) when a column is
// all 0.0 from the diagonal down. A failure leaves the changes made so far.
qel_res qel_matrice_triangule_pivot(u32 matrice, u32 vecteur);
// Back substitution of the upper triangular system into a new vector made
// first (*x, every entry 0.0), which stays allocated whatever follows: qel_res_mauvais_type (10)
// for shapes that differ, qel_res_mauvaise_sorte (11) for a diagonal element of 0.0.
qel_res qel_matrice_resout_triangle(u32 matrice, u32 vecteur, u32* x);
// Swaps (r, c) and (c, r) of a square matrix in place; qel_res_mauvais_type (10) when not square.
qel_res qel_matrice_transpose_adresse(u32 matrice);

// ---- Handles ----

// The matrix (vector) of a handle Value (a number read as a long integer):
// qel_res_mauvais_type (10) when it names no live matrix (vector) or is not numeric.
qel_res qel_matrice_de_handle(const Value* handle, u32* matrice);
qel_res qel_vecteur_de_handle(const Value* handle, u32* vecteur);
// Transposes the square matrix of a handle Value in place (qel_res_mauvais_type (10) as above, or
// for a non-square matrix).
qel_res qel_matrice_transpose(qel_mot_contexte, Value* handle);

// ---- Built-ins ----

// 1731: a new R x C matrix of 0.0 whose handle is unified with A1. 11 for a
// dimension below 1; qel_res_memoire (12) when refused; 0 when A1 does not match (the matrix
// is then freed).
qel_res qel_matrice_cree(qel_mot_contexte, Value* handle, Value* rows, Value* cols);
qel_res qel_matrice_detruit(qel_mot_contexte, Value* handle);  // 1732
// 1733: a new vector of N reals 0.0, as 1731.
qel_res qel_vecteur_cree(qel_mot_contexte, Value* handle, Value* count);
qel_res qel_vecteur_detruit(qel_mot_contexte, Value* handle);  // 1734
// 1735: the list of C columns of R numbers stored into the matrix (qel_res_mauvais_type (10) for a
// shape that differs or an element that is not a number; the elements
// stored before the first error stay).
qel_res qel_matrice_remplit(qel_mot_contexte, Value* handle, Value* colonnes);
// 1736: the list of N numbers stored into the vector.
qel_res qel_vecteur_remplit(qel_mot_contexte, Value* handle, Value* liste);
// 1737: the list of C lists of R reals unified with A2. 7 past 8000
// elements in a list, or when an element is infinite or not a number.
qel_res qel_matrice_liste(qel_mot_contexte, Value* handle, Value* resultat);
// 1738: the list of the vector's reals (qel_res_hors_limite (7) as above).
qel_res qel_vecteur_liste(qel_mot_contexte, Value* handle, Value* resultat);
// 1739: the handle of a new vector, the product of the matrix by the vector,
// unified with A3 before the computation (0 when it does not match, the new
// vector then freed).
qel_res qel_matrice_produit_vecteur(qel_mot_contexte, Value* matrice, Value* vecteur,
                                    Value* resultat);
// 1740: forward elimination with partial pivoting, in place.
qel_res qel_matrice_triangule(qel_mot_contexte, Value* matrice, Value* vecteur);
// 1741: the handle of a new vector x solving the triangular system left by
// 1740, unified with A3 before the computation (0 as 1739); qel_res_mauvaise_sorte (11) for a zero
// diagonal element, the new vector staying allocated.
qel_res qel_matrice_resout(qel_mot_contexte, Value* matrice, Value* vecteur, Value* resultat);
