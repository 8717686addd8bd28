// libFuzzer target of Lormix's readers, over the library's own objects: the
// selector byte picks the well-formedness check, either pass, an open with
// XPath queries, the general information, the validation, a projection of
// the input as a source, the translation of a text, or the conversions.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/xml/file_manager.h"
#include "libs/xml/lormix.h"
#include "libs/xml/passes.h"
#include "libs/xml/projection.h"
#include "libs/xml/trad_manager.h"

namespace {

namespace fs = std::filesystem;

// Set-up runs once per process: prepare makes a private directory with Work and Modeles
// subdirectories, writes the model stylesheet, attaches the library and registers the directory's
// removal at exit. For each input, the first byte modulo kSelectors chooses a case. The remaining
// bytes go to input.xml, except for text translation and the conversions, which take them straight
// from memory. Output goes to out.xml in the same directory, which every input overwrites.
enum Selector : uint8_t {
  kWellFormed,
  kTranslatePass,
  kModifyPass,
  kXPath,
  kReadInfo,
  kValidate,
  kProjection,
  kTranslateText,
  kConversions,
  kSelectors
};

// The stylesheet that project applies: a named template holding general information, and a root
// template that wraps the document's first element value and a full copy of it in an element o.
constexpr char kModel[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:param name=\"mode\"/><xsl:template name=\"i\"><XML_InfosGenerales><application>A"
    "</application><formatSortie>1</formatSortie><typeFichier>1</typeFichier><version>1"
    "</version></XML_InfosGenerales></xsl:template><xsl:template match=\"/\"><o>"
    "<xsl:value-of select=\"//*[1]\"/><xsl:copy-of select=\"/\"/></o></xsl:template>"
    "</xsl:stylesheet>";
// Code pages the conversions cycle through, picked by the first remaining byte.
const int kCodePages[] = {874, 932, 936, 1250, 1251, 1252, 1253, 1254, 1255, 1256};

std::string g_dir;

void remove_dir() {
  std::error_code ec;
  // The error_code form, so a failed removal at exit does not throw.
  fs::remove_all(g_dir, ec);
}

void write(const std::string& path, const void* bytes, size_t n) {
  // Truncates on each call; write errors are not checked.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

bool prepare() {
  // TMPDIR when set and not empty, otherwise /tmp.
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lormix-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) return false;
  g_dir = tmpl;
  // Registered right after the directory exists, so it is removed even if the later steps fail.
  atexit(remove_dir);
  fs::create_directory(g_dir + "/Work");
  fs::create_directory(g_dir + "/Modeles");
  write(g_dir + "/Modeles/m.xsl", kModel, sizeof kModel - 1);
  std::string module = g_dir + "/Lormix.so";
  for (char& c : module)
    if (c == '/') c = '\\';
  lormix_attach(module);
  return true;
}

std::string input_path() { return g_dir + "/input.xml"; }

void queries() {
  C_FileManager fm;
  // When the input does not open, no query runs.
  if (!fm.open(input_path().c_str())) return;
  int32_t n = 0;
  std::string s;
  // Each expression goes through both the integer and the string getter, whatever type its result
  // has.
  for (const char* e : {"count(//*)", "//*[1]", "string(//@*)", "sum(//*)", "//text()"}) {
    fm.XPath_GetInt(e, &n);
    fm.XPath_GetString(e, &s);
  }
}

// The input stands as a source's translated copy, projected through the
// model.
void project(const uint8_t* data, size_t size) {
  uint32_t code = 0;
  const int32_t type = 1;
  C_FichierXML source("input.xml", g_dir + "/", false, false, "1", &type, &code);
  // The input is written where the source's translated copy lies, so the stylesheet reads the
  // input as that copy.
  write(lormix_host_path(source.translatedPath()), data, size);
  source.applyStylesheet(g_dir + "/Modeles/m.xsl", g_dir + "/out.xml", 0);
}

void conversions(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // For example a byte of 13 gives 13 % 10 = 3, so page 1250.
  const int page = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::string a;
  std::string b;
  AnsiToUTF8(text, size - 1, page, &a);
  UTF8ToAnsi(text, size - 1, page, &b);
  // The UTF-8 produced above is converted back to the same page as well.
  UTF8ToAnsi(a.data(), a.size(), page, &b);
  char out[64];
  uint32_t n = 0;
  // A 64-byte buffer with its size passed, so long texts exercise the bounded conversion.
  AnsiToUTF8Buffer(text, size - 1, page, out, &n, sizeof out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  if (!ready) __builtin_trap();
  if (size == 0) return 0;
  // For example a byte of 20 gives 20 % 9 = 2, so kModifyPass.
  const uint8_t selector = data[0] % kSelectors;
  ++data;
  --size;
  if (selector != kTranslateText && selector != kConversions) write(input_path(), data, size);
  const std::string out = g_dir + "/out.xml";
  switch (selector) {
    case kWellFormed:
      isFileWellFormed(input_path());
      break;
    case kTranslatePass:
      parse_and_translate(input_path().c_str(), out.c_str());
      break;
    case kModifyPass: {
      // Two records, the second of kind 1 on a deeper target; all other fields stay zero.
      LORMIX_ModificationRecord records[2] = {};
      strcpy(records[0].target, "r/a");
      strcpy(records[0].text, "x");
      strcpy(records[1].target, "r/a/b");
      strcpy(records[1].text, "y");
      records[1].kind = 1;
      parse_and_modify(input_path().c_str(), 2, records, out.c_str());
      break;
    }
    case kXPath:
      queries();
      break;
    case kReadInfo:
    case kValidate: {
      uint32_t code = 0;
      // kReadInfo stops at construction; kValidate also validates the same file.
      C_FichierXML file("input.xml", g_dir + "/", true, true, nullptr, nullptr, &code);
      if (selector == kValidate) file.validate(input_path());
      break;
    }
    case kProjection:
      project(data, size);
      break;
    case kTranslateText: {
      std::string translated;
      // The string is built with its size, so embedded zero bytes stay in the text.
      C_TradManager::getInstance().translate(std::string(reinterpret_cast<const char*>(data), size),
                                             &translated);
      break;
    }
    default:
      conversions(data, size);
      break;
  }
  return 0;
}
