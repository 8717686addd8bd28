// Fixtures of the HTML view's tests: a host window recording what the view
// sends it, a store file, and PDF documents written by hand.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/arena.h"

// A PDF of `pages` empty A4 pages, its cross-reference table computed.
std::string make_pdf(int pages);

// What the host's window received.
struct HostRecord {
  struct Url {
    uintptr_t dw_data;
    u32 cb_data;
    std::string text;  // the bytes up to cbData
    bool terminated;   // a zero follows them
  };
  std::vector<Url> urls;
  std::vector<u32> focus_from;  // wparam of each kMsgSetFocus sent by the view
  // Run inside each kMsgCopyData (after recording it), when set.
  std::function<void()> on_url;
};

// The recorded messages of the test's host window.
HostRecord& host_record();
// Makes a top-level host window that records into host_record() (cleared).
u32 make_host_window();
// The store file of the test (set in the host layer), removed by the caller.
std::string use_temp_store();
