// Matrices of reals in paged arrays: elimination with back substitution
// (built-ins 1740 and 1741, n = 100 and 300) and the product by a vector
// (built-in 1739, n = 1000), each against the same work on a contiguous
// std::vector<double> stored column by column, registered in turn so that
// the two run interleaved; minimum and median of the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/channels.h"
#include "bench/bench_startup.h"
#include "builtins/matrices.h"
#include "kbase/objects.h"

namespace {

// Each benchmark repeats this many times and reports only aggregates: the default mean, median and
// standard deviation plus the "min" statistic added in statistiques.
constexpr int kRepetitions = 7;

// Only the engine benchmarks call this and skip when it fails; the std::vector twins run without
// it.
bool demarre() { return bench_demarre_systeme(); }

// A diagonally dominant system of n unknowns, column by column.
std::vector<double> systeme(u32 n) {
  // The diagonal is 2n while every other entry is a sine in [-1, 1], so for n = 100 each diagonal
  // 200 outweighs the 99 others of its row. Storage is column-major: for n = 3, row 1 of column 2
  // sits at index 2*3+1 = 7.
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (u32 c = 0; c < n; ++c)
    for (u32 r = 0; r < n; ++r)
      a[static_cast<size_t>(c) * n + r] = r == c ? 2.0 * n : std::sin(1.0 + r * 7 + c * 13);
  return a;
}
// The right-hand side b[i] = cos(0.37 i), so b[0] = 1.
std::vector<double> second_membre(u32 n) {
  std::vector<double> b(n);
  for (u32 i = 0; i < n; ++i) b[i] = std::cos(i * 0.37);
  return b;
}

// Copies the column-major vector into matrix handle m one element at a time through
// qel_matrice_element(m, r, c).
void charge(u32 m, const std::vector<double>& a, u32 n) {
  for (u32 c = 0; c < n; ++c)
    for (u32 r = 0; r < n; ++r) qel_reel_ecrit(qel_matrice_element(m, r, c), a[size_t{c} * n + r]);
}
void charge_vecteur(u32 v, const std::vector<double>& b) {
  for (u32 i = 0; i < b.size(); ++i) qel_reel_ecrit(qel_vecteur_element(v, i), b[i]);
}

// m and v are allocated once, but both are reloaded inside the timed loop, so each solve starts
// from the same system and the copy counts in the time, as does the copy at the top of the
// std::vector loop.
void BM_Resout_Pelvorn(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  const u32 n = static_cast<u32>(state.range(0));
  const std::vector<double> a = systeme(n), b = second_membre(n);
  u32 m = 0, v = 0;
  if (qel_matrix_create(&m, n, n, kTailleReel) != qel_res_ok ||
      qel_vecteur_alloue(&v, n, kTailleReel) != qel_res_ok)
    return state.SkipWithError("allocation refused");
  for (auto _ : state) {
    charge(m, a, n);
    charge_vecteur(v, b);
    u32 x = 0;
    // Triangulation with pivoting runs first on m and v; back substitution then yields a new
    // vector x, which is freed each iteration.
    if (qel_matrice_triangule_pivot(m, v) != qel_res_ok ||
        qel_matrice_resout_triangle(m, v, &x) != qel_res_ok)
      return state.SkipWithError("solve failed");
    // Reading x[0] keeps the solution from being discarded as unused.
    benchmark::DoNotOptimize(qel_reel_lu(qel_vecteur_element(x, 0)));
    qel_vecteur_libere(x);
  }
  qel_vecteur_libere(v);
  qel_matrice_libere(m);
}

// The same elimination with partial pivoting and back substitution.
void BM_Resout_Vector(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const std::vector<double> a0 = systeme(n), b0 = second_membre(n);
  for (auto _ : state) {
    std::vector<double> a = a0, b = b0, x(n, 0.0);
    // el(r, c) addresses a in place column by column, the same layout systeme builds.
    auto el = [&](u32 r, u32 c) -> double& { return a[size_t{c} * n + r]; };
    // Pivots run over the first n-1 columns; the last has nothing below its diagonal to eliminate.
    for (u32 k = 0; k + 1 < n; ++k) {
      u32 p = k;
      // The row with the largest magnitude in column k from row k down becomes the pivot; the
      // strict > keeps the earliest row on ties.
      for (u32 j = k; j < n; ++j)
        if (std::fabs(el(j, k)) > std::fabs(el(p, k))) p = j;
      if (p != k) {
        // Columns before k are already zero in rows k and p, so only columns k to n-1 are swapped.
        for (u32 c = k; c < n; ++c) std::swap(el(k, c), el(p, c));
        std::swap(b[k], b[p]);
      }
      const double piv = el(k, k);
      // For each later column i, rows below k get a(j,i) -= a(j,k)*a(k,i)/pivot, walking
      // contiguous memory in the inner loop.
      for (u32 i = k + 1; i < n; ++i) {
        const double aki = el(k, i);
        double* ci = &el(0, i);
        const double* ck = &el(0, k);
        for (u32 j = k + 1; j < n; ++j) ci[j] -= (ck[j] * aki) / piv;
      }
      // Column k is zeroed only after every other column has been updated, since the loop above
      // reads its entries through ck.
      for (u32 j = k + 1; j < n; ++j) {
        b[j] -= (b[k] * el(j, k)) / piv;
        el(j, k) = 0.0;
      }
    }
    // r-- > 0 counts down without unsigned wrap: for n = 3 it visits 2, 1, 0 and stops.
    for (u32 r = n; r-- > 0;) {
      double s = 0.0;
      for (u32 j = r + 1; j < n; ++j) s += el(r, j) * x[j];
      x[r] = (b[r] - s) / el(r, r);
    }
    benchmark::DoNotOptimize(x.data());
  }
}

// The matrix and vector are loaded once before the loop, so only the product and the release of
// each result y are timed.
void BM_Produit_Pelvorn(benchmark::State& state) {
  if (!demarre()) return state.SkipWithError("start-up failed");
  const u32 n = static_cast<u32>(state.range(0));
  u32 m = 0, v = 0;
  if (qel_matrix_create(&m, n, n, kTailleReel) != qel_res_ok ||
      qel_vecteur_alloue(&v, n, kTailleReel) != qel_res_ok)
    return state.SkipWithError("allocation refused");
  charge(m, systeme(n), n);
  charge_vecteur(v, second_membre(n));
  for (auto _ : state) {
    u32 y = 0;
    if (qel_matrice_produit(m, v, &y) != qel_res_ok) return state.SkipWithError("refused");
    benchmark::DoNotOptimize(qel_reel_lu(qel_vecteur_element(y, 0)));
    qel_vecteur_libere(y);
  }
  qel_vecteur_libere(v);
  qel_matrice_libere(m);
}

void BM_Produit_Vector(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const std::vector<double> a = systeme(n), x = second_membre(n);
  for (auto _ : state) {
    std::vector<double> y(n, 0.0);
    // Accumulates y += column c times x[c], reading each column contiguously: n = 1000 gives 10^6
    // multiply-adds.
    for (u32 c = 0; c < n; ++c) {
      const double* col = &a[size_t{c} * n];
      for (u32 r = 0; r < n; ++r) y[r] += col[r] * x[c];
    }
    benchmark::DoNotOptimize(y.data());
  }
}

// The shared settings: repetitions, aggregates only, an added minimum, microseconds.
void statistiques(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->Unit(benchmark::kMicrosecond);
}

// Each engine case is registered right before its std::vector twin at the same n.
BENCHMARK(BM_Resout_Pelvorn)->Arg(100)->Apply(statistiques);
BENCHMARK(BM_Resout_Vector)->Arg(100)->Apply(statistiques);
BENCHMARK(BM_Resout_Pelvorn)->Arg(300)->Apply(statistiques);
BENCHMARK(BM_Resout_Vector)->Arg(300)->Apply(statistiques);
BENCHMARK(BM_Produit_Pelvorn)->Arg(1000)->Apply(statistiques);
BENCHMARK(BM_Produit_Vector)->Arg(1000)->Apply(statistiques);

}  // namespace
