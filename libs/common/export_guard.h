// The guard every export of the board libraries runs its body in, so that
// no exception leaves a library.
#pragma once

// f's answer, or false when it throws.
template <class F>
bool GuardedExport(F f) {
  try {
    return f();
  } catch (...) {
    return false;
  }
}
