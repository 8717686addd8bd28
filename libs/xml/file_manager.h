// C_FileManager: one parsed document with its XPath context, and the two
// evaluation functions shared with the projection files.
#pragma once
#include <libxml/xpath.h>

#include <cstdint>
#include <string>

// Evaluates expression as a number truncated toward zero: false for an
// error, NaN, or a value outside the 32-bit range.
bool xpathGetNumber(xmlXPathContextPtr context, const char* expression, int32_t* value);
// Evaluates expression as a string, blanks trimmed; *out is "DEFAULT VALUE"
// when it cannot be evaluated (false).
bool xpathGetString(xmlXPathContextPtr context, const char* expression, std::string* out);
std::string trimBlanks(const std::string& text);

class C_FileManager {
 public:
  C_FileManager();
  ~C_FileManager();
  C_FileManager(const C_FileManager&) = delete;
  C_FileManager& operator=(const C_FileManager&) = delete;
  // Parses file (no entity substitution, no network) and makes its context.
  bool open(const char* file);
  void close();
  bool XPath_GetInt(const char* expression, int32_t* value);
  bool XPath_GetString(const char* expression, std::string* out);

 private:
  xmlDocPtr m_pDoc = nullptr;
  xmlXPathContextPtr m_pXmlCtx = nullptr;
};

// Releases the open query file (Lormix's own document), if any.
void lormix_release_query_file();
