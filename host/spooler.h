// The print spooler of a headless host: one default printer and its queue of
// jobs, each a finished PDF document kept as bytes. Tests script the delay
// before a submitted job shows in the queue and make calls fail.
//
// Threading: the GUI thread only.
#pragma once
#include <string>
#include <vector>

#include "host/arena.h"

// A job in a printer's queue.
struct HostPrintJob {
  u32 id;
  std::string printer;
  std::string document;  // the name the job carries (may be empty)
  std::string data;      // the PDF bytes
  u32 submitted;         // tick count at submission
  u32 visible;           // tick count from which the queue shows it
};

// Calls a test can make fail.
enum HostSpoolOp { kSpoolDefaultPrinter, kSpoolOpen, kSpoolSubmit, kSpoolEnum, kSpoolOpCount };

// The name of the default printer into *out; false when there is none (or an
// injected failure).
bool host_spool_default_printer(std::string* out);
// Names the default printer; nullptr or "" leaves the system without one.
void host_spool_set_default_printer(const char* name);
// true when a printer of that name exists and can be opened.
bool host_spool_open(const char* printer);
// Queues a job of PDF bytes under a document name on the named printer. Its
// id (non-zero), or 0 when the printer is unknown or the submission fails.
u32 host_spool_submit(const char* printer, const char* document, const std::string& pdf);
// The jobs of a printer that its queue shows now, oldest first, into *out;
// false for an unknown printer or an injected failure.
bool host_spool_jobs(const char* printer, std::vector<HostPrintJob>* out);

// ---- test controls ----

// Every job submitted since the last reset, shown or not, oldest first.
const std::vector<HostPrintJob>& host_spool_all_jobs();
// Jobs submitted from now on show in the queue delay_ms after submission.
void host_spool_script_delay(u32 delay_ms);
// The next `times` calls of kind op fail.
void host_spool_fail(HostSpoolOp op, u32 times = 1);
// No jobs, no delay, no failures, and the default printer "PDF".
void host_spool_reset();
