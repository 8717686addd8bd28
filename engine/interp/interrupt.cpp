// Interruptible-block depth, poll counter and the keyboard poll for ESC.
#include "engine/interp/interrupt.h"

#include "host/window.h"

u32 g_qel_blocs_interruptibles = 0;

namespace {

// Keyboard message numbers (first and last of the keyboard range).
constexpr u32 kKeyboardFirst = 0x0100;
constexpr u32 kKeyboardLast = 0x0108;

u32 g_poll_count = 0;

// The GUI thread's queue: takes the next keyboard message off it.
int window_keys(u32* key, bool* up) {
  HostMsg m{};
  if (!host_peek_message(&m, 0, kKeyboardFirst, kKeyboardLast, true)) return 0;
  *key = m.wparam;
  *up = m.message == kMsgKeyUp;
  return 1;
}

qel_lecteur_touches_fn g_reader = window_keys;

// Takes the keyboard messages off the queue until none is left (1) or the
// release of ESC is met (8).
qel_res poll_keyboard() {
  u32 key = 0;
  bool up = false;
  while (g_reader(&key, &up)) {
    if (up && key == kKeyEscape) return qel_res_interruption;
  }
  return qel_res_ok;
}

}  // namespace

void qel_installe_lecteur_touches(qel_lecteur_touches_fn fn) { g_reader = fn ? fn : window_keys; }

void qel_reset_interruptions() {
  g_reader = window_keys;
  g_qel_blocs_interruptibles = 0;
  g_poll_count = 0;
}

void qel_entre_bloc_interruptible() { ++g_qel_blocs_interruptibles; }
void qel_sort_bloc_interruptible() {
  if (g_qel_blocs_interruptibles > 0) --g_qel_blocs_interruptibles;
}

qel_res qel_teste_interruption(i32 n) {
  if (g_qel_blocs_interruptibles == 0) return qel_res_ok;
  if (n > static_cast<i32>(g_poll_count)) {
    ++g_poll_count;
    return qel_res_ok;
  }
  g_poll_count = 0;
  return poll_keyboard();
}

qel_res qel_declenche_interruption(qel_mot_contexte) {
  return g_qel_blocs_interruptibles > 0 ? qel_res_interruption : qel_res_ok;
}
