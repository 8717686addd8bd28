// The steps later modules add to the engine memory set-up.
#include "engine/values.h"

namespace {

// The steps registered at one place, in registration order; nombre counts those in use.
struct PlaceEtapes {
  u32 nombre;
  qel_etape_memoire_fn etapes[kEtapesParPlace];
};

PlaceEtapes g_places[kPlacesEtapesMemoire] = {};

}  // namespace

// Registering a step already present returns ok without a second entry, and a full place returns
// qel_res_memoire.
qel_res qel_ajoute_etape_memoire(u32 place, qel_etape_memoire_fn step) {
  if (place >= kPlacesEtapesMemoire) return qel_res_hors_index;
  PlaceEtapes& p = g_places[place];
  for (u32 i = 0; i < p.nombre; ++i)
    if (p.etapes[i] == step) return qel_res_ok;
  if (p.nombre == kEtapesParPlace) return qel_res_memoire;
  p.etapes[p.nombre++] = step;
  return qel_res_ok;
}

// Runs the steps in registration order and stops at the first failure, returning its code.
qel_res qel_lance_etapes_memoire(u32 place) {
  if (place >= kPlacesEtapesMemoire) return qel_res_hors_index;
  const PlaceEtapes& p = g_places[place];
  for (u32 i = 0; i < p.nombre; ++i) {
    qel_res r = p.etapes[i]();
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

void qel_reset_etapes_memoire() {
  // Empties every place.
  for (PlaceEtapes& p : g_places) p = PlaceEtapes{};
}
