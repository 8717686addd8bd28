// Lormix's parsing rules: the options of each kind of parse, and the scope
// inside which external resources load only from allowed folders.
#pragma once
#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>

#include <string>
#include <vector>

// What a parse is for, deciding its options. Every kind forbids the network
// and keeps libxml2's size limits; none changes the library's defaults.
enum class ParseKind {
  kCheck,      // well-formedness, XPath, general information: no substitution
  kValidate,   // DTD validation: the DTD is loaded, entities stay references
  kPass,       // translation and modification copies: internal entities substituted
  kProjection  // the projected source: substitution and DTD loading
};
int lormix_parse_options(ParseKind kind);

// While it lives, libxml2's external-entity loader (process-wide) and
// libxslt's default security preferences admit only local files under the
// given folders (application paths) and the given files (the documents the
// call itself opens); nothing given admits nothing. The previous loader and
// preferences come back when it ends. Scopes nest.
class ResourceScope {
 public:
  explicit ResourceScope(const std::vector<std::string>& folders,
                         const std::vector<std::string>& files = {});
  ~ResourceScope();
  ResourceScope(const ResourceScope&) = delete;
  ResourceScope& operator=(const ResourceScope&) = delete;
  // True once something outside the folders (or a write, a directory or the
  // network) was asked for and refused.
  bool refused() const;
  // Applies the scope's security preferences to a transformation: writes,
  // directory creation and network forbidden, reads only under the folders.
  void secure(xsltTransformContextPtr transform) const;

 private:
  std::vector<std::string> previous_folders_;
  std::vector<std::string> previous_files_;
  bool previous_refused_;
  xmlExternalEntityLoader previous_loader_;
  xsltSecurityPrefsPtr previous_prefs_;
  xsltSecurityPrefsPtr prefs_;
};

// Parses a file into a tree with the options of kind, its messages kept out
// of the process's error stream; nullptr when it fails.
xmlDocPtr lormix_read_file(const std::string& app_path, ParseKind kind);
