// Shared set-up of the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include "base/channels.h"

#include "builtins/clock_counters.h"
#include "builtins/compare.h"
#include "builtins/dde.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "engine/files/app_globals.h"
#include "engine/files/start_info.h"
#include "engine/files/volumes.h"
#include "engine/interp/clauses.h"
#include "engine/interp/construct_bodies.h"
#include "engine/interp/interp.h"
#include "engine/interp/interrupt.h"
#include "engine/interp/memory_steps.h"
#include "engine/interp/object_store.h"
#include "engine/interp/registration.h"
#include "engine/memory/allocator.h"
#include "engine/memory/handles.h"
#include "engine/memory/memory_report.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/values.h"
#include "kbase/objects.h"
#include "reasoning/application.h"
#include "reasoning/poly_module.h"
#include "system/engine_init.h"
#include "system/interp_init.h"

#include "engine/files/files.h"
#include "engine/interp/canaux.h"
#include "engine/text/numbers.h"
#include "host/clock.h"
#include "host/dde.h"
#include "host/durable.h"
#include "host/files.h"
#include "host/memory.h"
#include "host/proc.h"
#include "host/recorders.h"
#include "host/settings.h"
#include "host/window.h"
#include "kbase/bank_registry.h"
#include "kbase/journals.h"
#include "kbase/kbfile.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "kbase/seams.h"
#include "kbase/slotrefs.h"
#include "kbase/start_image.h"
#include "kbase/timers.h"
#include "system/app_start.h"
#include "system/main_window.h"
#include "system/message_file.h"
#include "system/processes.h"
#include "system/startup.h"

// The C runtime's generator starts as if seeded with 1.
inline constexpr u32 kGraineInitiale = 1;

// Engine lives of this test process: each reset starts a new one, and a
// set-up made once per life compares the life it was made in.
inline u32 g_vie_moteur = 1;

// True on the first call for `vue` in the current engine life.
inline bool premiere_fois(u32* vue) {
  if (*vue == g_vie_moteur) return false;
  *vue = g_vie_moteur;
  return true;
}

// Brings every module back to the state of a fresh process: the engine is
// down and its memory discarded, hooks and settings are the defaults.
inline void reset_engine() {
  host_window_reset();
  host_settings_reset();
  host_set_clock(nullptr);
  host_set_random(nullptr);
  host_seed_random(kGraineInitiale);
  host_reset_drive_roots();
  host_reset_system_dirs();

  out_reset();
  qel_reset_demarrage();
  qel_reset_application();
  qel_reinitialise_fenetre_principale();
  qel_dde_reset();
  qel_odbc_reset();
  qel_odbc_reset_classes();
  host_dde_reset();
  qel_reset_canaux();
  qel_reset_fichier_string();
  msdos_reset_fichiers();
  os_reset_maths();
  os_init_horloge();
  qel_reset_horloge_compteurs();

  qel_reset_banques();
  host_fault_reset();
  qel_reset_fichier_compile();
  qel_reset_methodes();
  qel_reset_journaux();
  qel_reset_minuteurs();
  qel_reset_journaux();
  qel_reset_minuteurs();
  qel_reset_references();
  qel_reset_table_objets();
  qel_reset_image_depart();
  qel_installe_compare_slot(nullptr);

  qel_reset_valeurs();
  qel_reset_pools();
  qel_reset_atomes();
  qel_reset_cadres();
  qel_reset_appels();
  qel_reset_interruptions();
  qel_reset_chunks();
  qel_reset_messages();
  qel_reset_predefinis();
  qel_reset_enregistrement();
  qel_reset_decimal();
  qel_reset_variables_clause();
  qel_reset_interpreteur();
  qel_reset_valeur_courante();
  qel_reset_info_depart();
  host_proc_reset();
  host_reset_recorders();
  polynome_reset_module();
  raisonnement_reset();
  qel_reset_handles();
  qel_reset_objets();
  qel_reset_etapes_memoire();
  *qel_crochets_kbase() = qel_crochets_kbase_defaut();
  qel_rearme_memoire_epuisee();
  qel_installe_parcours_banque(nullptr);
  qel_installe_compteur_occupe(nullptr);
  qel_installe_fichiers_defaut(nullptr, nullptr);
  qel_fixe_separateur_decimal('.');
  qel_restaure_point_decimal();

  host_mem_reset();
  ++g_vie_moteur;
}

// Every test starts on a fresh engine, as if it ran alone in its process, so
// a whole test binary passes in any order.
class EngineResetListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { reset_engine(); }
};
inline const bool kEngineResetInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EngineResetListener);
  return true;
}();

// Prepares engine memory once per engine life, with the trace going to an
// anonymous temporary file (so no test writes "message.txt" where it runs).
inline void ensure_engine() {
  static FILE* const trace = tmpfile();
  if (!out_trace_ouverte()) out_set_trace(trace);
  if (!qel_memoire_prete()) {
    ASSERT_EQ(qel_init_memoire_objets(), qel_res_ok);
  }
}

// Fixture that prepares engine memory.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_engine(); }
};
