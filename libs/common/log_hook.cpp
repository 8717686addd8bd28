// The logging hook of the shared board code.
#include "libs/common/log_hook.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
// Atomic so that setting the hook and logging from other threads do not race; null makes every log
// call do nothing.
std::atomic<BoardLogFn> g_hook{nullptr};
}

void SetBoardLogHook(BoardLogFn hook) { g_hook.store(hook); }

void BoardLog(const char* text, int level) {
  if (BoardLogFn hook = g_hook.load()) hook(text, level);
}

void BoardLogf(int level, const char* format, ...) {
  BoardLogFn hook = g_hook.load();
  if (!hook) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures the text. The copy is needed because this call uses up the list
  // that the real write still needs. A negative result gives an empty line.
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size plus one counts the terminator, which lands on the string's own closing null.
  vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  hook(text.c_str(), level);
}
