// Printing of the HTML view: the page as a PDF job on the spooler's default
// printer, the print-background setting of the store, the wait for the job
// in the queue, and the PDF viewer's presets.
#include <poppler-document.h>

#include <memory>

#include "host/debug_sink.h"
#include "host/files.h"
#include "host/registry_store.h"
#include "host/spooler.h"
#include "host/window.h"
#include "libs/htmlview/html_base.h"

namespace {

constexpr const char* kMainKey = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr const char* kPrintBackground = "Print_Background";
constexpr const char* kViewerKey = "Software\\Adobe\\Acrobat Reader\\6.0\\AVAlert\\cCheckbox";
constexpr const char* kViewerValues[] = {"iexitWithExternalDocsOpen", "iRememberNoMSAA"};
constexpr size_t kSettingBytes = 80;
constexpr u32 kSpoolerChecks = 20;
constexpr u32 kSpoolerTimerId = 21;
constexpr u32 kSpoolerPeriodMs = 1000;
constexpr u32 kUnlimited = 0xFFFFFFFFu;
constexpr size_t kTempName = 4096;
constexpr u32 kReadBlock = 65536;

// The text of a string value of the store (up to its first zero and at most
// kSettingBytes bytes); false when the key or value is missing.
bool read_setting(const char* key, const char* name, std::string* out) {
  std::vector<HostRegValue> values;
  if (!host_registry_read_key(key, &values)) return false;
  for (const HostRegValue& value : values) {
    if (value.type != kHostRegString || value.name != name) continue;
    std::string text(value.data.begin(), value.data.end());
    text = text.substr(0, std::min(text.find('\0'), kSettingBytes));
    *out = text;
    return true;
  }
  return false;
}

void write_text(const char* key, const char* name, const std::string& text) {
  HostRegValue value{name, kHostRegString, std::vector<uint8_t>(text.begin(), text.end())};
  value.data.push_back(0);
  host_registry_set_value(key, value);
}

void write_dword(const char* key, const char* name, uint32_t number) {
  HostRegValue value{name, kHostRegDword, {}};
  for (int shift = 0; shift < 32; shift += 8) value.data.push_back((number >> shift) & 0xFF);
  host_registry_set_value(key, value);
}

// The whole content of a private temporary file.
bool read_temp(const char* name, std::string* out) {
  host_file file = 0;
  if (host_temp_reopen(name, &file) != 0) return false;
  char block[kReadBlock];
  u32 got = 0;
  int err = 0;
  while ((err = host_file_read(file, block, sizeof block, &got)) == 0 && got > 0) {
    out->append(block, got);
  }
  host_file_close(file);
  return err == 0;
}

void quiet(const std::string&, void*) {}

// Pages of a PDF document poppler can open; 0 when it cannot.
int pdf_pages(const std::string& bytes) {
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc || doc->is_locked()) return 0;
  return doc->pages();
}

// Queues a PDF on the default printer; the job's id, or 0.
u32 submit(const std::string& document, const std::string& pdf) {
  std::string printer;
  if (!host_spool_default_printer(&printer) || !host_spool_open(printer.c_str())) return 0;
  return host_spool_submit(printer.c_str(), document.c_str(), pdf);
}

// true when the default printer's queue shows the job.
bool job_in_queue(u32 job) {
  std::string printer;
  std::vector<HostPrintJob> jobs;
  if (!host_spool_default_printer(&printer) || !host_spool_open(printer.c_str())) return false;
  if (!host_spool_jobs(printer.c_str(), &jobs)) return false;
  for (const HostPrintJob& j : jobs) {
    if (j.id == job) return true;
  }
  return false;
}

// The PDF of the page: a PDF document's own bytes (the engine would print
// its viewer), else the engine's print of the page to a private file.
bool render(CHTMLBase& view, bool backgrounds, std::string* pdf) {
  HtmlEngine& engine = *view.m_pBrowser;
  // A page still loading (a PDF opened without waiting) is printed once
  // loaded, not half drawn or as the page before it.
  if (engine.ready_state() == kReadyLoading) view.WaitDocumentComplete();
  if (engine.shows_pdf()) {
    if (!engine.start_fetch()) return false;
    view.Wait(kUnlimited, [&] { return engine.fetch_state() == EngineTask::kRunning; });
    if (engine.fetch_state() != EngineTask::kDone) return false;
    *pdf = engine.document_bytes();
    return pdf_pages(*pdf) > 0;
  }
  char name[kTempName];
  host_file file = 0;
  if (host_temp_file(name, sizeof name, &file) != 0) return false;
  host_file_close(file);
  bool printed = engine.start_print(name, backgrounds);
  if (printed) view.Wait(kUnlimited, [&] { return engine.print_state() == EngineTask::kRunning; });
  printed = printed && engine.print_state() == EngineTask::kDone && read_temp(name, pdf);
  host_temp_remove(name);
  return printed && pdf_pages(*pdf) > 0;
}

}  // namespace

void CHTMLBase::Imprimer(int waitForSpooler, int printBackgrounds) {
  bool changed = false;
  std::string setting;
  if (printBackgrounds) {
    if (!read_setting(kMainKey, kPrintBackground, &setting) || setting != "yes") {
      write_text(kMainKey, kPrintBackground, "yes");
      changed = true;
    }
  }
  // The engine takes the setting as the print starts.
  bool backgrounds = read_setting(kMainKey, kPrintBackground, &setting) && setting == "yes";
  std::string pdf;
  std::string title = m_pBrowser->title();
  std::string document = !title.empty() ? title : m_pBrowser->uri();
  if (document.empty()) document = m_strURL;
  // Departure: the job waited for is this call's own (a name match missed it
  // after a navigation and took an older job of that name), and a print that
  // produced no job does not wait at all.
  u32 job = render(*this, backgrounds, &pdf) ? submit(document, pdf) : 0;
  if (job == 0) host_debug_output("CHTMLBase::Imprimer, the page could not be printed\n");
  for (u32 check = 0; job != 0 && waitForSpooler && check < kSpoolerChecks; ++check) {
    if (job_in_queue(job) || m_closing) break;
    u32 timer = host_set_timer(0, kSpoolerTimerId, kSpoolerPeriodMs, nullptr);
    if (timer == 0) break;
    bool fired = Wait(
        kUnlimited, [] { return true; }, timer);
    host_kill_timer(0, timer);
    if (!fired) break;
  }
  // Departure: "no" comes back only once the job was handed over (or none
  // could be), never while the engine may still render.
  if (printBackgrounds && changed) write_text(kMainKey, kPrintBackground, "no");
}

void CHTMLBase::InitBaseRegistrePDF() {
  for (const char* name : kViewerValues) write_dword(kViewerKey, name, 1);
}
