// The logging hook of the shared board code: a library that logs sets it,
// one that does not leaves it empty and nothing is written.
#pragma once

// Receives one line of text with its level (0 to 6).
using BoardLogFn = void (*)(const char* text, int level);

// Sets the hook (nullptr: no logging).
void SetBoardLogHook(BoardLogFn hook);
// Passes a line to the hook; level 5 is the trace of every step.
void BoardLog(const char* text, int level = 5);
// The same with a printf format.
void BoardLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
