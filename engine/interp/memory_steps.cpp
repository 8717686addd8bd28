// The engine memory set-up and the steps later modules add to it.
#include "engine/interp/memory_steps.h"

#include "engine/interp/interp.h"
#include "engine/memory/allocator.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "engine/values/values.h"
#include "host/arena.h"

namespace {

struct PlaceEtapes {
  u32 nombre;
  qel_etape_memoire_fn etapes[kEtapesParPlace];
};

PlaceEtapes g_places[kPlacesEtapesMemoire] = {};
bool g_ready = false;

qel_res etapes_apres_sortes() { return qel_lance_etapes_memoire(kEtapeApresSortes); }
qel_res etapes_apres_pages() { return qel_lance_etapes_memoire(kEtapeApresPagesAtomes); }

}  // namespace

qel_res qel_init_memoire() {
  if (!host_arena_init()) return qel_res_memoire;
  qel_mode_affichage = 0;
  // Unification compares a decimal with another number by the decimal
  // arithmetic's order, which lies above it.
  qel_installe_ordre_decimal(qel_ordre_decimal);
  // Steps in their fixed order; each runs only while the previous gave 1.
  qel_res (*const steps[])() = {
      qel_init_pools,           // nine size-class pools
      qel_init_cellules,        // cell pool
      qel_init_chunks,          // large-list chunk pool
      qel_init_cadres,          // the interpreter's frame directory, empty
      qel_init_sortes,          // byte-block kind table
      etapes_apres_sortes,      // added steps (the object-atom table)
      qel_init_table_atomes,    // the 16 empty atom buckets
      qel_init_pages_atomes,    // the empty atom record pages
      etapes_apres_pages,       // added steps (the method-record pool)
      qel_init_reels,           // double pool
      qel_init_pools_messages,  // the two message node pools
      qel_init_table_messages,  // the message table of 16 free Values
  };
  for (auto step : steps) {
    qel_res r = step();
    if (r != qel_res_ok) return r;
  }
  g_ready = true;
  return qel_res_ok;
}

bool qel_memoire_prete() { return g_ready; }

qel_res qel_ajoute_etape_memoire(u32 place, qel_etape_memoire_fn step) {
  if (place >= kPlacesEtapesMemoire) return qel_res_hors_index;
  PlaceEtapes& p = g_places[place];
  for (u32 i = 0; i < p.nombre; ++i)
    if (p.etapes[i] == step) return qel_res_ok;
  if (p.nombre == kEtapesParPlace) return qel_res_memoire;
  p.etapes[p.nombre++] = step;
  return qel_res_ok;
}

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
  for (PlaceEtapes& p : g_places) p = PlaceEtapes{};
  g_ready = false;
}
