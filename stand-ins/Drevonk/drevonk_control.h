// The control interface of the GZR board library stand-in: tests script the
// frames the board sends (each announced to the window given to Ouvrir),
// read the frames written to it, and make its functions fail. The records
// crossing the library's five functions are those of the measurement
// library (a 16-byte request pointing at a 4086-byte frame).
#pragma once
#include <cstdint>

// Opening or closing the link drops the frames not yet read, and a failed
// Lire loses the frame it was called for.
// Forgets the window, the frames in both directions, the failures and the
// call counts.
using DrevonkResetFn = void();
// Queues a frame of size bytes (at most 4080) for Lire and posts the
// notification to the window given to Ouvrir; false when the link is not
// open or the frame is too long.
using DrevonkSendFrameFn = bool(const uint8_t* data, uint32_t size);
// The frames written with Ecrire so far.
using DrevonkWrittenCountFn = uint32_t();
// The index-th frame written: the request's first four bytes into head and
// the whole 4086-byte frame into frame; false when there is none.
using DrevonkWrittenFn = bool(uint32_t index, uint8_t* head, uint8_t* frame);
// The next `times` calls of the function of that name give 0.
using DrevonkFailFn = void(const char* function, uint32_t times);
// How many times the function of that name was called.
using DrevonkCallsFn = uint32_t(const char* function);
// The window given to the last Ouvrir (0 after Fermer).
using DrevonkWindowFn = uint32_t();
// Frames queued and not yet read.
using DrevonkPendingFn = uint32_t();
