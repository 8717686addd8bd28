// C_FichierXML: a source or model file, its general information, its
// translated copy, its validation and the transformation through libxslt.
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "host/durable.h"
#include "host/lib_files.h"
#include "libs/xml/file_manager.h"
#include "libs/xml/guard.h"
#include "libs/xml/passes.h"
#include "libs/xml/projection.h"
#include "libs/xml/trad_manager.h"

namespace {

// Only kTemporaryCopy makes the destructor delete the translated copy; a named copy is kept.
constexpr int kNamedCopy = 2;
constexpr int kTemporaryCopy = 1;
// Base name of the translated copy of a file that is not named.
constexpr char kSourceCopy[] = "XML_tmp_TradSource.trd";
// Mode 1 passes "Expert" to the stylesheet; any other mode passes "Client".
constexpr int kExpertMode = 1;
constexpr u32 kBlock = 4096;

std::string upper(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F valid arguments for toupper.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Language ids become part of file names: letters, digits, '-' and '_' only.
bool safe_language(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

int last_error_code() {
  const xmlError* e = xmlGetLastError();
  return e ? e->code : 0;
}

// Installed as the validation context's error and warning handlers, so validation prints nothing
// itself.
void quiet(void*, const char*, ...) {}

// The folders a file's projection may read from.
std::vector<std::string> folders_for(const std::string& path) {
  return {lormix_dir_of(path), lormix_work_dir(), lormix_models_dir()};
}

// Copies from until end of file, putting a CR before each LF that does not follow a CR. It returns
// false on a read error or a short write.
bool copy_bytes(host_file from, host_file to) {
  char block[kBlock];
  // Carried across blocks, so a CR that ends one block and an LF that starts the next are not
  // doubled.
  bool previous_cr = false;
  for (;;) {
    u32 got = 0;
    if (host_file_read(from, block, kBlock, &got) != 0) return false;
    if (got == 0) return true;
    std::string out;
    for (u32 i = 0; i < got; ++i) {
      // "a\nb\r\n" becomes "a\r\nb\r\n".
      if (block[i] == '\n' && !previous_cr) out += '\r';
      out += block[i];
      previous_cr = block[i] == '\r';
    }
    u32 put = 0;
    if (host_file_write(to, out.data(), static_cast<u32>(out.size()), &put) != 0 ||
        put != out.size())
      return false;
  }
}

}  // namespace

// The translated base's file name is upper-cased, never its directory (on a
// file system that tells cases apart, an upper-cased Work\ is another
// folder).
C_FichierXML::C_FichierXML(const std::string& name, const std::string& directory, bool named,
                           bool validate, const char* version, const int32_t* type, uint32_t* code)
    : path_(lormix_full_path(directory + name)),
      kind_(named ? kNamedCopy : kTemporaryCopy),
      translated_base_(lormix_work_dir() +
                       upper((named ? lormix_name_of(name) : std::string(kSourceCopy)) + ".")),
      validate_(validate) {
  // With a version and type given, the file is not read: application, format and image keep their
  // defaults.
  if (version && type) {
    version_ = version;
    type_ = *type;
    *code = XML_RETOUR_OK;
  } else {
    *code = readInfo();
  }
}

C_FichierXML::~C_FichierXML() {
  lormix_debugf("Destruction de %s", path_.c_str());
  if (kind_ != kTemporaryCopy) return;
  const std::string copy = translatedPath();
  if (lormix_file_exists(copy)) {
    lormix_debugf("Suppression de %s", copy.c_str());
    host_remove_file(copy.c_str());
  }
}

// Reads the general information with XPath. Type 0, or any failed read, makes the file malformed.
uint32_t C_FichierXML::readInfo() {
  lormix_debugf(" -- ouverture XPath de %s", path_.c_str());
  xmlDocPtr doc = lormix_read_file(path_, ParseKind::kCheck);
  if (!doc) {
    lormix_output("Ouverture XPath NOK : " + path_ + "\n");
    return XML_ERR_OUVERTURE_FICHIER_SOURCE;
  }
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) {
    lormix_output("XPath error: Unable to create XPath context\n");
    xmlFreeDoc(doc);
    return XML_ERR_OUVERTURE_FICHIER_SOURCE;
  }
  bool ok = xpathGetString(ctx, "//XML_InfosGenerales/application/text()", &application_);
  int32_t n = 0;
  // The call comes before "&& ok", so every field is still read after an earlier one failed.
  ok = xpathGetNumber(ctx, "number(//XML_InfosGenerales/formatSortie)", &n) && ok;
  format_ = n;
  // Reset so that a failed type read gives 0, not the format's value.
  n = 0;
  ok = xpathGetNumber(ctx, "number(//XML_InfosGenerales/typeFichier)", &n) && ok;
  type_ = n;
  ok = xpathGetString(ctx, "//XML_InfosGenerales/version/text()", &version_) && ok;
  std::string image;
  // Lower-case img is tried first, then IMG; an empty src counts as no image and leaves image_ as
  // it was.
  if (xpathGetString(ctx, "//img/@src", &image) && !image.empty()) {
    image_ = image;
    lormix_debugf(" Image = %s OK", image.c_str());
  } else if (xpathGetString(ctx, "//IMG/@src", &image) && !image.empty()) {
    image_ = image;
    lormix_debugf(" image = %s OK", image.c_str());
  }
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return ok && type_ != 0 ? XML_RETOUR_OK : XML_ERR_FICHIER_MAL_FORME;
}

std::string C_FichierXML::translatedPath() const {
  // The base plus the current language: a named "model.xml" under language "fr" gives
  // Work\MODEL.XML.fr.
  return translated_base_ + C_TradManager::getInstance().getLanguage();
}

float C_FichierXML::getVersion() const {
  float v = 0;
  // "1.5" gives 1.5; text that does not start with a number gives 0.
  return sscanf(version_.c_str(), "%f", &v) == 1 ? v : 0.0f;
}

bool C_FichierXML::getImage(std::string* image) const {
  *image = image_;
  return !image_.empty();
}

bool C_FichierXML::translate(uint32_t* code) {
  lormix_debugf("Traduction de %s", path_.c_str());
  *code = XML_RETOUR_OK;
  // The language id becomes part of a file name, so it is checked before any file is touched.
  if (!safe_language(C_TradManager::getInstance().getLanguage())) {
    *code = XML_RETOUR_NOK;
    return false;
  }
  const std::string copy = translatedPath();
  // A copy left from an earlier translation into the same language is removed first.
  if (lormix_file_exists(copy)) host_remove_file(copy.c_str());
  *code = parse_and_translate(path_.c_str(), copy.c_str());
  if (*code != XML_RETOUR_OK) return false;
  if (!validate(copy)) {
    lormix_debugf("Fichier traduit %s non VALIDE !!!", copy.c_str());
    *code = XML_ERR_FICHIER_TRADUIT_MAL_FORME;
    return false;
  }
  // Set only after both translation and validation succeed; isTranslated also needs the copy to
  // still exist as a file.
  translated_ = true;
  return true;
}

bool C_FichierXML::validate(const std::string& path) const {
  // With validation off, every file passes and none is parsed.
  if (!validate_) return true;
  xmlValidCtxtPtr vctxt = xmlNewValidCtxt();
  if (!vctxt) {
    lormix_debug_code("Validation error: Unable to create validation context: %d\n",
                      last_error_code());
    return false;
  }
  vctxt->error = quiet;
  vctxt->warning = quiet;
  bool ok = false;
  {
    // The scope limits the folders the parse may load from. A load it refused fails validation
    // even when the document validates.
    ResourceScope scope(folders_for(path_));
    xmlDocPtr doc = lormix_read_file(lormix_full_path(path), ParseKind::kValidate);
    if (!doc) {
      lormix_debug_code("Validation error: Unable to parse file: %d\n", last_error_code());
    } else if (xmlValidateDocument(vctxt, doc) != 1 || scope.refused()) {
      lormix_debug_code("Validation error: Unable to validate file: %d\n", last_error_code());
    } else {
      ok = true;
    }
    if (doc) xmlFreeDoc(doc);
  }
  xmlFreeValidCtxt(vctxt);
  return ok;
}

bool C_FichierXML::isTranslated() const {
  HostStat st{};
  return translated_ && host_stat(translatedPath().c_str(), &st) == 0 && !st.is_dir;
}

// The stylesheet and the source are parsed with substitution and DTD
// loading for this call only (options, not the library's defaults); external
// resources load only from the source's folder, Work\ and Modeles\; the
// transformation may neither write, create directories nor use the network.
// libxslt's global state is left to the process.
bool C_FichierXML::applyStylesheet(const std::string& stylesheet, const std::string& target,
                                   int mode) const {
  // libxslt reads each parameter value as an XPath expression, so the value is wrapped in quotes
  // to make a string literal.
  const char* params[] = {"mode", mode == kExpertMode ? "\"Expert\"" : "\"Client\"", nullptr};
  ResourceScope scope(folders_for(path_));
  // An empty host path means the path could not be converted, and it counts as no stylesheet.
  const std::string style_path = lormix_host_path(lormix_full_path(stylesheet));
  xsltStylesheetPtr style =
      style_path.empty()
          ? nullptr
          : xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(style_path.c_str()));
  if (!style || scope.refused()) {
    lormix_debug_code("Transformation error: Unable to load stylesheet: %d\n", last_error_code());
    if (style) xsltFreeStylesheet(style);
    return false;
  }
  // The transformation reads the translated copy, not path_, so translate() must have succeeded
  // first.
  xmlDocPtr doc = lormix_read_file(translatedPath(), ParseKind::kProjection);
  if (!doc || scope.refused()) {
    lormix_output("Transformation error: Unable to load target file\n");
    lormix_debug_code("Transformation error: Unable to load target file: %d\n", last_error_code());
    if (doc) xmlFreeDoc(doc);
    xsltFreeStylesheet(style);
    return false;
  }
  bool ok = false;
  xsltTransformContextPtr transform = xsltNewTransformContext(style, doc);
  scope.secure(transform);
  xmlDocPtr result = transform
                         ? xsltApplyStylesheetUser(style, doc, params, nullptr, nullptr, transform)
                         : nullptr;
  // A transform whose state is not OK fails even if it produced a result.
  if (!result || scope.refused() || (transform && transform->state != XSLT_STATE_OK)) {
    lormix_debug_code("Transformation error: Unable to apply stylesheet: %d\n", last_error_code());
  } else if (xsltSaveResultToFilename(lormix_host_path(target).c_str(), result, style, 0) == -1) {
    lormix_debug_code("Transformation error: Unable to save result: %d\n", last_error_code());
  } else {
    // Success also needs the saved file's line ends to be normalised.
    ok = normaliseLineEnds(target);
  }
  if (result) xmlFreeDoc(result);
  if (transform) xsltFreeTransformContext(transform);
  xmlFreeDoc(doc);
  xsltFreeStylesheet(style);
  return ok;
}

// Every bare line feed becomes carriage return and line feed, a leading one
// included (no byte precedes it). The result is written beside the file and
// renamed over it, so a failure leaves the file as it was.
bool C_FichierXML::normaliseLineEnds(const std::string& path) {
  host_file in = 0;
  if (host_file_open(path.c_str(), kHostRead, kHostOpenExisting, kHostShareRead, &in) != 0)
    return false;
  std::string beside;
  host_file out = 0;
  if (host_create_beside(path.c_str(), &beside, &out) != 0) {
    host_file_close(in);
    return false;
  }
  // The copy is synced before it replaces the original.
  bool ok = copy_bytes(in, out) && host_file_sync(out) == 0;
  host_file_close(in);
  host_file_close(out);
  ok = ok && host_replace_durable(beside.c_str(), path.c_str()) == 0;
  if (!ok) host_remove_file(beside.c_str());
  return ok;
}
