// Matrices and vectors of reals: the built-ins on handles, the edge cases of
// creation, filling and elimination, and seeded random systems solved
// against numpy.linalg.solve and numpy.dot.
#include "builtins/matrices.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/tests/values_fixture.h"
#include "engine/memory/allocator.h"
#include "engine/memory/handles.h"

namespace {

// Context word passed first to each handle-level built-in here; the lower-level calls in
// CursorsAndTransposition take none.
constexpr qel_mot_contexte kCtx = kCtxInterp;
// Relative bound for the numpy comparison: each element may differ by 1e-9 times the larger of 1
// and the expected magnitude, so an expected 250.0 allows 2.5e-7 while an expected 0.3 still
// allows 1e-9.
constexpr double kTolerance = 1e-9;
// Debian's python3, which python3-numpy serves.
constexpr char kPythonDebian[] = "/usr/bin/python3";

class Matrices : public ValuesTest {
 protected:
  // Wraps x as a long integer Value held by keep; the size arguments of the create calls are given
  // in this form.
  Value* n(i32 x) { return keep(val_long(x)); }
  // A list of lists of numbers (columns), or a list of numbers.
  Value* reels(const std::vector<double>& xs) {
    std::vector<Value*> items;
    // Each double becomes a real Value, in order, so reels({1, 2}) is a two-element list of the
    // reals 1.0 and 2.0.
    for (double x : xs) items.push_back(real(x));
    return list(items);
  }
  // Builds the column list that qel_matrice_remplit takes: each inner vector is one column, so
  // colonnes({{1, 2}, {3, 4}, {5, 6}}) describes a 2-row, 3-column matrix whose first column is 1,
  // 2.
  Value* colonnes(const std::vector<std::vector<double>>& cs) {
    std::vector<Value*> items;
    for (const auto& c : cs) items.push_back(reels(c));
    return list(items);
  }
  // Returns the Value that qel_matrice_cree binds to the new handle; the check is EXPECT, not
  // ASSERT, so a failed creation does not stop the test here.
  Value* matrice(i32 r, i32 c) {
    Value* h = free_value();
    EXPECT_EQ(qel_matrice_cree(kCtx, h, n(r), n(c)), qel_res_ok);
    return h;
  }
  // The length comes from xs.size() and the fill from xs, so the two always agree; filling a
  // 2-element vector with 3 reals returns qel_res_mauvais_type, as FillReadBackAndProduct checks.
  Value* vecteur(const std::vector<double>& xs) {
    Value* h = free_value();
    EXPECT_EQ(qel_vecteur_cree(kCtx, h, n(static_cast<i32>(xs.size()))), qel_res_ok);
    EXPECT_EQ(qel_vecteur_remplit(kCtx, h, reels(xs)), qel_res_ok);
    return h;
  }
  // Reads a list Value cell by cell into doubles; each element is expected to carry the real tag,
  // and its payload is read through at<double> on its data word.
  static std::vector<double> lu(const Value& l) {
    std::vector<double> out;
    for (u32 i = 0; i < list_block(l)->count; ++i) {
      const Value* e = cell(list_block(l)->cells[i]);
      EXPECT_EQ(e->tag, qel_tag_reel);
      out.push_back(*at<double>(e->data));
    }
    return out;
  }
  // Reads a vector handle back through qel_vecteur_liste; if the output is not a list afterwards,
  // an empty vector is returned, so comparisons fail instead of walking a non-list.
  std::vector<double> contenu(Value* handle) {
    Value* l = free_value();
    EXPECT_EQ(qel_vecteur_liste(kCtx, handle, l), qel_res_ok);
    return l->tag == qel_tag_liste ? lu(*l) : std::vector<double>{};
  }
  // Destroys the handles in order and expects each destruction to succeed; passing the same handle
  // twice would fail the second time, as HandlesAreChecked shows.
  void detruit_vecteurs(std::vector<Value*> hs) {
    for (Value* h : hs) EXPECT_EQ(qel_vecteur_detruit(kCtx, h), qel_res_ok);
  }
};

TEST_F(Matrices, FillReadBackAndProduct) {
  Value* m = matrice(2, 3);
  Value* zero = free_value();
  ASSERT_EQ(qel_matrice_liste(kCtx, m, zero), qel_res_ok);
  // A new matrix reads back as zeros: the third column of a 2x3 matrix is {0, 0}.
  EXPECT_EQ(lu(*cell(list_block(*zero)->cells[2])), (std::vector<double>{0.0, 0.0}));
  // Mixed numeric kinds are accepted: entier 1, long 2 and reals fill the columns {1, 2}, {3, 4}
  // and {5, 6}, and all of them read back as reals.
  Value* entiers = list({list({keep(val_entier(1)), keep(val_long(2))}), list({real(3), real(4)}),
                         list({keep(val_entier(5)), real(6)})});
  ASSERT_EQ(qel_matrice_remplit(kCtx, m, entiers), qel_res_ok);
  Value* l = free_value();
  ASSERT_EQ(qel_matrice_liste(kCtx, m, l), qel_res_ok);
  ASSERT_EQ(list_block(*l)->count, 3u);
  // Column c holds 2c+1 and 2c+2: c = 0 gives {1, 2} and c = 2 gives {5, 6}.
  for (u32 c = 0; c < 3; ++c)
    EXPECT_EQ(lu(*cell(list_block(*l)->cells[c])), (std::vector<double>{2.0 * c + 1, 2.0 * c + 2}));

  // Too few columns, a short column, and a string element each return qel_res_mauvais_type.
  EXPECT_EQ(qel_matrice_remplit(kCtx, m, colonnes({{1, 2}, {3, 4}})), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_remplit(kCtx, m, colonnes({{1, 2}, {3}, {5, 6}})), qel_res_mauvais_type);
  EXPECT_EQ(
      qel_matrice_remplit(kCtx, m, list({reels({1, 2}), reels({3, 4}), list({str("x"), real(1)})})),
      qel_res_mauvais_type);

  Value* x = vecteur({1, 1, 1});
  Value* y = free_value();
  // With x all ones, each row of the product is its row sum: row 0 is 1+3+5 = 9 and row 1 is 2+4+6
  // = 12.
  ASSERT_EQ(qel_matrice_produit_vecteur(kCtx, m, x, y), qel_res_ok);
  EXPECT_EQ(contenu(y), (std::vector<double>{9.0, 12.0}));
  Value* court = vecteur({1, 1});
  // A vector whose length differs from the matrix's column count is refused with
  // qel_res_mauvais_type.
  EXPECT_EQ(qel_matrice_produit_vecteur(kCtx, m, court, free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_vecteur_remplit(kCtx, court, reels({1, 2, 3})), qel_res_mauvais_type);

  // A bound A3 that does not match: the new vector is freed again.
  const u32 vivants = qel_handles_vivants();
  // n(1) is already bound, so binding the result fails with qel_res_echec; the live-handle count
  // taken just before must be unchanged.
  EXPECT_EQ(qel_matrice_produit_vecteur(kCtx, m, x, n(1)), qel_res_echec);
  EXPECT_EQ(qel_handles_vivants(), vivants);

  // Non-square matrices refuse elimination, solving and transposition.
  EXPECT_EQ(qel_matrice_triangule(kCtx, m, x), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_resout(kCtx, m, x, free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_transpose(kCtx, m), qel_res_mauvais_type);
  detruit_vecteurs({x, y, court});
  EXPECT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
}

TEST_F(Matrices, SolvesWithPartialPivoting) {
  // One case holds the matrix by columns, the right-hand side b and the expected solution x; the
  // size is taken from b.
  struct Cas {
    std::vector<std::vector<double>> colonnes;
    std::vector<double> b;
    std::vector<double> x;
  } cas[] = {
      {{{2, 1}, {1, 3}}, {3, 5}, {0.8, 1.4}},
      {{{0, 1}, {1, 0}}, {2, 3}, {3, 2}},      // a zero on the diagonal, solvable
      {{{1e-20, 1}, {1, 1}}, {1, 2}, {1, 1}},  // a tiny pivot
      {{{4}}, {2}, {0.5}},                     // one unknown
  };
  // First case: the columns {2,1},{1,3} give A = [[2,1],[1,3]], and x = (0.8, 1.4) gives 1.6+1.4 =
  // 3 and 0.8+4.2 = 5. The second case needs a row swap because A[0][0] is 0. In the third, taking
  // 1e-20 as the pivot would lose x0, so the larger pivot 1 must be chosen.
  for (const Cas& c : cas) {
    const i32 taille = static_cast<i32>(c.b.size());
    Value* m = matrice(taille, taille);
    ASSERT_EQ(qel_matrice_remplit(kCtx, m, colonnes(c.colonnes)), qel_res_ok);
    Value* b = vecteur(c.b);
    // resout is always called on the m and b that triangule has just worked on, the order every
    // solving test here keeps.
    ASSERT_EQ(qel_matrice_triangule(kCtx, m, b), qel_res_ok);
    Value* x = free_value();
    ASSERT_EQ(qel_matrice_resout(kCtx, m, b, x), qel_res_ok);
    const std::vector<double> got = contenu(x);
    ASSERT_EQ(got.size(), c.x.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.x[i], 1e-12) << i;
    detruit_vecteurs({b, x});
    EXPECT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
  }
}

TEST_F(Matrices, SingularAndDegenerateSystems) {
  Value* m = matrice(2, 2);
  // The columns {0,0} and {1,1} give A = [[0,1],[0,1]]; the first column is all zeros, so no pivot
  // exists and triangulation returns qel_res_indisponible_13.
  ASSERT_EQ(qel_matrice_remplit(kCtx, m, colonnes({{0, 0}, {1, 1}})), qel_res_ok);
  Value* b = vecteur({1, 1});
  EXPECT_EQ(qel_matrice_triangule(kCtx, m, b), qel_res_indisponible_13);
  // Back substitution on a zero diagonal: 11, the new vector bound all the same.
  Value* x = free_value();
  EXPECT_EQ(qel_matrice_resout(kCtx, m, b, x), qel_res_mauvaise_sorte);
  // The result was still bound as a long-tagged handle, so it must be destroyed as a vector
  // despite the error code.
  EXPECT_EQ(x->tag, qel_tag_long);
  EXPECT_EQ(qel_vecteur_detruit(kCtx, x), qel_res_ok);

  // Overflowing elements read back as 7, not as numbers.
  ASSERT_EQ(qel_matrice_remplit(kCtx, m, colonnes({{1e300, 1}, {1e300, 1}})), qel_res_ok);
  Value* grand = vecteur({1e300, 1e300});
  Value* y = free_value();
  // Each product element is 1e300·1e300 + 1·1e300, beyond the double range; the product call
  // itself succeeds, and only the listing reports qel_res_hors_limite.
  ASSERT_EQ(qel_matrice_produit_vecteur(kCtx, m, grand, y), qel_res_ok);
  EXPECT_EQ(qel_vecteur_liste(kCtx, y, free_value()), qel_res_hors_limite);
  detruit_vecteurs({b, grand, y});
  EXPECT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
}

TEST_F(Matrices, HandlesAreChecked) {
  Value* m = matrice(3, 3);
  Value* v = vecteur({1, 2, 3});
  // The raw handle number is kept so that nearby numbers can be forged from it: mh+1, and mh with
  // bit 20 flipped.
  const i32 mh = static_cast<i32>(m->data);
  // A vector handle is no matrix, and the other way round.
  EXPECT_EQ(qel_matrice_liste(kCtx, v, free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_vecteur_liste(kCtx, m, free_value()), qel_res_mauvais_type);
  // Small integers, negative ones, and numbers close to a live handle must not pass for a matrix;
  // each one gives qel_res_mauvais_type.
  for (i32 forge : {0, 1, -1, 12345, mh + 1, mh ^ (1 << 20)})
    EXPECT_EQ(qel_matrice_detruit(kCtx, n(forge)), qel_res_mauvais_type) << forge;
  EXPECT_EQ(qel_matrice_detruit(kCtx, str("x")), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
  // Freed: stale from now on, also when a new matrix takes its place.
  Value* autre = matrice(1, 1);
  EXPECT_EQ(qel_matrice_detruit(kCtx, n(mh)), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_liste(kCtx, n(mh), free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_matrice_detruit(kCtx, autre), qel_res_ok);
  EXPECT_EQ(qel_vecteur_detruit(kCtx, v), qel_res_ok);
  // A second destruction of the same vector is refused.
  EXPECT_EQ(qel_vecteur_detruit(kCtx, v), qel_res_mauvais_type);

  // Zero or negative dimensions give qel_res_mauvaise_sorte, while a string size gives
  // qel_res_mauvais_type.
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {-2, 3}})
    EXPECT_EQ(qel_matrice_cree(kCtx, free_value(), n(r), n(c)), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_vecteur_cree(kCtx, free_value(), n(0)), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_vecteur_cree(kCtx, free_value(), str("3")), qel_res_mauvais_type);
  // The result argument is already bound to 7, so it cannot take the handle, and creation fails
  // with qel_res_echec.
  EXPECT_EQ(qel_matrice_cree(kCtx, n(7), n(2), n(2)), qel_res_echec);
}

// Cells, blocks and handles in use.
struct EnUsage {
  // Live handle count, as reported by qel_handles_vivants.
  u32 handles;
  // Blocks in use for each size class: chunks times blocks per chunk, minus free blocks. For
  // example, 2 chunks of 64 blocks with 100 free gives 28.
  std::vector<u32> blocs;
  static EnUsage maintenant() {
    EnUsage f{qel_handles_vivants(), {}};
    for (u32 k = 0; k < kClassCount; ++k)
      f.blocs.push_back(qel_stats_classe(k).chunks * kSizeClasses[k].blocks_per_chunk -
                        qel_stats_classe(k).free_blocks);
    return f;
  }
  // Defaulted equality compares the handle count and every class entry.
  bool operator==(const EnUsage&) const = default;
};

TEST_F(Matrices, CyclesAndRefusalsLeaveNothingBehind) {
  // One such matrix is made and destroyed before the snapshot, so the twenty cycles are measured
  // against a state that has already held one.
  Value* essai = matrice(600, 3);  // columns of two pages
  ASSERT_EQ(qel_matrice_detruit(kCtx, essai), qel_res_ok);
  const EnUsage avant = EnUsage::maintenant();
  // Twenty cycles of create, multiply and destroy; after destruction, each handle Value is also
  // passed to release_value.
  for (int i = 0; i < 20; ++i) {
    Value* m = matrice(600, 3);
    Value* v = free_value();
    ASSERT_EQ(qel_vecteur_cree(kCtx, v, n(3)), qel_res_ok);
    Value* y = free_value();
    ASSERT_EQ(qel_matrice_produit_vecteur(kCtx, m, v, y), qel_res_ok);
    detruit_vecteurs({v, y});
    ASSERT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
    release_value(m);
    release_value(v);
    release_value(y);
  }
  // Columns past the page-count limit are refused part way: what was made
  // goes again.
  EXPECT_EQ(qel_matrice_cree(kCtx, free_value(), n(1 << 30), n(2)), qel_res_memoire);
  EXPECT_EQ(qel_vecteur_cree(kCtx, free_value(), n(1 << 30)), qel_res_memoire);
  const EnUsage apres = EnUsage::maintenant();
  // After the cycles and the two refused allocations, the handle count and the blocks in each
  // class must equal the snapshot.
  EXPECT_EQ(apres.handles, avant.handles);
  EXPECT_EQ(apres.blocs, avant.blocs);
}

TEST_F(Matrices, CursorsAndTransposition) {
  u32 m = 0;
  // A 3x3 matrix of reals at the lower level, addressed by number; element (r, c) is set to 10r+c,
  // so row 1, column 2 holds 12.
  ASSERT_EQ(qel_matrix_create(&m, 3, 3, kTailleReel), qel_res_ok);
  for (u32 c = 0; c < 3; ++c)
    for (u32 r = 0; r < 3; ++r) qel_reel_ecrit(qel_matrice_element(m, r, c), 10.0 * r + c);
  MatrixCursor k{};
  qel_matrice_curseur_ouvre(m, &k);
  EXPECT_EQ(qel_reel_lu(k.courant), 0.0);
  // place takes the column first, then the row: (2, 1) lands on row 1 of column 2, which holds 12.
  ASSERT_EQ(qel_matrice_curseur_place(&k, 2, 1), qel_res_ok);
  EXPECT_EQ(qel_reel_lu(k.courant), 12.0);
  // suivant steps down the column, to row 2 of column 2, which holds 22.
  qel_matrice_curseur_suivant(&k);
  EXPECT_EQ(qel_reel_lu(k.courant), 22.0);
  qel_matrice_curseur_suivant(&k);  // stays on the last row
  EXPECT_EQ(qel_reel_lu(k.courant), 22.0);
  // With 3 rows and 3 columns, index 3 is out of range in either position.
  EXPECT_EQ(qel_matrice_curseur_place(&k, 0, 3), qel_res_hors_index);
  EXPECT_EQ(qel_matrice_curseur_place(&k, 3, 0), qel_res_hors_index);
  qel_matrice_curseur_ferme(&k);
  // Transposition swaps (1,2) and (2,1), so 12 and 21 trade places.
  ASSERT_EQ(qel_matrice_transpose_adresse(m), qel_res_ok);
  EXPECT_EQ(qel_reel_lu(qel_matrice_element(m, 1, 2)), 21.0);
  EXPECT_EQ(qel_reel_lu(qel_matrice_element(m, 2, 1)), 12.0);
  qel_matrice_libere(m);

  u32 v = 0;
  ASSERT_EQ(qel_vecteur_alloue(&v, 600, kTailleReel), qel_res_ok);
  // Element i holds i, so each value the cursor reads equals its index.
  for (u32 i = 0; i < 600; ++i) qel_reel_ecrit(qel_vecteur_element(v, i), i);
  VectorCursor c{};
  qel_vecteur_curseur_ouvre(v, &c);
  ASSERT_EQ(qel_vecteur_curseur_place(&c, 499), qel_res_ok);
  qel_vecteur_curseur_suivant(&c);  // across the page
  EXPECT_EQ(qel_reel_lu(c.courant), 500.0);
  // Index 600 is one past the end of a 600-element vector.
  EXPECT_EQ(qel_vecteur_curseur_place(&c, 600), qel_res_hors_index);
  // debut returns the cursor to element 0.
  qel_vecteur_curseur_debut(&c);
  EXPECT_EQ(qel_reel_lu(c.courant), 0.0);
  qel_vecteur_curseur_ferme(&c);
  qel_vecteur_libere(v);
}

// 200 seeded, diagonally dominant systems of 1 to 60 unknowns: elimination
// and back substitution against numpy.linalg.solve, the product against
// numpy.dot.
constexpr char kSystemes[] = R"(import numpy as np
rng = np.random.default_rng(20261214)
for k in range(200):
    n = int(rng.integers(1, 61))
    a = rng.uniform(-1, 1, (n, n))
    a += np.diag(np.sign(np.diag(a) + 0.5) * (np.abs(a).sum(axis=1) + 1))
    b = rng.uniform(-10, 10, n)
    x = np.linalg.solve(a, b)
    y = a.dot(b)
    print(n, *[repr(float(v)) for v in a.T.ravel()], *[repr(float(v)) for v in b],
          *[repr(float(v)) for v in x], *[repr(float(v)) for v in y])
)";

TEST_F(Matrices, RandomSystemsMatchNumpy) {
  // The script prints, for each system, its size n, then the n·n entries column by column
  // (a.T.ravel()), then b, x and y with n numbers each.
  std::istringstream in(python(kSystemes, kPythonDebian));
  int systemes = 0;
  // Reading stops when no further size can be read; systemes counts the systems handled and must
  // reach 200.
  for (u32 taille = 0; in >> taille; ++systemes) {
    auto suite = [&](u32 k) {
      std::vector<double> xs(k);
      for (double& x : xs) in >> x;
      return xs;
    };
    // Declarators initialise in order, so suite consumes a, b, x and y in the order the script
    // printed them.
    const std::vector<double> a = suite(taille * taille), b = suite(taille), x = suite(taille),
                              y = suite(taille);
    std::vector<std::vector<double>> cols;
    for (u32 c = 0; c < taille; ++c)
      cols.emplace_back(a.begin() + c * taille, a.begin() + (c + 1) * taille);
    const i32 t = static_cast<i32>(taille);
    Value* m = matrice(t, t);
    ASSERT_EQ(qel_matrice_remplit(kCtx, m, colonnes(cols)), qel_res_ok);
    Value* vb = vecteur(b);
    Value* vy = free_value();
    // The product y = A·b is taken from the matrix as filled, before triangule is given m and vb.
    ASSERT_EQ(qel_matrice_produit_vecteur(kCtx, m, vb, vy), qel_res_ok);
    ASSERT_EQ(qel_matrice_triangule(kCtx, m, vb), qel_res_ok);
    Value* vx = free_value();
    ASSERT_EQ(qel_matrice_resout(kCtx, m, vb, vx), qel_res_ok);
    const std::vector<double> gx = contenu(vx), gy = contenu(vy);
    for (u32 i = 0; i < taille; ++i) {
      // The system number is streamed, so a failing comparison names the system it came from.
      EXPECT_NEAR(gx[i], x[i], kTolerance * std::max(1.0, std::fabs(x[i]))) << systemes;
      EXPECT_NEAR(gy[i], y[i], kTolerance * std::max(1.0, std::fabs(y[i]))) << systemes;
    }
    detruit_vecteurs({vb, vx, vy});
    ASSERT_EQ(qel_matrice_detruit(kCtx, m), qel_res_ok);
  }
  EXPECT_EQ(systemes, 200);
}

}  // namespace
