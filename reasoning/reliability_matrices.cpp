// The matrix hook table of the numeric module, every entry answering 46
// until the system fills it.
#include "reasoning/reliability_matrices.h"

#include <cstring>

namespace {

qel_res cree(u32*, u32, u32) { return qel_res_non_disponible; }
void libere(u32) {}
u32 element(u32, u32, u32) { return 0; }
qel_res vecteur(u32*, u32) { return qel_res_non_disponible; }
u32 entree(u32, u32) { return 0; }
qel_res produit(u32, u32, u32*) { return qel_res_non_disponible; }
qel_res triangule(u32, u32) { return qel_res_non_disponible; }

MatricesNumeriques g_matrices{cree,   libere,  element,   vecteur, libere,
                              entree, produit, triangule, produit};

}  // namespace

MatricesNumeriques* rel_matrices() { return &g_matrices; }

double rel_reel_lu(u32 adresse) {
  double d = 0;
  memcpy(&d, at<u8>(adresse), sizeof d);
  return d;
}

void rel_reel_ecrit(u32 adresse, double d) { memcpy(at<u8>(adresse), &d, sizeof d); }
