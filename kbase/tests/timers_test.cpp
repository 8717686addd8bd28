// Timer objects on the host's virtual clock, and handler calls of models and
// callback objects.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// Start of the virtual clock in seconds; each test sets the clock from this base, so due times
// read as offsets from it.
constexpr int64_t kDebut = 1000000;
// The same cell that timers.cpp uses as kSlotIdentifiant; the tests use it to reach the id slot
// directly.
constexpr u32 kPredefIdMinuteur = 169;  // the timer-id slot

// State shared between the tests and the plain-function callbacks below, which get no context
// pointer; the fixture resets it before each test.
std::vector<int64_t> g_runs;
HostVirtualClock* g_horloge = nullptr;
u32 g_id = 0;
Value g_a_detruire = kFreeValue;
bool g_reentre = false;

// Window-timer start service: it hands out ids 1, 2, 3 in call order and reads the time from the
// virtual clock, so the first timer made in a test always gets id 1.
qel_res demarre(u32* id, int64_t* now) {
  *id = ++g_id;
  *now = g_horloge->now().seconds;
  return qel_res_ok;
}
u32 g_arrets = 0;
std::vector<u32> g_arretes;
// Stop service: it counts stops and keeps the stopped ids in order, for comparison with expected
// id lists.
qel_res arrete(u32 id) {
  ++g_arrets;
  g_arretes.push_back(id);
  return qel_res_ok;
}

// Timer handler: logs the clock time of each run. With g_reentre set it ticks window timer 1 from
// inside the run, and with g_a_detruire bound it destroys its own timer object.
qel_res note_run(Value* t) {
  g_runs.push_back(g_horloge->now().seconds);
  if (g_reentre) qel_timer_tick(1, g_horloge->now().seconds + 100);
  if (!est_libre(g_a_detruire)) qel_timer_detruit(kCtxEngine, t);
  return qel_res_ok;
}

class MinuteurTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    g_runs.clear();
    g_id = 0;
    g_arrets = 0;
    g_arretes.clear();
    g_a_detruire = kFreeValue;
    g_reentre = false;
    horloge_.set(kDebut);
    g_horloge = &horloge_;
    *qel_services_minuteurs() = ServicesMinuteurs{demarre, arrete};
    handler_.tag = qel_tag_pointeur;
    // Wraps note_run as a kNativeHandler native inside a pointer-tagged value, the handler form
    // that qel_timer_execute calls directly.
    handler_.data = qel_native_of(kNativeHandler, note_run, "test_note_run");
  }
  // Creates a timer on a fresh atom with the given period and free data; creation reads the clock,
  // so the first due time is the current time plus the period.
  Value cree(i32 period) {
    Value t = nouvel_atome("tm");
    Value p = val_entier(period), d = kFreeValue;
    EXPECT_EQ(qel_timer_cree(kCtxEngine, &t, &p, &handler_, &d), qel_res_ok);
    return t;
  }
  // Moves the clock and ticks only window timer 1, which is the first timer made in each test.
  void tic(int64_t at) {
    horloge_.set(at);
    qel_timer_tick(1, at);
  }
  HostVirtualClock horloge_;
  Value handler_ = kFreeValue;
};

// Created at kDebut with period 5, so it is due at kDebut+5; each run adds one period to the due
// time, so ticks 1 to 9 give one run at 5 and leave it due at 10.
TEST_F(MinuteurTest, RunsEveryPeriodAndCatchesUpOnePeriodPerTick) {
  cree(5);
  for (int64_t s = 1; s <= 9; ++s) tic(kDebut + s);
  EXPECT_EQ(g_runs, (std::vector<int64_t>{kDebut + 5}));
  // The ticks from 10 to 16 are missed: due at 10, the timer runs at 17 (due
  // then 15) and at 18 (due then 20), not at 19.
  for (int64_t s : {17, 18, 19}) tic(kDebut + s);
  EXPECT_EQ(g_runs, (std::vector<int64_t>{kDebut + 5, kDebut + 17, kDebut + 18}));
  // After the run at 18 the timer was due at 20, so this tick runs it.
  tic(kDebut + 20);
  EXPECT_EQ(g_runs.back(), kDebut + 20);
}

// Changing the period rewrites only the period slot: the due time stays at kDebut+60, the run
// there adds the new period of 1, and the next run is at 61.
TEST_F(MinuteurTest, NewPeriodTakesEffectAfterTheNextRun) {
  Value t = cree(60);
  tic(kDebut + 10);
  Value un = val_entier(1);
  ASSERT_EQ(qel_timer_periode(kCtxEngine, &t, &un), qel_res_ok);
  for (int64_t s = 11; s <= 61; ++s) tic(kDebut + s);
  EXPECT_EQ(g_runs, (std::vector<int64_t>{kDebut + 60, kDebut + 61}));
}

// During the run the busy counter is 1, so the nested tick returns without running; the counter is
// lowered again after the run.
TEST_F(MinuteurTest, BusyTimerIsNotReentered) {
  cree(1);
  g_reentre = true;
  tic(kDebut + 1);
  EXPECT_EQ(g_runs.size(), 1u) << "the tick from inside the handler was skipped";
  tic(kDebut + 2);
  EXPECT_EQ(g_runs.size(), 2u) << "the busy counter came back to 0";
}

// qel_timer_detruit called from inside the handler stops window timer 1 and forgets its record,
// and qel_timer_tick lowers the busy counter only if the slot still exists.
TEST_F(MinuteurTest, HandlerMayDestroyItsOwnTimer) {
  Value t = cree(1);
  g_a_detruire = t;
  tic(kDebut + 1);
  EXPECT_EQ(g_runs.size(), 1u);
  EXPECT_FALSE(objet(&t)->flags & kFlagInstance);
  EXPECT_EQ(g_arrets, 1u);
  g_a_detruire = kFreeValue;
  tic(kDebut + 2);
  EXPECT_EQ(g_runs.size(), 1u) << "a destroyed timer is not found again";
}

// A second creation on the same atom fails at instantiation, before the start service, so no id 2
// is issued; a string period fails before any object is made.
TEST_F(MinuteurTest, CreatingTwiceGives16AndStartsNoSecondTimer) {
  Value t = cree(5);
  Value p = val_entier(5), d = kFreeValue;
  EXPECT_EQ(qel_timer_cree(kCtxEngine, &t, &p, &handler_, &d), qel_res_sorte_fixee);
  EXPECT_EQ(g_id, 1u);
  Value u = nouvel_atome("tm_u"), texte = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &texte, "5"), qel_res_ok);
  EXPECT_EQ(qel_timer_cree(kCtxEngine, &u, &texte, &handler_, &d), qel_res_echec);
  EXPECT_EQ(g_id, 1u) << "a refused period starts no window timer";
  EXPECT_FALSE(objet(&u)->flags & kFlagInstance);
  release_value(&texte);
}

// Created at kDebut and due at +5. The restart at +3 stops id 1, starts id 2 and sets the due time
// to 3+5=8, so id 2's tick at +7 does nothing and its tick at +8 runs once.
TEST_F(MinuteurTest, RestartSchedulesFromNowOnANewWindowTimer) {
  Value t = cree(5);
  horloge_.set(kDebut + 3);
  ASSERT_EQ(qel_timer_relance(kCtxEngine, &t), qel_res_ok);
  EXPECT_EQ(g_arrets, 1u);
  qel_timer_tick(2, kDebut + 7);
  EXPECT_TRUE(g_runs.empty());
  horloge_.set(kDebut + 8);
  qel_timer_tick(2, kDebut + 8);
  EXPECT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(qel_timer_tick(1, kDebut + 9), qel_res_echec) << "the old id names no timer";
}

// The timer-id slot is rule-visible: whatever number is forged into it, a
// destruction or a restart stops only the window timer started for that
// object, and ticks still run the object each window timer belongs to.
TEST_F(MinuteurTest, AForgedTimerIdReachesNoOtherTimer) {
  // Each forged value is tried in a fresh round with two new timers.
  const std::vector<Value> forges = {val_entier(0),        val_entier(0xFFFF), val_long(65536),
                                     val_long(0x7FFFFFFF), val_entier(2),      val_long(-4096)};
  for (const Value& forge : forges) {
    // Clears the record of started timers and restores the default services, so the test services
    // are installed again and the ids restart at 1.
    qel_reset_minuteurs();
    *qel_services_minuteurs() = ServicesMinuteurs{demarre, arrete};
    g_id = 0;
    g_arretes.clear();
    g_runs.clear();
    horloge_.set(kDebut);
    Value t = cree(1);  // window timer 1
    Value u = cree(1);  // window timer 2
    Value* slot = nullptr;
    // t's id slot is overwritten with the forged number before the restart.
    ASSERT_EQ(qel_get_slot(kCtxEngine, &t, predef(kPredefIdMinuteur), &slot), qel_res_ok);
    *slot = forge;
    horloge_.set(kDebut + 3);
    // The restart stops id 1 as found in the record, not the forged number, and starts id 3.
    ASSERT_EQ(qel_timer_relance(kCtxEngine, &t), qel_res_ok);  // window timer 3
    EXPECT_EQ(g_arretes, (std::vector<u32>{1})) << forge.data;
    *slot = forge;
    // u holds id 2 and was due at kDebut+1, so this tick runs u once.
    qel_timer_tick(2, kDebut + 3);
    EXPECT_EQ(g_runs.size(), 1u) << "timer 2 still runs its own object";
    // Destroying t stops id 3 as found in the record, and leaves u and its id 2 untouched.
    EXPECT_EQ(qel_timer_detruit(kCtxEngine, &t), qel_res_ok);
    EXPECT_EQ(g_arretes, (std::vector<u32>{1, 3})) << forge.data;
    EXPECT_TRUE(objet(&u)->flags & kFlagInstance);
    EXPECT_EQ(qel_timer_tick(3, kDebut + 10), qel_res_echec) << "timer 3 died with its object";
    qel_timer_tick(2, kDebut + 10);
    EXPECT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(qel_timer_detruit(kCtxEngine, &u), qel_res_ok);
    EXPECT_EQ(g_arretes, (std::vector<u32>{1, 3, 2}));
  }
}

qel_res g_appel_code = qel_res_ok;
std::vector<u32> g_appel_args;
// Native model handler: records the receiver and the second argument, which qel_appelle_methode
// fills with the selector, and answers g_appel_code.
qel_res gestionnaire(qel_mot_contexte, Value* r, Value* m, Value*) {
  g_appel_args = {r->data, m->data};
  return g_appel_code;
}

// Steps through the branches of qel_appelle_methode. A model with no handler slot fails; cell 271
// is the handler-slot key, the same one timers.cpp uses as kObjGestionnaire.
TEST_F(MinuteurTest, HandlerCallsOfModelsAndCallbackObjects) {
  Value m = modele("hc_modele");
  Value r = nouvel_atome("hc_r"), sel = nouvel_atome("hc_sel"), a = kFreeValue;
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &m, &sel, &a), qel_res_echec) << "no handler";
  Value h{qel_tag_pointeur, qel_native_of(kNativeHandler, gestionnaire, "test_gestionnaire")};
  Value cle = cellule(271);
  ASSERT_EQ(qel_ecrit_slot_simple(&m, &cle, &h), qel_res_ok);
  // The handler's result code is passed back unchanged.
  g_appel_code = qel_res_hors_index;
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &m, &sel, &a), qel_res_hors_index);
  EXPECT_EQ(g_appel_args, (std::vector<u32>{r.data, sel.data}));

  // An instance of the callback model whose handler is a string fails with qel_res_echec, while a
  // model with the same handler answers qel_res_mauvaise_sorte.
  Value rappel = instance(cellule(kObjModeleRappel), "hc_rappel");
  Value texte = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &texte, "pas un gestionnaire"), qel_res_ok);
  ASSERT_EQ(qel_ecrit_slot_simple(&rappel, &cle, &texte), qel_res_ok);
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &rappel, &sel, &a), qel_res_echec);
  ASSERT_EQ(qel_ecrit_slot_simple(&m, &cle, &texte), qel_res_ok);
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &m, &sel, &a), qel_res_mauvaise_sorte);

  // A plain instance gets no handler call: the plain read fails, any other selector gives
  // qel_res_mauvais_type, and a bare atom that is neither a model nor an instance gives
  // qel_res_pas_instance.
  Value simple = instance(m, "hc_simple"), lecture = cellule(kObjSelLireSimple);
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &simple, &lecture, &a), qel_res_echec);
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &simple, &sel, &a), qel_res_mauvais_type);
  EXPECT_EQ(qel_appelle_methode(kCtxEngine, &r, &r, &sel, &a), qel_res_pas_instance);
  release_value(&texte);
}

}  // namespace
