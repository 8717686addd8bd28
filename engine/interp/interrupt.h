// User interruption: the interruptible-block depth, the shared poll counter
// and the keyboard poll that looks for the release of the ESC key.
#pragma once
#include "base/value.h"

// Reads one keyboard message off the thread's queue, removing it: 1 when one
// was taken (*key_up tells a key release, *key the virtual key), 0 when the
// queue holds no keyboard message.
using qel_lecteur_touches_fn = int (*)(u32* key, bool* key_up);
// Replaces the keyboard reader (nullptr puts back the host window queue's).
void qel_installe_lecteur_touches(qel_lecteur_touches_fn fn);
// Back to the window's key reader, no interruptible block, no poll counted.
void qel_reset_interruptions();

// Interruptible blocks currently running (construct 1024 raises it while its
// first goal runs).
extern u32 g_qel_blocs_interruptibles;
inline u32 qel_profondeur_interruptible() { return g_qel_blocs_interruptibles; }
void qel_entre_bloc_interruptible();
void qel_sort_bloc_interruptible();

// 1 outside an interruptible block. Inside one: when n is not above the poll
// counter the counter goes back to 0 and the keyboard messages are taken off
// the queue until none is left (1) or a release of ESC is met (qel_res_interruption (8)); otherwise
// the counter grows by one and the answer is 1. Other keyboard messages taken
// off are dropped.
qel_res qel_teste_interruption(i32 n);

// Built-in 392 (no argument): 8 inside an interruptible block, 1 outside.
qel_res qel_declenche_interruption(qel_mot_contexte);
