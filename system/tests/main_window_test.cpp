// The main window: creation, the message loop and its hook, close and the
// quit request, the inactivity tick on the virtual clock, script timers and
// the clipboard text transfer.
#include "system/main_window.h"

#include <string>
#include <vector>

#include "engine/tests/interp_fixture.h"
#include "engine/values/unify.h"
#include "host/clock.h"
#include "host/memory.h"
#include "kbase/models.h"
#include "system/startup.h"

namespace {

// How record/2 answers the hook's call: bind B to the "non" object atom, bind it to an unrelated
// atom, leave it unbound, fail, or return a memory error.
enum HookMode { kBindFalse, kBindOther, kLeaveFree, kFail, kError };
HookMode g_mode = kLeaveFree;
// The builtins and the tick callback are plain functions with no state of their own, so they
// report through these globals, which SetUp clears.
std::vector<u32> g_events;  // operation atoms the system hook received
u32 g_message_hooks = 0;
// One (timer id, calendar seconds) pair per call of tick.
std::vector<std::pair<u32, int64_t>> g_ticks;

// record(Op, B): notes Op and answers by the mode, binding B as asked.
qel_res record(Value* const* a, u32, Value*) {
  // a[0] is Op, and its data is the atom number that event() gives for the same event object.
  g_events.push_back(a[0]->data);
  switch (g_mode) {
    case kBindFalse:
      // Of the five modes, only this one makes close keep the window in
      // CloseReachesTheSystemHookWhichMayRefuse.
      return unify(kCtxInterp, obj_atom(kObjNon), a[1]);
    case kBindOther: {
      Value other = rules::atom("true_enough");
      return unify(kCtxInterp, &other, a[1]);
    }
    case kLeaveFree:
      return qel_res_ok;
    case kFail:
      return qel_res_echec;
    case kError:
      return qel_res_memoire;
  }
  return qel_res_ok;
}

qel_res count_message(Value* const*, u32, Value*) {
  ++g_message_hooks;
  // The error is returned on purpose, to check that the loop goes on delivering messages.
  return qel_res_memoire;  // an error of the message hook is ignored
}

// Installed as the window services' timer callback: it notes each call and succeeds.
qel_res tick(u32 id, int64_t seconds) {
  g_ticks.emplace_back(id, seconds);
  return qel_res_ok;
}

class MainWindow : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The host windows, the virtual clock and the main-window state are all reset, so each test
    // starts with no window and a clock at its starting values.
    host_window_reset();
    host_set_clock(&clock_);
    qel_reinitialise_fenetre_principale();
    g_mode = kLeaveFree;
    g_events.clear();
    g_message_hooks = 0;
    g_ticks.clear();
    // In a fresh engine these objects may not be atoms yet. Each gets its own atom evt_<k>, so the
    // numbers the hook receives can be told apart.
    for (u32 k : {kObjEvenementFin, kObjEvenementInactivite, kObjNon}) {
      if (obj_atom(k)->tag != qel_tag_atome)
        *obj_atom(k) = atom(("evt_" + std::to_string(k)).c_str());
    }
    *predef(kPredefProcedureSysteme) = atom("no_hook_defined");
    // record takes two arguments (Op, B) and count_message none, matching the goals the hook
    // clauses call.
    ASSERT_EQ(register_named_builtin("record", record, nullptr, 2, kNoSecondCount, 0, 1),
              qel_res_ok);
    ASSERT_EQ(
        register_named_builtin("count_message", count_message, nullptr, 0, kNoSecondCount, 0, 1),
        qel_res_ok);
    // The class is registered once here. CreationRefusalsGive35 registers again after
    // host_window_reset.
    ASSERT_EQ(qel_enregistre_classe_principale(kInstance), qel_res_ok);
  }
  void TearDown() override {
    host_window_reset();
    // The clock is unset because clock_ dies with the fixture and must not stay installed.
    host_set_clock(nullptr);
    InterpTest::TearDown();
  }

  // hook(Op, A, B) :- record(Op, B), made the system hook procedure.
  void define_system_hook() {
    Value s = script("s_hook");
    Value op = var("Op"), a = var("A"), b = var("B");
    // The hook clause has three arguments, and its body hands record only Op and B.
    clause(s, term("hook", {op, a, b}), term("record", {op, b}), 3);
    prepare("hook");
    Value hook = atom("hook");
    // The hook procedure must exist before it is installed as the system procedure.
    ASSERT_EQ(qel_existe_objet(kCtxEngine, &hook), qel_res_ok);
    *predef(kPredefProcedureSysteme) = hook;
  }
  void create() { ASSERT_EQ(qel_create_main_window(kInstance, 1), qel_res_ok); }
  // Runs the loop until quit (1) or until the queue runs dry (0).
  qel_res loop() { return qel_boucle_messages(&exit_code_); }
  // The atom number of an event object, comparable with the entries of g_events.
  static u32 event(u32 k) { return obj_atom(k)->data; }

  static constexpr u32 kInstance = 0x400000;
  // The tests below read the tick counter as 5000 ms and the calendar time as 1000 s when they
  // begin.
  HostVirtualClock clock_{1000, 0, 5000};
  i32 exit_code_ = -1;
};

// Created hidden, with the "Pelvorn" title, the overlapped style and an empty menu bar drawn once.
TEST_F(MainWindow, CreatedHiddenWithItsTitleAndAnEmptyMenuBar) {
  create();
  u32 w = qel_fenetre_principale();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(host_window_class(w), kClassePrincipale);
  EXPECT_EQ(host_window_title(w), "Pelvorn");
  EXPECT_FALSE(host_window_visible(w));
  EXPECT_EQ(host_window_style(w), kStyleOverlappedWindow);
  EXPECT_EQ(host_window_menu(w), qel_barre_menus());
  EXPECT_TRUE(host_menu_items(qel_barre_menus()).empty());
  EXPECT_EQ(host_menu_bar_draws(w), 1u);
  EXPECT_TRUE(host_gdi_object_exists(qel_contexte_dessin()));
}

TEST_F(MainWindow, MenusOffKeepTheClassMenuAndACaptionOnly) {
  StartContext ctx{};
  // -co turns menus off before create, and create then picks the caption style and the class menu.
  ASSERT_EQ(qel_analyse_ligne_commande("-co", &ctx), qel_res_ok);
  ASSERT_EQ(qel_menus_actifs(), 0u);
  create();
  u32 w = qel_fenetre_principale();
  EXPECT_EQ(host_window_style(w), kStyleCaption);
  u32 menu = host_window_menu(w);
  EXPECT_EQ(host_menu_resource(menu), kMenuVar);
  std::vector<HostMenuItem> bar = host_menu_items(menu);
  ASSERT_EQ(bar.size(), 1u);
  // The class menu bar holds one " " entry whose popup has one empty kItemMenuVar item. The bar is
  // never drawn.
  EXPECT_EQ(bar[0].text, " ");
  std::vector<HostMenuItem> popup = host_menu_items(bar[0].submenu);
  ASSERT_EQ(popup.size(), 1u);
  EXPECT_EQ(popup[0].id, kItemMenuVar);
  EXPECT_EQ(popup[0].text, "");
  EXPECT_EQ(host_menu_bar_draws(w), 0u);
}

TEST_F(MainWindow, CreationRefusalsGive35) {
  // A failed create-window or create-menu gives qel_res_echec_systeme. The register-class failure
  // is armed after host_window_reset.
  host_window_fail(kWinOpCreateWindow);
  EXPECT_EQ(qel_create_main_window(kInstance, 1), qel_res_echec_systeme);
  host_window_fail(kWinOpCreateMenu);
  EXPECT_EQ(qel_create_main_window(kInstance, 1), qel_res_echec_systeme);
  host_window_reset();
  host_window_fail(kWinOpRegisterClass);
  EXPECT_EQ(qel_enregistre_classe_principale(kInstance), qel_res_echec_systeme);
}

TEST_F(MainWindow, CloseWithoutHookEndsTheLoopWithCodeZero) {
  create();
  host_post_message(qel_fenetre_principale(), kMsgClose, 0, 0);
  EXPECT_EQ(loop(), qel_res_ok);
  // With no hook, close ends the loop with ok, exit code 0 and no window left.
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(qel_fenetre_principale(), 0u);
  EXPECT_EQ(host_window_count(), 0u);
}

TEST_F(MainWindow, CloseReachesTheSystemHookWhichMayRefuse) {
  define_system_hook();
  struct Case {
    HookMode mode;
    bool kept;
  };
  // Only kBindFalse keeps the window. The close message is then consumed without a quit, the queue
  // runs dry, and the loop returns echec with one window alive.
  for (Case c : {Case{kBindFalse, true}, Case{kBindOther, false}, Case{kLeaveFree, false},
                 Case{kFail, false}, Case{kError, false}}) {
    SCOPED_TRACE(c.mode);
    // Each case starts from fresh window state and a new registration, since the previous case may
    // have destroyed the window.
    host_window_reset();
    qel_reinitialise_fenetre_principale();
    ASSERT_EQ(qel_enregistre_classe_principale(kInstance), qel_res_ok);
    create();
    g_mode = c.mode;
    g_events.clear();
    host_post_message(qel_fenetre_principale(), kMsgClose, 0, 0);
    EXPECT_EQ(loop(), c.kept ? qel_res_echec : qel_res_ok);  // kept: the queue ran dry
    // Whatever the mode, the hook is called exactly once, with the end event as Op.
    EXPECT_EQ(g_events, std::vector<u32>{event(kObjEvenementFin)});
    EXPECT_EQ(host_window_count(), c.kept ? 1u : 0u);
  }
}

TEST_F(MainWindow, QuitRequestResults) {
  define_system_hook();
  create();
  g_mode = kBindFalse;
  // A hook binding "non" refuses the quit, so the window stays.
  EXPECT_EQ(qel_quit(kCtxInterp), qel_res_ok);
  EXPECT_NE(qel_fenetre_principale(), 0u);
  g_mode = kError;  // a script procedure's run ends in 1 or 0: here 0, and the window goes
  EXPECT_EQ(qel_demande_fin(), qel_res_ok);
  EXPECT_EQ(qel_fenetre_principale(), 0u);
  g_mode = kLeaveFree;
  // The window was destroyed by qel_demande_fin, so quit now gives qel_res_echec_systeme.
  EXPECT_EQ(qel_quit(kCtxInterp), qel_res_echec_systeme);  // no window left to destroy
}

TEST_F(MainWindow, MessageHookRunsForEveryMessage) {
  Value s = script("s_msghook");
  clause(s, atom("msghook"), atom("count_message"), 0);
  prepare("msghook");
  qel_fixe_crochet_message(atom("msghook"));
  create();
  host_post_message(qel_fenetre_principale(), kMsgUser, 0, 0);
  host_post_message(qel_fenetre_principale(), kMsgClose, 0, 0);
  EXPECT_EQ(loop(), qel_res_ok);
  // One hook call for the user message and one for close.
  EXPECT_EQ(g_message_hooks, 2u);
  qel_fixe_crochet_message(atom("not_defined_anywhere"));
  // With a hook name that has no procedure, a message to window 0 no longer raises the count, and
  // the loop returns echec when the queue runs dry.
  host_post_message(0, kMsgUser, 0, 0);
  EXPECT_EQ(loop(), qel_res_echec);
  EXPECT_EQ(g_message_hooks, 2u);
}

TEST_F(MainWindow, InactivityFiresOnceItsPeriodHasPassed) {
  define_system_hook();
  create();
  // Arming 5 gives a period of 300000 ms and takes the current tick, 5000, as its reference.
  ASSERT_EQ(qel_arme_delai_inactivite(5), qel_res_ok);
  EXPECT_EQ(qel_periode_inactivite(), 300000u);
  EXPECT_EQ(qel_dernier_tic_inactivite(), 5000u);
  u32 inactivity = event(kObjEvenementInactivite);
  for (int second = 1; second <= 300; ++second) {
    clock_.advance(1000);
    ASSERT_EQ(loop(), qel_res_echec);
  }
  // After 300 one-second steps the elapsed time is 300000, equal to the period, which is not more
  // than it.
  EXPECT_TRUE(g_events.empty());  // exactly the period is not yet more than it
  clock_.advance(1000);
  loop();
  EXPECT_EQ(g_events, std::vector<u32>{inactivity});
  // The event fires at 306000 = 5000 + 301000, which becomes the new reference, so another 300000
  // ms fires nothing until one more second passes.
  EXPECT_EQ(qel_dernier_tic_inactivite(), 306000u);  // the clock restarts from that tick
  clock_.advance(300000);
  loop();
  EXPECT_EQ(g_events.size(), 1u);
  clock_.advance(1000);
  loop();
  EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(MainWindow, InactivityAfterTheTickCounterWrapsWaitsAFullPeriod) {
  define_system_hook();
  create();
  // This sits 250000 ms before the 32-bit tick counter wraps, less than the 300000 ms period.
  clock_.set_ticks(0xFFFFFFFFu - 250000);
  ASSERT_EQ(qel_arme_delai_inactivite(5), qel_res_ok);
  int second = 0;
  while (clock_.ticks() > 0x80000000u) {  // up to the first tick after the wrap
    clock_.advance(1000);
    ++second;
    loop();
  }
  // Once the counter wraps, the reference moves to the current tick, and the event waits a full
  // 300 seconds plus one from there.
  EXPECT_EQ(qel_dernier_tic_inactivite(), clock_.ticks());
  EXPECT_TRUE(g_events.empty());
  for (int k = 0; k < 300; ++k) {
    clock_.advance(1000);
    loop();
  }
  EXPECT_TRUE(g_events.empty());
  clock_.advance(1000);
  loop();
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(MainWindow, ScriptTimersTickWithTheirIdAndTheCalendarTime) {
  create();
  qel_services_fenetre()->tic_minuterie = tick;
  u32 id = 0;
  int64_t now = 0;
  // Starting gives the timer id and the calendar time, 1000 s.
  ASSERT_EQ(qel_demarre_minuterie(&id, &now), qel_res_ok);
  EXPECT_EQ(now, 1000);
  clock_.advance(999);
  EXPECT_EQ(loop(), qel_res_echec);
  EXPECT_TRUE(g_ticks.empty());
  // At 1000 ms the timer fires once, with its id and the calendar time of 1001.
  clock_.advance(1);
  loop();
  ASSERT_EQ(g_ticks.size(), 1u);
  EXPECT_EQ(g_ticks[0].first, id);
  EXPECT_EQ(g_ticks[0].second, 1001);
  // Once stopped, the timer does not tick even after 5000 ms.
  EXPECT_EQ(qel_arrete_minuterie(id), qel_res_ok);
  clock_.advance(5000);
  loop();
  EXPECT_EQ(g_ticks.size(), 1u);
  // A refused SetTimer gives qel_res_echec_systeme.
  host_window_fail(kWinOpSetTimer);
  EXPECT_EQ(qel_demarre_minuterie(&id, &now), qel_res_echec_systeme);
}

TEST_F(MainWindow, ShutdownClosesFilesAndTheDatabaseLayer) {
  // The counters are static because the lambdas must not capture anything to be stored as plain
  // callbacks. Closing the window calls each callback once.
  static int files_closed = 0, exits = 0;
  qel_services_fenetre()->ferme_fichiers = [] { ++files_closed; };
  qel_services_fenetre()->odbc_exit = [] { ++exits; };
  create();
  host_post_message(qel_fenetre_principale(), kMsgClose, 0, 0);
  EXPECT_EQ(loop(), qel_res_ok);
  EXPECT_EQ(files_closed, 1);
  EXPECT_EQ(exits, 1);
}

class Clipboard : public MainWindow {
 protected:
  std::string clip() {
    std::string t;
    EXPECT_TRUE(host_clipboard_text(&t));
    return t;
  }
  Value* string(const char* text) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, text), qel_res_ok);
    return hold(v);
  }
};

TEST_F(Clipboard, RoundTripConvertsLineEnds) {
  create();
  // Each \r becomes \r\n on copy and goes back to \r on paste. The clipboard is closed after each
  // call.
  EXPECT_EQ(qel_copie_presse_papiers(kCtxInterp, string("one\rtwo\r")), qel_res_ok);
  EXPECT_EQ(clip(), "one\r\ntwo\r\n");
  EXPECT_FALSE(host_clipboard_is_open());
  Value* out = hold(kFreeValue);
  ASSERT_EQ(qel_colle_presse_papiers(kCtxInterp, out), qel_res_ok);
  ASSERT_EQ(out->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*out), "one\rtwo\r");
  EXPECT_FALSE(host_clipboard_is_open());
}

TEST_F(Clipboard, ListsAreJoinedAndOtherKindsRefused) {
  // The strings of a list are joined with no separator.
  Value* ab = hold(list({*string("a"), *string("b")}));
  EXPECT_EQ(qel_presse_papier_copie(ab), qel_res_ok);
  EXPECT_EQ(clip(), "ab");
  EXPECT_EQ(qel_presse_papier_copie(hold(val_entier(3))), qel_res_mauvais_type);
  Value* mixed = hold(list({*string("x"), val_entier(1)}));
  // A mixed list is refused before the clipboard is opened, so the earlier "ab" stays.
  EXPECT_EQ(qel_presse_papier_copie(mixed), qel_res_mauvais_type);
  EXPECT_EQ(clip(), "ab");  // stopped before the clipboard was opened
  // An empty list copies an empty text.
  EXPECT_EQ(qel_presse_papier_copie(hold(list({}))), qel_res_ok);
  EXPECT_EQ(clip(), "");
}

TEST_F(Clipboard, SystemRefusalsAndNoBlockLost) {
  u32 live = host_mem_live_handles();
  Value* s = string("t");
  Value* l = hold(list({*string("t")}));
  // With opening refused, a string copy gives echec and a list copy gives echec_systeme.
  host_window_fail(kWinOpOpenClipboard, 0, 2);
  EXPECT_EQ(qel_presse_papier_copie(s), qel_res_echec);
  EXPECT_EQ(qel_presse_papier_copie(l), qel_res_echec_systeme);
  host_window_fail(kWinOpEmptyClipboard);
  EXPECT_EQ(qel_presse_papier_copie(s), qel_res_echec);
  EXPECT_FALSE(host_clipboard_is_open());
  // A failed allocation gives trop_long, a failed lock gives echec, and a refused SetClipboardData
  // on a list gives echec_systeme.
  host_mem_fail(kMemOpAlloc, 0);
  EXPECT_EQ(qel_presse_papier_copie(s), qel_res_trop_long);
  host_mem_fail(kMemOpLock, 0);
  EXPECT_EQ(qel_presse_papier_copie(s), qel_res_echec);
  host_window_fail(kWinOpSetClipboardData);
  EXPECT_EQ(qel_presse_papier_copie(l), qel_res_echec_systeme);
  EXPECT_FALSE(host_clipboard_is_open());
  EXPECT_EQ(host_mem_live_handles(), live);  // every refused block was freed
  Value* out = hold(kFreeValue);
  // Pasting from an empty clipboard fails and leaves out unbound. A refused open gives
  // echec_systeme.
  EXPECT_EQ(qel_presse_papier_colle(out), qel_res_echec);  // nothing there
  EXPECT_TRUE(est_libre(*out));
  host_window_fail(kWinOpOpenClipboard);
  EXPECT_EQ(qel_presse_papier_colle(out), qel_res_echec_systeme);
}

}  // namespace
