// The HTML view: its windows, navigation, history, scrolling, script, the
// notifications sent to the host's window, and the waits that run the engine
// and the host's messages.
#include "libs/htmlview/html_base.h"

#include <cstring>

#include "host/debug_sink.h"
#include "host/window.h"
#include "libs/htmlview/target.h"

int s_lastCommand = 0;

namespace {

constexpr const char* kHostClass = "PagovaHTMLBase";
constexpr const char* kControlClass = "PagovaHTMLCtl";
constexpr const char* kControlName = "CHTMLCtl";
constexpr u32 kCreatePeek = 50;
constexpr u32 kShowPeek = 100;
constexpr u32 kUnlimited = 0xFFFFFFFFu;
// Windows' texts for the error a failed send leaves.
constexpr const char* kSentNoError = "The operation completed successfully.\r\n";
constexpr const char* kSentNoWindow = "Invalid window handle.\r\n";

u32 g_pump_timer = 0;

bool ensure_class(const char* name) {
  if (host_class_registered(name)) return true;
  HostWindowClass cls{};
  cls.proc = host_def_window_proc;
  cls.class_name = name;
  return host_register_class(&cls) != 0;
}

bool same_ascii_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool script_language(const char* language) {
  if (!language || !*language) return true;
  return same_ascii_nocase(language, "JavaScript") || same_ascii_nocase(language, "JScript");
}

}  // namespace

u32 html_pump_timer() { return g_pump_timer; }
void html_set_pump_timer(u32 id) { g_pump_timer = id; }

CHTMLBase::~CHTMLBase() {
  m_closing = true;
  m_pBrowser.reset();
  if (m_hWndCtl) host_destroy_window(m_hWndCtl);
  if (m_hWnd) host_destroy_window(m_hWnd);
}

bool CHTMLBase::Creer(int x, int y, int cx, int cy, u32 parent, EngineFactory factory) {
  m_hWndNotify = parent;
  m_pBrowser = factory ? factory() : nullptr;
  PumpMessages(0, kCreatePeek);
  if (!m_pBrowser || !host_window_exists(parent)) return false;
  if (!ensure_class(kHostClass) || !ensure_class(kControlClass)) return false;
  m_hWnd = host_create_window(kHostClass, "", kStyleChild, x, y, cx, cy, parent, kHostWindowId, 0);
  if (!m_hWnd) return false;
  m_hWndCtl = host_create_window(kControlClass, kControlName, kStyleChild, 0, 0, cx, cy, m_hWnd,
                                 kControlWindowId, 0);
  if (!m_hWndCtl || !m_pBrowser->create(this, cx, cy)) return false;
  PumpMessages(m_hWndCtl, kCreatePeek);
  return true;
}

void CHTMLBase::OuvrirFichier(const char* pathOrUrl) {
  std::string target = pathOrUrl ? pathOrUrl : "";
  std::string uri;
  // Departure: a path becomes its percent-encoded file URI (a raw path loses
  // '#', '?' and '%'), and only http, https, file and about:blank load: a
  // javascript: or other URL would run or fetch what the host never meant.
  if (!target_uri(target, &uri)) {
    host_debug_output(("CHTMLBase::OuvrirFichier, refused: " + target + "\n").c_str());
    return;
  }
  m_strURL = target;
  uint64_t before = m_reported;
  m_pBrowser->navigate(uri);
  // Departure: the call returns once the host was told of the navigation,
  // a PDF document's too (the engine decides asynchronously).
  Wait(kUnlimited, [&] { return m_reported == before; });
  // Departure: a PDF is known by the extension of the target's path, not by
  // its last three characters (".../getpdf", "a.pdf?p=2").
  u32 limit = target_is_pdf(target) ? 0 : kWaitMessages;
  Wait(limit, [&] { return m_pBrowser->ready_state() == kReadyLoading; });
}

void CHTMLBase::Afficher() {
  host_show_window(m_hWndCtl, 1);
  host_show_window(m_hWnd, 1);
  host_set_focus(m_hWnd);
  PumpMessages(m_hWndCtl, kShowPeek);
}

void CHTMLBase::Cacher() {
  host_show_window(m_hWndCtl, 0);
  host_show_window(m_hWnd, 0);
}

void CHTMLBase::ScrollVertical(int pixels) {
  if (m_pBrowser->shows_html()) {
    m_pBrowser->run_script("window.scrollBy(0, " + std::to_string(pixels) + ");");
  }
}

void CHTMLBase::ScrollHorizontal(int pixels) {
  if (m_pBrowser->shows_html()) {
    m_pBrowser->run_script("window.scrollBy(" + std::to_string(pixels) + ", 0);");
  }
}

void CHTMLBase::ExecScript(const char* code, const char* language) {
  // Departure: JavaScript only, and the page reaches nothing native: the
  // engine gives scripts no bridge to the library or the host.
  if (!code || !script_language(language) || !m_pBrowser->shows_html()) return;
  m_pBrowser->run_script(code);
}

void CHTMLBase::WaitDocumentComplete() {
  Wait(kWaitMessages, [&] { return m_pBrowser->ready_state() != kReadyComplete; });
}

void CHTMLBase::Refresh() {
  m_pBrowser->refresh();
  WaitDocumentComplete();
}

void CHTMLBase::PagePrecedente() {
  if (m_bBack != 1) return;
  m_pBrowser->go_back();
  WaitDocumentComplete();
}

void CHTMLBase::PageSuivante() {
  if (m_bForward != 1) return;
  m_pBrowser->go_forward();
  WaitDocumentComplete();
}

void CHTMLBase::before_navigate(const std::string& url) {
  if (m_closing) return;
  char text[kUrlBytes + 1] = {};
  size_t length = std::min(url.size(), kUrlBytes);
  memcpy(text, url.data(), length);
  HostCopyData record{kCopyDataUrl, static_cast<u32>(length), text};
  ++m_reported;
  intptr_t answer =
      host_send_message_wide(m_hWndNotify, kMsgCopyData, 0, reinterpret_cast<intptr_t>(&record));
  if (answer == 0) {
    const char* why = host_window_exists(m_hWndNotify) ? kSentNoError : kSentNoWindow;
    host_debug_output((std::string("CHTMLBase::OnBeforeNavigate2, ") + why).c_str());
  }
}

void CHTMLBase::command_state(int command, bool enabled) {
  if (command == kCommandForward) m_bForward = enabled ? 1 : 0;
  if (command == kCommandBack) m_bBack = enabled ? 1 : 0;
  if (m_bRestoreFocus && command != s_lastCommand && !m_closing) {
    host_send_message(m_hWndNotify, kMsgSetFocus, m_hWnd, 0);
  }
  s_lastCommand = command;
}

bool CHTMLBase::Wait(u32 messages, const std::function<bool()>& keep_waiting, u32 stop_timer) {
  u32 start = host_tick_count();
  u32 counted = 0;
  for (;;) {
    if (!keep_waiting()) return true;
    if (m_closing || counted >= messages || host_tick_count() - start >= kWaitLimitMs) return false;
    HostMsg msg{};
    i32 got = host_get_message(&msg);
    if (got == kHostGetQuit) {
      // Departure: the quit request belongs to the host's loop: posted again.
      host_post_quit_message(static_cast<i32>(msg.wparam));
      return false;
    }
    if (got == kHostGetNothing) {
      u32 before = host_tick_count();
      if (!m_pBrowser->iterate() && host_tick_count() == before) return false;
      continue;
    }
    bool windowless_timer = msg.message == kMsgTimer && msg.window == 0;
    if (windowless_timer && stop_timer != 0 && msg.wparam == stop_timer) return true;
    host_translate_message(&msg);
    host_dispatch_message(&msg);
    if (!(windowless_timer && msg.wparam == g_pump_timer)) ++counted;
  }
}

void CHTMLBase::PumpMessages(u32 window, u32 n) {
  for (u32 i = 0; i < n && !m_closing; ++i) {
    HostMsg msg{};
    if (!host_peek_message(&msg, window, 0, 0, true)) return;
    if (msg.message == kMsgQuit) {
      host_post_quit_message(static_cast<i32>(msg.wparam));
      return;
    }
    host_translate_message(&msg);
    host_dispatch_message(&msg);
  }
}
