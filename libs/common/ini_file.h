// CIniFile: the board libraries' own reader of their driver configuration
// (sections and entries by name, values exactly as written).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CIniFile {
 public:
  static constexpr uint32_t kNotFound = 0xFFFFFFFF;

  // An empty reader of the file at path (host form), names compared in
  // lower case.
  explicit CIniFile(std::string path) : m_path(std::move(path)) {}

  // Reads the file; true when it was read whole and holds a section. A line
  // that starts with an unprintable byte ends the read (false, logged); the
  // sections read before it stay. Lines may be of any length.
  bool Load();
  // Index of the first section (entry of a section) of that name, or kNotFound.
  uint32_t FindSection(const std::string& name) const;
  uint32_t FindEntry(uint32_t section, const std::string& name) const;
  // The entry's value, or def when either index is out of range.
  std::string EntryText(uint32_t section, uint32_t entry, const std::string& def) const;
  // The value read as a decimal integer like the C library does (leading
  // blanks, a sign, digits up to another character), saturated at the
  // bounds of int instead of overflowing; "0" when absent.
  int EntryInt(uint32_t section, uint32_t entry) const;
  // Appends a section (even when the name exists) and gives its index.
  uint32_t AddSection(const std::string& name);
  // Sets an entry; create allows making the section and the entry.
  bool SetEntry(const std::string& section, const std::string& entry, const std::string& value,
                bool create);
  void AddHeaderComment(const std::string& text);
  bool AddSectionComment(const std::string& section, const std::string& text);

  // The form in which names are compared.
  std::string CompareForm(const std::string& name) const;
  uint32_t SectionCount() const { return static_cast<uint32_t>(m_sectionNames.size()); }
  const std::vector<std::string>& HeaderComments() const { return m_headerComments; }
  const std::vector<std::string>& SectionComments(uint32_t section) const {
    return m_sections.at(section).comments;
  }

  bool caseInsensitive = true;

 private:
  struct Section {
    std::vector<std::string> entryNames, entryValues, comments;
  };
  bool ReadLine(const std::string& line, std::string* current);

  std::string m_path;
  std::vector<std::string> m_sectionNames;
  std::vector<Section> m_sections;
  std::vector<std::string> m_headerComments;
};

// The entry key of a section as written (def when the section or the key is
// absent), whether it is there, and its value read as EntryInt reads it.
std::string IniText(const CIniFile& ini, uint32_t section, const char* key,
                    const std::string& def = "");
bool IniHas(const CIniFile& ini, uint32_t section, const char* key);
int IniInt(const CIniFile& ini, uint32_t section, const char* key);

// The C library's string-to-integer reading of text, saturated at the
// bounds of int.
int SaturatedAtoi(const std::string& text);
