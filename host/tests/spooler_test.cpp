// The headless print spooler: the default printer, jobs shown after their
// scripted delay on the virtual clock, and injected failures.
#include "host/spooler.h"

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/window.h"

namespace {

// Spooler state is reset before and after each test, and the virtual clock decides when jobs show.
class HostSpooler : public ::testing::Test {
 protected:
  void SetUp() override {
    host_spool_reset();
    host_set_clock(&clock_);
  }
  void TearDown() override {
    host_set_clock(nullptr);
    host_spool_reset();
  }
  // Ids of the jobs listed for printer right now; {0} marks a failed listing.
  std::vector<u32> shown(const char* printer) {
    std::vector<HostPrintJob> jobs;
    std::vector<u32> ids;
    if (!host_spool_jobs(printer, &jobs)) return {0};
    for (const HostPrintJob& j : jobs) ids.push_back(j.id);
    return ids;
  }
  // Ticks start 256 before the counter wraps, so the 500 ms delay ends after the wrap.
  HostVirtualClock clock_{0, 0, 0xFFFFFF00u};  // delays cross the tick counter's wrap
};

TEST_F(HostSpooler, JobsShowAfterTheirDelay) {
  std::string printer;
  ASSERT_TRUE(host_spool_default_printer(&printer));
  EXPECT_TRUE(host_spool_open(printer.c_str()));
  u32 first = host_spool_submit(printer.c_str(), "a", "%PDF-1");
  // The scripted delay applies to the job submitted next: the first job shows at once, and the
  // second is hidden at 499 ms and shown at exactly 500 ms.
  host_spool_script_delay(500);
  u32 second = host_spool_submit(printer.c_str(), "b", "%PDF-2");
  EXPECT_EQ(shown(printer.c_str()), (std::vector<u32>{first}));
  clock_.advance(499);
  EXPECT_EQ(shown(printer.c_str()), (std::vector<u32>{first}));
  clock_.advance(1);
  EXPECT_EQ(shown(printer.c_str()), (std::vector<u32>{first, second}));
  // The full job list keeps every submitted job, delayed or not, with its document name and data.
  ASSERT_EQ(host_spool_all_jobs().size(), 2u);
  EXPECT_EQ(host_spool_all_jobs()[1].document, "b");
  EXPECT_EQ(host_spool_all_jobs()[1].data, "%PDF-2");
}

TEST_F(HostSpooler, UnknownPrintersAndInjectedFailuresAreRefused) {
  // An unknown printer cannot be opened or printed to, and listing its jobs fails.
  EXPECT_FALSE(host_spool_open("Other"));
  EXPECT_EQ(host_spool_submit("Other", "a", "x"), 0u);
  EXPECT_EQ(shown("Other"), (std::vector<u32>{0}));
  struct Case {
    HostSpoolOp op;
    std::function<bool()> call;
  } cases[] = {
      {kSpoolDefaultPrinter,
       [] {
         std::string p;
         return host_spool_default_printer(&p);
       }},
      {kSpoolOpen, [] { return host_spool_open("PDF"); }},
      {kSpoolSubmit, [] { return host_spool_submit("PDF", "a", "x") != 0; }},
      {kSpoolEnum,
       [] {
         std::vector<HostPrintJob> j;
         return host_spool_jobs("PDF", &j);
       }},
  };
  for (const Case& c : cases) {
    // An injected failure hits only the next call of that operation; the call after it succeeds
    // again.
    host_spool_fail(c.op);
    EXPECT_FALSE(c.call()) << c.op;
    EXPECT_TRUE(c.call()) << c.op;  // once only
  }
  // With the default printer set to an empty name, there is no default, and a submit to that name
  // is refused.
  host_spool_set_default_printer("");
  std::string printer;
  EXPECT_FALSE(host_spool_default_printer(&printer));
  EXPECT_EQ(host_spool_submit("", "a", "x"), 0u);
}

}  // namespace
