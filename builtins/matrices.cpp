// Matrices and vectors of reals over paged arrays, their handles and
// built-ins 1731 to 1741.
#include "builtins/matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/memory/handles.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"

namespace {

// Each entry of a matrix's column table is one u32 column address, so the table's elements are 4
// bytes.
constexpr u32 kTailleAdresse = 4;

// The RealMatrix header at m; vec below does the same for a RealVector header.
RealMatrix* mat(u32 m) { return at<RealMatrix>(m); }
RealVector* vec(u32 v) { return at<RealVector>(v); }

// Entry c of the column table: the address of the paged array that holds column c.
u32 colonne(u32 m, u32 c) { return *at<u32>(qel_element_tableau(mat(m)->colonnes, c)); }

double lit(u32 m, u32 r, u32 c) { return qel_reel_lu(qel_matrice_element(m, r, c)); }
// Real t of a run of reals starting at p, and its replacement.
double reel(const u8* p, u32 t) {
  // Copied with memcpy for the same 4-byte alignment reason as qel_reel_lu.
  double d;
  memcpy(&d, p + t * kTailleReel, sizeof d);
  return d;
}
void pose(u8* p, u32 t, double d) { memcpy(p + t * kTailleReel, &d, sizeof d); }
void echange(u32 a, u32 b) {
  // a's value is held in x so that b's value can be written into a before x goes into b.
  const double x = qel_reel_lu(a);
  qel_reel_ecrit(a, qel_reel_lu(b));
  qel_reel_ecrit(b, x);
}

// Calls f(first element address, first index, length) over the runs of
// consecutive elements [from, to) of a paged array, one run per page.
template <class F>
void par_pages(u32 tableau, u32 from, u32 to, F f) {
  const u32 par_page = at<PagedArrayHeader>(tableau)->per_page;
  for (u32 i = from; i < to;) {
    // The run stops at the next page boundary or at to. Example: per_page 512, from 500, to 1100
    // gives runs [500,512) of 12, [512,1024) of 512 and [1024,1100) of 76.
    const u32 fin = std::min(to, (i / par_page + 1) * par_page);
    f(qel_element_tableau(tableau, i), i, fin - i);
    i = fin;
  }
}

// A paged array of count elements, every byte 0. Any refusal is 12.
qel_res tableau_zero(u32* out, u32 taille, u32 count) {
  u32 t = 0;
  // Whatever code the creation gives, the caller sees qel_res_memoire.
  if (qel_cree_tableau_pages(&t, taille, count) != qel_res_ok) return qel_res_memoire;
  // The array is zeroed one page run at a time, because elements are contiguous only within a
  // page.
  par_pages(t, 0, count, [&](u32 adresse, u32, u32 n) { memset(at<u8>(adresse), 0, n * taille); });
  *out = t;
  return qel_res_ok;
}

// A header block of `taille` bytes; 12 when refused.
qel_res entete(u32* out, u32 taille) {
  // Every failure code of block_alloc is reported as 12.
  return block_alloc(out, taille, 1, 0) == qel_res_ok ? qel_res_ok : qel_res_memoire;
}

// The long integer of a numeric Value: 10 when not numeric.
qel_res entier_long(const Value* v, i32* out) {
  const qel_res r = qel_valeur_en_long(v, out, qel_arrondi_proche);
  // A number too large for a long (qel_res_hors_limite) becomes a type error, so an oversized
  // handle or dimension gives 10 rather than 7.
  return r == qel_res_hors_limite ? qel_res_mauvais_type : r;
}

qel_res cible(const Value* handle, u32 kind, u32* out) {
  i32 n = 0;
  const qel_res r = entier_long(handle, &n);
  if (r != qel_res_ok) return r;
  // A negative number becomes a large u32 under this cast and is passed to qel_handle_cible as it
  // stands, together with the kind to check.
  return qel_handle_cible(static_cast<u32>(n), kind, out);
}

// A dimension argument: a long integer of at least 1 (11 below).
qel_res dimension(const Value* v, u32* out) {
  i32 n = 0;
  const qel_res r = entier_long(v, &n);
  if (r != qel_res_ok) return r;
  // Zero and negative counts give 11. Example: 0 or -3 give 11, and 2 gives 2.
  if (n <= 0) return qel_res_mauvaise_sorte;
  *out = static_cast<u32>(n);
  return qel_res_ok;
}

// Gives a new matrix or vector a handle unified with A1; on any failure the
// target is freed with `libere` and its handle dropped.
qel_res publie(qel_mot_contexte ctx, u32 kind, u32 cible_, void (*libere)(u32), Value* dst) {
  u32 h = 0;
  // publie owns cible_ from here on: the handle keeps it on success, and every failure path frees
  // it, so no target outlives a failed call.
  qel_res r = qel_handle_cree(kind, cible_, &h);
  if (r != qel_res_ok) {
    libere(cible_);
    return r;
  }
  r = qel_unifie_long(ctx, dst, static_cast<i32>(h));
  if (r != qel_res_ok) {
    // The handle is dropped before the target is freed, so no live handle is left naming freed
    // storage.
    qel_handle_libere(h, kind);
    libere(cible_);
  }
  return r;
}

// Frees what a handle names and the handle itself.
qel_res detruit(const Value* handle, u32 kind, void (*libere)(u32)) {
  i32 n = 0;
  u32 t = 0;
  qel_res r = entier_long(handle, &n);
  // Nothing is freed unless the handle resolves to a live target of this kind.
  if (r == qel_res_ok) r = qel_handle_cible(static_cast<u32>(n), kind, &t);
  if (r != qel_res_ok) return r;
  // The target is freed while the handle still exists; the handle is released only after that.
  libere(t);
  return qel_handle_libere(static_cast<u32>(n), kind);
}

// Reads n numbers of a list into f(i, value); 10 for a list of another
// length or an element that is not a number.
template <class F>
qel_res lit_nombres(Value* liste, u32 n, F f) {
  Value* l = nullptr;
  qel_res r = deref_value(liste, &l);
  if (r != qel_res_ok) return r;
  // The list must have exactly n elements: one of 3 elements for n = 4 gives 10.
  if (l->tag != qel_tag_liste || list_block(*l)->count != n) return qel_res_mauvais_type;
  for (u32 i = 0; i < n; ++i) {
    Value* e = nullptr;
    double d = 0.0;
    r = deref_value(cell(list_block(*l)->cells[i]), &e);
    // Codes from dereferencing or conversion are returned unchanged.
    if (r == qel_res_ok) r = qel_valeur_en_reel(e, &d);
    if (r != qel_res_ok) return r;
    // Each value is handed to f as soon as it is read, so a later bad element leaves the earlier
    // stores in place.
    f(i, d);
  }
  return qel_res_ok;
}

// A new list of the n reals got(i) into dst. 7 for a non-finite real.
template <class F>
qel_res liste_reels(qel_mot_contexte ctx, u32 n, F got, Value* dst) {
  for (u32 i = 0; i < n; ++i)
    if (!std::isfinite(got(i))) return qel_res_hors_limite;
  qel_res r = make_list(ctx, dst, n);
  // A make_list failure leaves r set, so the loop never runs on a list that was not made.
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = qel_unifie_reel(ctx, cell(list_block(*dst)->cells[i]), got(i));
  return r;
}

// Hands a built list to the result and releases it.
qel_res livre(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  const qel_res r = qel_unifie_ref(ctx, tmp, dst);
  // tmp is released whatever the unification gives.
  release_value(tmp);
  return r;
}

// The row of the largest magnitude in column k from row k down; a NaN
// counts as non-zero. false when the column is all 0.0 there.
bool ligne_pivot(u32 m, u32 k, u32 n, u32* ligne) {
  double meilleur = 0.0;
  bool trouve = false;
  for (u32 j = k; j < n; ++j) {
    const double a = lit(m, j, k);
    // A NaN is taken only while no row has been chosen yet, and a NaN never wins the comparison
    // below. Example: the column from row k reads 0, NaN, -3, 3: row k+1 is taken, then row k+2
    // with magnitude 3, and the final 3 does not beat it.
    if (std::isnan(a) && !trouve) {
      *ligne = j;
      trouve = true;
    }
    // The comparison is strict, so on equal magnitudes the highest row wins; an infinity beats
    // every finite value.
    if (std::fabs(a) > meilleur) {
      meilleur = std::fabs(a);
      *ligne = j;
      trouve = true;
    }
  }
  return trouve;
}

void echange_lignes(u32 m, u32 v, u32 k, u32 p, u32 n) {
  // Columns left of k are skipped because both rows already hold 0.0 there from earlier steps. The
  // vector entries are swapped too, so the system stays the same.
  for (u32 c = k; c < n; ++c) echange(qel_matrice_element(m, k, c), qel_matrice_element(m, p, c));
  echange(qel_vecteur_element(v, k), qel_vecteur_element(v, p));
}

// Column i of rows k+1..n-1 minus (element (j, k) x element (k, i)) / p.
void elimine_colonne(u32 m, u32 k, u32 i, u32 n, double p) {
  // a(k,i) is read once, because this routine writes only rows below k.
  const double aki = lit(m, k, i);
  const u32 ck = colonne(m, k);
  par_pages(colonne(m, i), k + 1, n, [&](u32 adresse, u32 debut, u32 len) {
    u8* ci = at<u8>(adresse);
    // The run of column k is read at the same index and length as column i's run. Both columns
    // were created with the same element size and row count.
    const u8* cj = at<const u8>(qel_element_tableau(ck, debut));
    // Computes a(j,i) -= a(j,k) * a(k,i) / p. Example: p = 2, a(k,i) = 4, a(j,k) = 1 and a(j,i) =
    // 5 give 3.
    for (u32 t = 0; t < len; ++t) pose(ci, t, reel(ci, t) - (reel(cj, t) * aki) / p);
  });
}

// One step k of the elimination, its pivot row already swapped up.
void etape_elimination(u32 m, u32 v, u32 k, u32 n) {
  const double p = lit(m, k, k);
  // Columns right of k are updated first, while column k still holds the multipliers a(j,k).
  for (u32 i = k + 1; i < n; ++i) elimine_colonne(m, k, i, n, p);
  const double vk = qel_reel_lu(qel_vecteur_element(v, k));
  for (u32 j = k + 1; j < n; ++j) {
    const u32 ajk = qel_matrice_element(m, j, k);
    const u32 vj = qel_vecteur_element(v, j);
    qel_reel_ecrit(vj, qel_reel_lu(vj) - (vk * qel_reel_lu(ajk)) / p);
    // a(j,k) is set to 0.0 directly, and only after its use above for the vector entry. Zeroing it
    // earlier would make every update subtract nothing.
    qel_reel_ecrit(ajk, 0.0);
  }
}

// y (R entries of 0.0) := the matrix times x (C entries), each sum taken in
// the order of the columns.
void produit_dans(u32 m, u32 x, u32 y) {
  // y must already hold 0.0 in every entry, as a vector from qel_vecteur_alloue does; the products
  // are added onto it.
  const u32 ye = vec(y)->elements;
  for (u32 c = 0; c < mat(m)->cols; ++c) {
    const double xc = qel_reel_lu(qel_vecteur_element(x, c));
    par_pages(colonne(m, c), 0, mat(m)->rows, [&](u32 adresse, u32 debut, u32 len) {
      const u8* a = at<const u8>(adresse);
      u8* s = at<u8>(qel_element_tableau(ye, debut));
      // Adds column c times x[c] onto y. Example: columns (1,3) and (2,4) with x = (5,6) give y =
      // (5,15), then (17,39).
      for (u32 t = 0; t < len; ++t) pose(s, t, reel(s, t) + reel(a, t) * xc);
    });
  }
}

}  // namespace

qel_res qel_matrix_create(u32* matrice, u32 rows, u32 cols, u32 taille) {
  if (rows == 0 || cols == 0) return qel_res_mauvaise_sorte;
  u32 m = 0;
  qel_res r = entete(&m, sizeof(RealMatrix));
  if (r != qel_res_ok) return r;
  u32 table = 0;
  r = tableau_zero(&table, kTailleAdresse, cols);
  if (r != qel_res_ok) {
    block_free(m);
    return r;
  }
  *mat(m) = RealMatrix{rows, 0, table};
  for (u32 c = 0; c < cols; ++c) {
    u32 col = 0;
    r = tableau_zero(&col, taille, rows);
    if (r != qel_res_ok) {
      qel_matrice_libere(m);
      return r;
    }
    *at<u32>(qel_element_tableau(table, c)) = col;
    mat(m)->cols = c + 1;
  }
  *matrice = m;
  return qel_res_ok;
}

void qel_matrice_libere(u32 matrice) {
  // Each column is freed before the column table, because the column addresses are read from that
  // table.
  for (u32 c = 0; c < mat(matrice)->cols; ++c) qel_libere_tableau_pages(colonne(matrice, c));
  qel_libere_tableau_pages(mat(matrice)->colonnes);
  block_free(matrice);
}

qel_res qel_vecteur_alloue(u32* vecteur, u32 count, u32 taille) {
  if (count == 0) return qel_res_mauvaise_sorte;
  u32 v = 0;
  qel_res r = entete(&v, sizeof(RealVector));
  if (r != qel_res_ok) return r;
  u32 e = 0;
  r = tableau_zero(&e, taille, count);
  if (r != qel_res_ok) {
    block_free(v);
    return r;
  }
  *vec(v) = RealVector{count, e};
  *vecteur = v;
  return qel_res_ok;
}

void qel_vecteur_libere(u32 vecteur) {
  qel_libere_tableau_pages(vec(vecteur)->elements);
  block_free(vecteur);
}

u32 qel_matrice_element(u32 matrice, u32 r, u32 c) {
  // There is no range check: r must be below R and c below C.
  return qel_element_tableau(colonne(matrice, c), r);
}

u32 qel_vecteur_element(u32 vecteur, u32 i) {
  return qel_element_tableau(vec(vecteur)->elements, i);
}

void qel_matrice_curseur_ouvre(u32 matrice, MatrixCursor* c) {
  *c = MatrixCursor{matrice, mat(matrice)->rows, mat(matrice)->cols, 0, 0, 0, {}, {}};
  qel_curseur_tableau(mat(matrice)->colonnes, &c->table);
  qel_curseur_tableau(colonne(matrice, 0), &c->cellules);
  c->courant = c->cellules.current;
}

void qel_matrice_curseur_ferme(MatrixCursor* c) {
  qel_ferme_curseur(&c->cellules);
  qel_ferme_curseur(&c->table);
}

qel_res qel_matrice_curseur_place(MatrixCursor* c, u32 col, u32 ligne) {
  if (ligne >= c->rows || col >= c->cols) return qel_res_hors_index;
  // Moving to another column repositions the table cursor, closes the inner cursor, and reopens it
  // on the column address read from the table. Within the same column only the row is
  // repositioned.
  if (col != c->colonne) {
    qel_curseur_position(&c->table, static_cast<i32>(col));
    qel_ferme_curseur(&c->cellules);
    qel_curseur_tableau(*at<u32>(c->table.current), &c->cellules);
    c->colonne = col;
  }
  qel_curseur_position(&c->cellules, static_cast<i32>(ligne));
  c->ligne = ligne;
  c->courant = c->cellules.current;
  return qel_res_ok;
}

void qel_matrice_curseur_suivant(MatrixCursor* c) {
  qel_curseur_suivant(&c->cellules);
  // ligne is taken from the inner cursor's index, so it follows wherever qel_curseur_suivant
  // leaves it.
  c->ligne = c->cellules.index;
  c->courant = c->cellules.current;
}

void qel_vecteur_curseur_ouvre(u32 vecteur, VectorCursor* c) {
  *c = VectorCursor{vecteur, vec(vecteur)->count, 0, {}};
  qel_curseur_tableau(vec(vecteur)->elements, &c->elements);
  c->courant = c->elements.current;
}

void qel_vecteur_curseur_ferme(VectorCursor* c) { qel_ferme_curseur(&c->elements); }

qel_res qel_vecteur_curseur_place(VectorCursor* c, u32 i) {
  const qel_res r =
      qel_curseur_position(&c->elements, static_cast<i32>(std::min<u32>(i, INT32_MAX)));
  c->courant = c->elements.current;
  return r;
}

void qel_vecteur_curseur_suivant(VectorCursor* c) {
  qel_curseur_suivant(&c->elements);
  c->courant = c->elements.current;
}

void qel_vecteur_curseur_debut(VectorCursor* c) {
  qel_curseur_debut(&c->elements);
  c->courant = c->elements.current;
}

qel_res qel_matrice_produit(u32 matrice, u32 x, u32* y) {
  // The length check comes before any allocation, so a mismatch leaves nothing allocated.
  if (vec(x)->count != mat(matrice)->cols) return qel_res_mauvais_type;
  const qel_res r = qel_vecteur_alloue(y, mat(matrice)->rows, kTailleReel);
  if (r != qel_res_ok) return r;
  // The new vector is zero-filled, which produit_dans needs before it accumulates.
  produit_dans(matrice, x, *y);
  return qel_res_ok;
}

qel_res qel_matrice_triangule_pivot(u32 matrice, u32 vecteur) {
  const u32 n = mat(matrice)->rows;
  if (mat(matrice)->cols != n || vec(vecteur)->count != n) return qel_res_mauvais_type;
  // Steps run for k from 0 to n-2: a 1 x 1 system returns 1 at once. The last diagonal element is
  // never checked here, and a zero there is left for back substitution to report as 11.
  for (u32 k = 0; k + 1 < n; ++k) {
    // Without row exchanges a zero or tiny pivot on a solvable system would
    // stop the elimination or ruin its result: the largest pivot of the
    // column is taken, and only a column of zeros is singular.
    u32 p = k;
    if (!ligne_pivot(matrice, k, n, &p)) return qel_res_indisponible_13;
    if (p != k) echange_lignes(matrice, vecteur, k, p, n);
    etape_elimination(matrice, vecteur, k, n);
  }
  return qel_res_ok;
}

qel_res qel_matrice_resout_triangle(u32 matrice, u32 vecteur, u32* x) {
  const u32 n = mat(matrice)->rows;
  if (mat(matrice)->cols != n || vec(vecteur)->count != n) return qel_res_mauvais_type;
  qel_res r = qel_vecteur_alloue(x, n, kTailleReel);
  if (r != qel_res_ok) return r;
  // ligne-- > 0 visits n-1 down to 0 without the u32 wrapping. Each row uses the x[j] entries
  // already solved below it.
  for (u32 ligne = n; ligne-- > 0;) {
    double s = 0.0;
    for (u32 j = ligne + 1; j < n; ++j)
      s += lit(matrice, ligne, j) * qel_reel_lu(qel_vecteur_element(*x, j));
    const double diagonale = lit(matrice, ligne, ligne);
    if (diagonale == 0.0) return qel_res_mauvaise_sorte;
    const double b = qel_reel_lu(qel_vecteur_element(vecteur, ligne));
    // Example: rows (2,1) and (0,4) with b = (5,8) give x1 = 8/4 = 2, then x0 = (5 - 1*2)/2 = 1.5.
    qel_reel_ecrit(qel_vecteur_element(*x, ligne), (b - s) / diagonale);
  }
  return qel_res_ok;
}

qel_res qel_matrice_transpose_adresse(u32 matrice) {
  const u32 n = mat(matrice)->rows;
  // rows and cols are not exchanged, so only square matrices are accepted.
  if (mat(matrice)->cols != n) return qel_res_mauvais_type;
  // Only pairs with r < c are visited, so each off-diagonal pair is swapped exactly once and the
  // diagonal stays as it is.
  for (u32 c = 1; c < n; ++c)
    for (u32 r = 0; r < c; ++r)
      echange(qel_matrice_element(matrice, r, c), qel_matrice_element(matrice, c, r));
  return qel_res_ok;
}

qel_res qel_matrice_de_handle(const Value* handle, u32* matrice) {
  return cible(handle, kHandleMatrice, matrice);
}

qel_res qel_vecteur_de_handle(const Value* handle, u32* vecteur) {
  return cible(handle, kHandleVecteur, vecteur);
}

qel_res qel_matrice_transpose(qel_mot_contexte, Value* handle) {
  u32 m = 0;
  const qel_res r = qel_matrice_de_handle(handle, &m);
  if (r != qel_res_ok) return r;
  return qel_matrice_transpose_adresse(m);
}

qel_res qel_matrice_cree(qel_mot_contexte ctx, Value* handle, Value* rows, Value* cols) {
  u32 r = 0, c = 0, m = 0;
  qel_res res = dimension(rows, &r);
  if (res == qel_res_ok) res = dimension(cols, &c);
  if (res == qel_res_ok) res = qel_matrix_create(&m, r, c, kTailleReel);
  if (res != qel_res_ok) return res;
  // The new matrix passes to publie, which frees it if its handle cannot be made or unified.
  return publie(ctx, kHandleMatrice, m, qel_matrice_libere, handle);
}

qel_res qel_matrice_detruit(qel_mot_contexte, Value* handle) {
  return detruit(handle, kHandleMatrice, qel_matrice_libere);
}

qel_res qel_vecteur_cree(qel_mot_contexte ctx, Value* handle, Value* count) {
  u32 n = 0, v = 0;
  qel_res r = dimension(count, &n);
  if (r == qel_res_ok) r = qel_vecteur_alloue(&v, n, kTailleReel);
  if (r != qel_res_ok) return r;
  return publie(ctx, kHandleVecteur, v, qel_vecteur_libere, handle);
}

qel_res qel_vecteur_detruit(qel_mot_contexte, Value* handle) {
  return detruit(handle, kHandleVecteur, qel_vecteur_libere);
}

qel_res qel_matrice_remplit(qel_mot_contexte, Value* handle, Value* colonnes) {
  u32 m = 0;
  qel_res r = qel_matrice_de_handle(handle, &m);
  if (r != qel_res_ok) return r;
  Value* l = nullptr;
  r = deref_value(colonnes, &l);
  if (r != qel_res_ok) return r;
  const u32 cols = mat(m)->cols;
  // The outer list's length must equal the matrix's C; each of its elements must then be a list of
  // exactly R numbers.
  if (l->tag != qel_tag_liste || list_block(*l)->count != cols) return qel_res_mauvais_type;
  // Columns are filled in order and the loop stops at the first error, so earlier columns keep
  // their new values.
  for (u32 c = 0; c < cols && r == qel_res_ok; ++c)
    r = lit_nombres(cell(list_block(*l)->cells[c]), mat(m)->rows,
                    [&](u32 i, double d) { qel_reel_ecrit(qel_matrice_element(m, i, c), d); });
  return r;
}

qel_res qel_vecteur_remplit(qel_mot_contexte, Value* handle, Value* liste) {
  u32 v = 0;
  const qel_res r = qel_vecteur_de_handle(handle, &v);
  if (r != qel_res_ok) return r;
  return lit_nombres(liste, vec(v)->count,
                     [&](u32 i, double d) { qel_reel_ecrit(qel_vecteur_element(v, i), d); });
}

qel_res qel_matrice_liste(qel_mot_contexte ctx, Value* handle, Value* resultat) {
  u32 m = 0;
  qel_res r = qel_matrice_de_handle(handle, &m);
  if (r != qel_res_ok) return r;
  const u32 rows = mat(m)->rows, cols = mat(m)->cols;
  // Each list built here has at most 8000 elements: R for a column list, C for the outer list.
  if (rows > kMatriceListeMax || cols > kMatriceListeMax) return qel_res_hors_limite;
  Value tmp = kFreeValue;
  r = make_list(ctx, &tmp, cols);
  for (u32 c = 0; r == qel_res_ok && c < cols; ++c)
    r = liste_reels(
        ctx, rows, [&](u32 i) { return lit(m, i, c); }, cell(list_block(tmp)->cells[c]));
  // On failure the partly built list, including any column lists already made, is released before
  // returning.
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, resultat);
}

qel_res qel_vecteur_liste(qel_mot_contexte ctx, Value* handle, Value* resultat) {
  u32 v = 0;
  qel_res r = qel_vecteur_de_handle(handle, &v);
  if (r != qel_res_ok) return r;
  if (vec(v)->count > kMatriceListeMax) return qel_res_hors_limite;
  Value tmp = kFreeValue;
  r = liste_reels(
      ctx, vec(v)->count, [&](u32 i) { return qel_reel_lu(qel_vecteur_element(v, i)); }, &tmp);
  if (r != qel_res_ok) {
    release_value(&tmp);
    return r;
  }
  return livre(ctx, &tmp, resultat);
}

qel_res qel_matrice_produit_vecteur(qel_mot_contexte ctx, Value* matrice, Value* vecteur,
                                    Value* resultat) {
  u32 m = 0, x = 0, y = 0;
  qel_res r = qel_matrice_de_handle(matrice, &m);
  if (r == qel_res_ok) r = qel_vecteur_de_handle(vecteur, &x);
  // The length check comes before allocation, so a mismatch leaves no new vector.
  if (r == qel_res_ok && vec(x)->count != mat(m)->cols) r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = qel_vecteur_alloue(&y, mat(m)->rows, kTailleReel);
  // The handle is unified before the product is computed. publie frees y when that fails, so no
  // arithmetic is done for a result that does not match.
  if (r == qel_res_ok) r = publie(ctx, kHandleVecteur, y, qel_vecteur_libere, resultat);
  if (r != qel_res_ok) return r;
  produit_dans(m, x, y);
  return qel_res_ok;
}

qel_res qel_matrice_triangule(qel_mot_contexte, Value* matrice, Value* vecteur) {
  u32 m = 0, v = 0;
  qel_res r = qel_matrice_de_handle(matrice, &m);
  if (r == qel_res_ok) r = qel_vecteur_de_handle(vecteur, &v);
  if (r != qel_res_ok) return r;
  return qel_matrice_triangule_pivot(m, v);
}

qel_res qel_matrice_resout(qel_mot_contexte ctx, Value* matrice, Value* vecteur, Value* resultat) {
  u32 m = 0, v = 0, x = 0;
  qel_res r = qel_matrice_de_handle(matrice, &m);
  if (r == qel_res_ok) r = qel_vecteur_de_handle(vecteur, &v);
  if (r != qel_res_ok) return r;
  const u32 n = mat(m)->rows;
  if (mat(m)->cols != n || vec(v)->count != n) return qel_res_mauvais_type;
  // The solution is computed before it is published.
  r = qel_matrice_resout_triangle(m, v, &x);
  // A zero diagonal (11) still publishes the vector x, which holds the entries solved so far and
  // 0.0 elsewhere. Every other failure returns before publication.
  if (r != qel_res_ok && r != qel_res_mauvaise_sorte) return r;
  const qel_res pub = publie(ctx, kHandleVecteur, x, qel_vecteur_libere, resultat);
  // A publication failure wins; otherwise the caller gets the solver's 1 or 11.
  return pub != qel_res_ok ? pub : r;
}
