// The streaming writers of the two passes: each writes an XML copy event
// by event, with its own escaping and empty-element rule.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "libs/xml/lormix.h"

// What both writers share: the output file (buffered), the escaping, the
// open start tag and the nesting depth.
class XmlOutput {
 public:
  ~XmlOutput();
  // Creates or empties path; false when it cannot be opened.
  bool open(const std::string& app_path);
  // Creates a new file beside app_path (exclusively) for a copy that will
  // replace it; its name is kept for commit.
  bool openBeside(const std::string& app_path);
  // Flushes and closes; true when every byte reached the file.
  bool close();
  // Flushes the copy to the disk and renames it over app_path; on failure
  // the copy is removed and app_path left as it was.
  bool commitOver(const std::string& app_path);
  // Removes a copy made by openBeside that will not be committed.
  void discard();
  // The copy made by openBeside (application path), or "".
  const std::string& besideName() const { return beside_; }

  void declaration(const char* version);
  void processingInstruction(const char* target, const char* data);
  void doctype(const char* name, const char* public_id, const char* system_id);
  void startTag(const char* name, const std::vector<std::string>& attributes);
  void endTag(const char* name);
  void comment(const char* text);
  void reference(const char* name);
  // Writes text escaped for element content (in_text) or an attribute.
  void escaped(const char* text, size_t length, bool in_text);
  // Marks the open start tag as having content.
  void content();
  size_t write(const char* bytes, size_t count);
  // Forgets the open tag and the depth (a new pass).
  void reset();

 private:
  void flushBuffer();

  host_file file_ = 0;
  std::string buffer_;
  std::string beside_;
  bool failed_ = false;
  bool tag_open_ = false;
  int depth_ = 0;
};

// The events both passes' writers write alike: the text of the characters
// events is kept pending until the writer's flushCharacters, which comes
// before an instruction, a comment or a reference so that the copy keeps the
// order of the input.
class XmlPassWriter {
 public:
  virtual ~XmlPassWriter() = default;
  bool close();
  void writeDeclaration(const char* version);
  void writeProcessingInstruction(const char* target, const char* data);
  void writeDoctype(const char* name, const char* public_id, const char* system_id);
  void characters(const char* text, int length);
  // Writes the pending text, as the pass has it written.
  virtual void flushCharacters() = 0;
  void writeComment(const char* text);
  void writeReference(const char* name);
  void writeText(const char* text, int length);
  // Writes markup made elsewhere as it stands, followed by a line feed.
  void writeRaw(const char* text, size_t length);
  void endDocument() {}

 protected:
  XmlPassWriter() = default;

  XmlOutput out_;
  std::string pending_;
};

// The modification pass's writer: element texts and attribute values named
// by records are replaced.
class C_XmlModifyWriter : public XmlPassWriter {
 public:
  static C_XmlModifyWriter& getInstance();
  bool open(const std::string& app_path);
  bool openBeside(const std::string& app_path);
  XmlOutput& output() { return out_; }
  void setModifications(int count, const LORMIX_ModificationRecord* records);
  void startElement(const char* name, const char** attributes);
  void endElement(const char* name);
  void flushCharacters() override;
  std::string currentPath() const;
  bool findModification(const char* attribute, int kind, const std::string& path,
                        std::string* text) const;

 private:
  C_XmlModifyWriter() = default;
  void reset();

  std::vector<std::string> stack_;
  // Whether the replacement of each open element's text has been written:
  // it is written once, at the element's first flush.
  std::vector<bool> replaced_;
  const LORMIX_ModificationRecord* records_ = nullptr;
  int count_ = 0;
};

// The translation pass's writer: texts and attribute values that begin with
// a sentence code are replaced by their translation.
class C_XmlTranslateWriter : public XmlPassWriter {
 public:
  static C_XmlTranslateWriter& getInstance();
  bool open(const std::string& app_path);
  void startElement(const char* name, const char** attributes);
  void endElement(const char* name);
  void flushCharacters() override;

 private:
  C_XmlTranslateWriter() = default;
};
