// The headless print spooler: a default printer, its job queue, scripted
// delays and injected failures.
#include "host/spooler.h"

#include "host/window.h"

namespace {

constexpr const char* kInitialPrinter = "PDF";

// All spooler state; failures counts, per operation, the calls still to fail.
struct Spooler {
  std::string printer = kInitialPrinter;
  std::vector<HostPrintJob> jobs;
  u32 next_id = 1;
  u32 delay = 0;
  u32 failures[kSpoolOpCount] = {};
};

Spooler g_spool;

// Uses up one injected failure: after host_spool_fail(op, 2), the next two op calls fail.
bool fails(HostSpoolOp op) {
  if (g_spool.failures[op] == 0) return false;
  --g_spool.failures[op];
  return true;
}

bool known(const char* printer) {
  // Only the current default printer is known, matched case-sensitively; an empty name means none.
  return printer && !g_spool.printer.empty() && g_spool.printer == printer;
}

// Signed distance from a tick to now, exact across the counter's wrap.
bool reached(u32 tick) { return static_cast<i32>(host_tick_count() - tick) >= 0; }

}  // namespace

bool host_spool_default_printer(std::string* out) {
  if (fails(kSpoolDefaultPrinter) || g_spool.printer.empty()) return false;
  *out = g_spool.printer;
  return true;
}

void host_spool_set_default_printer(const char* name) { g_spool.printer = name ? name : ""; }

bool host_spool_open(const char* printer) { return !fails(kSpoolOpen) && known(printer); }

u32 host_spool_submit(const char* printer, const char* document, const std::string& pdf) {
  // The failure check runs first, so an injected failure is used up even for an unknown printer.
  if (fails(kSpoolSubmit) || !known(printer)) return 0;
  u32 now = host_tick_count();
  // With delay 500, visible is submission + 500 and the job stays hidden until then; reached
  // compares by signed difference, so a sum that wraps still works.
  HostPrintJob job{g_spool.next_id++,  printer, document ? document : "", pdf, now,
                   now + g_spool.delay};
  g_spool.jobs.push_back(job);
  return job.id;
}

bool host_spool_jobs(const char* printer, std::vector<HostPrintJob>* out) {
  if (fails(kSpoolEnum) || !known(printer)) return false;
  out->clear();
  for (const HostPrintJob& job : g_spool.jobs) {
    // Jobs keep the printer name they were submitted under; after the default printer is renamed,
    // known rejects the old name and its jobs are no longer listed.
    if (job.printer == printer && reached(job.visible)) out->push_back(job);
  }
  return true;
}

const std::vector<HostPrintJob>& host_spool_all_jobs() { return g_spool.jobs; }

void host_spool_script_delay(u32 delay_ms) { g_spool.delay = delay_ms; }

void host_spool_fail(HostSpoolOp op, u32 times) { g_spool.failures[op] = times; }

// Restores "PDF" and restarts job ids at 1.
void host_spool_reset() { g_spool = Spooler{}; }
