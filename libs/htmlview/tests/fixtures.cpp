// Fixtures of the HTML view's tests.
#include "libs/htmlview/tests/fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/registry_store.h"
#include "host/window.h"

namespace {

// The one record shared by both procedures below; make_host_window clears it and host_record hands
// it out, so every host window made by the fixtures records into the same place.
HostRecord g_record;

// Installed as the class procedure: it notes the wparam of each kMsgSetFocus, then lets default
// handling run so the window still behaves normally.
i32 narrow_proc(u32 window, u32 message, u32 wparam, u32 lparam) {
  if (message == kMsgSetFocus) g_record.focus_from.push_back(wparam);
  return host_def_window_proc(window, message, wparam, lparam);
}

// Set on the window after creation: copy-data records are handled here, and every other message is
// narrowed to 32-bit wparam and lparam and passed to narrow_proc.
intptr_t wide_proc(u32 window, u32 message, uintptr_t wparam, intptr_t lparam) {
  if (message != kMsgCopyData) {
    return narrow_proc(window, message, static_cast<u32>(wparam), static_cast<u32>(lparam));
  }
  const auto* record = reinterpret_cast<const HostCopyData*>(lparam);
  const char* text = static_cast<const char*>(record->lpData);
  // The byte at lpData[cbData] is read to fill `terminated`, so the sender's buffer must hold at
  // least cbData + 1 bytes.
  g_record.urls.push_back(HostRecord::Url{record->dwData, record->cbData,
                                          std::string(text, record->cbData),
                                          text[record->cbData] == '\0'});
  // Runs only after the URL is recorded, so a callback that destroys the view or posts a quit
  // still leaves that URL in urls.
  if (g_record.on_url) g_record.on_url();
  return 1;
}

}  // namespace

// Object 1 is the catalog, object 2 the page tree, objects 3 to 2 + pages the pages; for pages =
// 2, Kids is "3 0 R 4 0 R ", Count is 2, there are four objects and the xref section starts "0 5".
std::string make_pdf(int pages) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so each offset is where its "N 0 obj" begins.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Each cross-reference entry is exactly 20 bytes: a ten-digit offset, a five-digit generation,
    // 'n', and a space-newline ending.
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

HostRecord& host_record() { return g_record; }

u32 make_host_window() {
  g_record = HostRecord{};
  // The class is registered once per process; later calls only make a new window of it.
  if (!host_class_registered("TestHost")) {
    HostWindowClass cls{};
    cls.proc = narrow_proc;
    cls.class_name = "TestHost";
    host_register_class(&cls);
  }
  u32 window = host_create_window("TestHost", "host", 0, 0, 0, 800, 600, 0, 0, 0);
  host_set_window_wide_proc(window, wide_proc);
  return window;
}

std::string use_temp_store() {
  char name[] = "/tmp/pagova_store_XXXXXX";
  // mkstemp creates the file under a unique name; the descriptor is closed at once and only the
  // name is passed on to the store.
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  host_registry_set_file(name);
  return name;
}
