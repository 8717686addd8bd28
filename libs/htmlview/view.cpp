// The one view of the process: its making and destruction, the timer that
// runs its engine, and the nesting of calls that defers destruction.
#include "libs/htmlview/view.h"

#include <vector>

#include "host/window.h"
#include "libs/htmlview/html_base.h"

namespace {

EngineFactory g_factory = nullptr;
CHTMLBase* g_pHTMLBase = nullptr;
// Views destroyed while a call was under way, freed when the outermost ends.
std::vector<std::unique_ptr<CHTMLBase>> g_closing;
int g_depth = 0;

// Takes the view out of use: at once when no call is under way, else when
// the outermost one ends.
void retire() {
  if (!g_pHTMLBase) return;
  std::unique_ptr<CHTMLBase> view(g_pHTMLBase);
  g_pHTMLBase = nullptr;
  view->m_closing = true;
  if (html_pump_timer() != 0) host_kill_timer(0, html_pump_timer());
  html_set_pump_timer(0);
  g_closing.push_back(std::move(view));
  if (g_depth == 0) g_closing.clear();
}

// One call into the view: the outermost frees the views destroyed inside it.
// Departure: a view whose host window was destroyed is dropped, never sent to.
class Scope {
 public:
  Scope() {
    ++g_depth;
    if (g_pHTMLBase && !host_window_exists(g_pHTMLBase->m_hWndNotify)) retire();
  }
  ~Scope() {
    if (--g_depth == 0) g_closing.clear();
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

void pump(u32, u32, u32, u32) {
  Scope scope;
  if (g_pHTMLBase) g_pHTMLBase->m_pBrowser->iterate();
}

}  // namespace

void view_set_engine_factory(EngineFactory factory) { g_factory = factory; }

CHTMLBase* view_current() { return g_pHTMLBase; }

int view_create(int x, int y, int cx, int cy, u32 parent) {
  Scope scope;
  // Departure: a second view replaces the first, which is destroyed (it
  // leaked, still sending to its old parent).
  retire();
  auto view = std::make_unique<CHTMLBase>();
  g_pHTMLBase = view.release();
  if (!g_pHTMLBase->Creer(x, y, cx, cy, parent, g_factory)) {
    retire();
    return 0;
  }
  html_set_pump_timer(host_set_timer(0, 0, kPumpPeriodMs, pump));
  return 1;
}

void view_destroy() {
  Scope scope;
  retire();
}

// Runs f on the view, when there is one, as one call.
template <typename F>
void with_view(F f) {
  Scope scope;
  if (g_pHTMLBase) f(*g_pHTMLBase);
}

void view_open(const char* path_or_url) {
  with_view([&](CHTMLBase& v) { v.OuvrirFichier(path_or_url); });
}
void view_show() {
  with_view([](CHTMLBase& v) { v.Afficher(); });
}
void view_hide() {
  with_view([](CHTMLBase& v) { v.Cacher(); });
}
void view_print(int wait_for_spooler, int print_backgrounds) {
  with_view([&](CHTMLBase& v) { v.Imprimer(wait_for_spooler, print_backgrounds); });
}
void view_scroll_vertical(int pixels) {
  with_view([&](CHTMLBase& v) { v.ScrollVertical(pixels); });
}
void view_scroll_horizontal(int pixels) {
  with_view([&](CHTMLBase& v) { v.ScrollHorizontal(pixels); });
}
void view_init_pdf_presets() {
  with_view([](CHTMLBase& v) { v.InitBaseRegistrePDF(); });
}
void view_exec_script(const char* code, const char* language) {
  with_view([&](CHTMLBase& v) { v.ExecScript(code, language); });
}
void view_refresh() {
  with_view([](CHTMLBase& v) { v.Refresh(); });
}
void view_back() {
  with_view([](CHTMLBase& v) { v.PagePrecedente(); });
}
void view_forward() {
  with_view([](CHTMLBase& v) { v.PageSuivante(); });
}
void view_restore_focus(int on) {
  with_view([&](CHTMLBase& v) { v.m_bRestoreFocus = on == 1; });
}

int view_can_forward() {
  Scope scope;
  return g_pHTMLBase ? g_pHTMLBase->m_bForward : 0;
}

int view_can_back() {
  Scope scope;
  return g_pHTMLBase ? g_pHTMLBase->m_bBack : 0;
}
