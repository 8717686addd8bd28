// External resources under Lormix's calls: per-parse options, a loader that
// admits files only under the folders of the running call, and libxslt's
// security preferences. libxml2's defaults are never changed: a host that
// uses libxml2 beside Lormix keeps its own settings.
#include "libs/xml/guard.h"

#include <libxslt/security.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "libs/xml/lormix.h"

namespace {

namespace fs = std::filesystem;

// Confines what libxml2 and libxslt may load while a ResourceScope lives. The constructor saves
// the loader, the default libxslt preferences and the file-scope lists, then installs canonical
// lists, scoped_loader and a fresh preference set; the loader and the read check both decide
// through admitted. The destructor restores everything in reverse order and folds the refusal flag
// into the outer scope's. lormix_parse_options and lormix_read_file give each kind of parse its
// options without touching library defaults.
constexpr int kAllow = 1;
constexpr int kForbid = 0;
constexpr char kFileScheme[] = "file://";
constexpr char kLocalHost[] = "localhost";

// The folders of the innermost scope (host form, canonical) and whether it
// refused anything.
std::vector<std::string> g_folders;
// Exact canonical paths, each admitted on its own, beside the folders whose descendants are
// admitted.
std::vector<std::string> g_files;
bool g_refused = false;

// The local file a URL or path names; false for any other scheme.
bool local_path_of(const char* url, std::string* out) {
  std::string s = url ? url : "";
  if (s.rfind(kFileScheme, 0) == 0) {
    s.erase(0, sizeof kFileScheme - 1);
    if (s.rfind(kLocalHost, 0) == 0) s.erase(0, sizeof kLocalHost - 1);
    if (s.empty() || s[0] != '/') return false;
  }
  const size_t colon = s.find(':');
  if (s.empty() || (colon != std::string::npos && colon < s.find('/'))) return false;
  *out = s;
  return true;
}

std::string canonical_of(const std::string& host_path) {
  std::error_code ec;
  // absolute and weakly_canonical share ec, so an error in either yields "", which admitted
  // refuses; "/a/b/../c" compares as "/a/c".
  const fs::path p = fs::weakly_canonical(fs::absolute(host_path, ec), ec);
  return ec ? std::string() : p.string();
}

bool admitted(const char* url) {
  std::string path;
  if (!local_path_of(url, &path)) return false;
  const std::string canon = canonical_of(path);
  if (canon.empty()) return false;
  for (const std::string& file : g_files)
    if (canon == file) return true;
  // A folder admits only strict descendants split at '/': with folder "/d/app", "/d/app/x" passes,
  // "/d/app2/x" fails on '2', and "/d/app" itself fails on length.
  for (const std::string& folder : g_folders)
    if (canon.size() > folder.size() && canon.compare(0, folder.size(), folder) == 0 &&
        canon[folder.size()] == '/')
      return true;
  return false;
}

xmlParserInputPtr scoped_loader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (!admitted(url)) {
    g_refused = true;
    return nullptr;
  }
  return xmlNoNetExternalEntityLoader(url, id, ctxt);
}

int refuse(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*) {
  g_refused = true;
  return kForbid;
}

int check_read(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
  if (admitted(value)) return kAllow;
  g_refused = true;
  return kForbid;
}

// Folders and files both arrive in application form. Trailing '/' are trimmed except for a lone
// root, and an entry whose host form is "" or cannot be made canonical is dropped, so it admits
// nothing.
std::vector<std::string> canonical_paths(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    std::string host = lormix_host_path(f);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    const std::string canon = host.empty() ? std::string() : canonical_of(host);
    if (!canon.empty()) out.push_back(canon);
  }
  return out;
}

void quiet(void*, const char*, ...) {}

}  // namespace

int lormix_parse_options(ParseKind kind) {
  switch (kind) {
    case ParseKind::kCheck:
      return XML_PARSE_NONET;
    case ParseKind::kValidate:
      return XML_PARSE_NONET | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR;
    case ParseKind::kPass:
      return XML_PARSE_NONET | XML_PARSE_NOENT;
    case ParseKind::kProjection:
      return XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR;
  }
  return XML_PARSE_NONET;
}

ResourceScope::ResourceScope(const std::vector<std::string>& folders,
                             const std::vector<std::string>& files)
    : previous_folders_(g_folders),
      previous_files_(g_files),
      previous_refused_(g_refused),
      previous_loader_(xmlGetExternalEntityLoader()),
      previous_prefs_(xsltGetDefaultSecurityPrefs()),
      prefs_(xsltNewSecurityPrefs()) {
  g_folders = canonical_paths(folders);
  g_files = canonical_paths(files);
  g_refused = false;
  xmlSetExternalEntityLoader(scoped_loader);
  // If libxslt cannot allocate preferences, the loader is still replaced but the default
  // preferences stay as they were.
  if (prefs_) {
    xsltSetSecurityPrefs(prefs_, XSLT_SECPREF_WRITE_FILE, refuse);
    xsltSetSecurityPrefs(prefs_, XSLT_SECPREF_CREATE_DIRECTORY, refuse);
    xsltSetSecurityPrefs(prefs_, XSLT_SECPREF_WRITE_NETWORK, refuse);
    xsltSetSecurityPrefs(prefs_, XSLT_SECPREF_READ_NETWORK, refuse);
    xsltSetSecurityPrefs(prefs_, XSLT_SECPREF_READ_FILE, check_read);
    xsltSetDefaultSecurityPrefs(prefs_);
  }
}

ResourceScope::~ResourceScope() {
  // The default is restored before prefs_ is freed, so libxslt's default never points at freed
  // preferences.
  xsltSetDefaultSecurityPrefs(previous_prefs_);
  if (prefs_) xsltFreeSecurityPrefs(prefs_);
  xmlSetExternalEntityLoader(previous_loader_);
  g_folders = previous_folders_;
  g_files = previous_files_;
  // An outer scope learns of what an inner one refused.
  g_refused = previous_refused_ || g_refused;
}

bool ResourceScope::refused() const { return g_refused; }

void ResourceScope::secure(xsltTransformContextPtr transform) const {
  if (transform && prefs_) xsltSetCtxtSecurityPrefs(prefs_, transform);
}

xmlDocPtr lormix_read_file(const std::string& app_path, ParseKind kind) {
  const std::string host = lormix_host_path(app_path);
  if (host.empty()) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  ctxt->sax->error = quiet;
  ctxt->sax->warning = quiet;
  ctxt->sax->serror = nullptr;
  ctxt->vctxt.error = quiet;
  ctxt->vctxt.warning = quiet;
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, host.c_str(), nullptr, lormix_parse_options(kind));
  xmlFreeParserCtxt(ctxt);
  return doc;
}
