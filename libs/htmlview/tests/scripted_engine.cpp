// The scripted browser engine of the tests.
#include "libs/htmlview/tests/scripted_engine.h"

#include <fstream>

namespace {

// Every scripted engine reads and writes this one script. Two engines alive at once therefore
// share one history, one position and one set of recordings.
EngineScript g_script;

// kDecide means a navigation has started and its targets go to the sink on the next iterate. kLoad
// means it waits for finish_load on the run after that. So a load that completes takes two runs of
// the loop.
enum class Step { kIdle, kDecide, kLoad };

class ScriptedEngine final : public HtmlEngine {
 public:
  // The count of live engines lets tests check that each engine was freed, including ones freed
  // late.
  ScriptedEngine() { ++g_script.engines; }
  ~ScriptedEngine() override { --g_script.engines; }
  bool create(EngineSink* sink, int, int) override {
    sink_ = sink;
    return !g_script.fail_create;
  }
  void navigate(const std::string& uri) override { start(uri, 0); }
  // Reads history[position - 1] unchecked, so back is only valid while position is above 0. That
  // is the state finish_load reports as the back command being enabled.
  void go_back() override { start(g_script.history[g_script.position - 1], -1); }
  void go_forward() override { start(g_script.history[g_script.position + 1], 1); }
  // Move 2 reloads the shown entry, so finish_load leaves both the history and the command states
  // as they were.
  void refresh() override { start(uri(), 2); }
  // Loading from start() until finish_load runs. With never_loads it stays loading forever, which
  // is what lets tests reach a wait's limit.
  int ready_state() const override { return step_ == Step::kIdle ? kReadyComplete : kReadyLoading; }
  void run_script(const std::string& code) override { g_script.scripts.push_back(code); }
  // HTML needs some entry in history and no PDF. An engine that has loaded nothing (position -1)
  // shows neither.
  bool shows_html() const override { return !g_script.pdf && g_script.position >= 0; }
  bool shows_pdf() const override { return g_script.pdf; }
  std::string title() const override { return g_script.title; }
  std::string uri() const override {
    return g_script.position < 0 ? "" : g_script.history[g_script.position];
  }
  bool start_print(const std::string& path, bool backgrounds) override {
    g_script.print_backgrounds.push_back(backgrounds);
    // The file is written even when print_fails is set. In that case the state reports kFailed at
    // once instead of running.
    std::ofstream(path, std::ios::binary) << g_script.print_bytes;
    print_ = g_script.print_fails ? EngineTask::kFailed : EngineTask::kRunning;
    return true;
  }
  EngineTask print_state() const override { return print_; }
  bool start_fetch() override {
    // The bytes come straight from print_bytes, and fetch_state reports kDone at once.
    bytes_ = g_script.print_bytes;
    return true;
  }
  EngineTask fetch_state() const override { return EngineTask::kDone; }
  const std::string& document_bytes() const override { return bytes_; }
  bool iterate() override;

 private:
  // move: 0 a new page, -1 back, 1 forward, 2 the same page again.
  void start(const std::string& uri, int move) {
    target_ = uri;
    move_ = move;
    step_ = Step::kDecide;
    g_script.loads.push_back(uri);
  }
  void finish_load();

  EngineSink* sink_ = nullptr;
  Step step_ = Step::kIdle;
  std::string target_;
  int move_ = 0;
  EngineTask print_ = EngineTask::kIdle;
  std::string bytes_;
};

bool ScriptedEngine::iterate() {
  // Each run of the loop moves the shared virtual clock by step_ms (10 ms by default). A wait of N
  // runs therefore costs N × step_ms of virtual time.
  if (g_script.clock) g_script.clock->advance(g_script.step_ms);
  // Reports work done when a print was running or command events were queued. The navigation
  // branches below return true on their own.
  bool ran = print_ == EngineTask::kRunning || !g_script.commands.empty();
  // A running print finishes on the first run after it started.
  if (print_ == EngineTask::kRunning) print_ = EngineTask::kDone;
  // Taking the vector empties the shared queue before delivery. Commands a sink queues from inside
  // command_state then wait for the next run instead of being delivered in this loop.
  std::vector<std::pair<int, bool>> commands = std::move(g_script.commands);
  g_script.commands.clear();
  for (auto [command, enabled] : commands) sink_->command_state(command, enabled);
  // Reports the target and then every follow-up, in that order and in this one run, then moves on
  // to loading.
  if (step_ == Step::kDecide) {
    step_ = Step::kLoad;
    sink_->before_navigate(target_);
    for (const std::string& next : g_script.follow_ups) sink_->before_navigate(next);
    return true;
  }
  // With never_loads the step stays kLoad, so nothing more happens and ready_state keeps reporting
  // loading.
  if (step_ == Step::kLoad && !g_script.never_loads) {
    finish_load();
    return true;
  }
  return ran;
}

void ScriptedEngine::finish_load() {
  step_ = Step::kIdle;
  std::vector<std::string>& history = g_script.history;
  // A new page drops every entry after the position. For example, history [a, b, c] at position 1
  // resizes to [a, b], pushes d to give [a, b, d], and moves to position 2.
  if (move_ == 0) {
    history.resize(static_cast<size_t>(g_script.position + 1));
    history.push_back(target_);
    ++g_script.position;
  } else if (move_ != 2) {
    g_script.position += move_;
  }
  // A refresh sends no command states.
  if (move_ == 2) return;
  // Back is enabled past the first entry, and forward while an entry follows. For example, [a, b]
  // at position 0 gives back false and forward true.
  sink_->command_state(kCommandBack, g_script.position > 0);
  sink_->command_state(kCommandForward, g_script.position + 1 < static_cast<int>(history.size()));
}

}  // namespace

EngineScript& engine_script() { return g_script; }

void reset_engine_script() {
  // The live-engine count survives a reset, so an engine made before the reset still brings it
  // back to zero when destroyed.
  int engines = g_script.engines;
  g_script = EngineScript{};
  g_script.engines = engines;
}

// The factory the fixture hands to view_set_engine_factory, so every view made in the tests runs
// on a scripted engine.
std::unique_ptr<HtmlEngine> make_scripted_engine() { return std::make_unique<ScriptedEngine>(); }
