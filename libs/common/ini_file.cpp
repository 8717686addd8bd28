// CIniFile: loading, lookups and the saturated integer reading.
#include "libs/common/ini_file.h"

#include <cctype>
#include <climits>
#include <fstream>

#include "libs/common/log_hook.h"

namespace {
// Bounds of printable ASCII: a line whose first byte lies outside them stops Load.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kDecimal = 10;
}  // namespace

// Skips leading whitespace, reads one optional sign, then reads digits into a long long. The value
// is below limit before each step, so value*10+9 cannot overflow. Once it reaches limit it is
// clamped and reading stops: "-3000000000" reaches 3000000000 at the tenth digit, clamps to
// 2147483648 and returns INT_MIN. Text with no digits gives 0.
int SaturatedAtoi(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * kDecimal + (text[i] - '0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

std::string CIniFile::CompareForm(const std::string& name) const {
  if (!caseInsensitive) return name;
  std::string out = name;
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

bool CIniFile::Load() {
  std::ifstream in(m_path, std::ios::binary);
  if (!in) return false;
  std::string current;
  std::string line;
  // current starts empty, so keys before any header go to a section named by the empty string,
  // which SetEntry creates; such a file still passes the check below.
  while (std::getline(in, line)) {
    if (!ReadLine(line, &current)) return false;
  }
  return !m_sectionNames.empty();
}

bool CIniFile::ReadLine(const std::string& raw, std::string* current) {
  std::string line = raw;
  // Drops the carriage return of CRLF line endings.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return true;
  unsigned char first = static_cast<unsigned char>(line[0]);
  if (first < kFirstPrintable || first > kLastPrintable) {
    BoardLogf(5, "Failing on char %d\n", static_cast<int>(static_cast<signed char>(first)));
    return false;
  }
  // The first of these characters decides the line's kind: "a=b;c" is an entry with the value
  // "b;c", "x;y=z" is a comment with the text "y=z", and a line with none of them is ignored.
  size_t at = line.find_first_of(";#[=");
  if (at == std::string::npos) return true;
  if (line[at] == '[') {
    // The last ']' closes the name, so "[a]b]" names "a]b". Without a ']' after the '[' the line
    // is ignored and the current section stays.
    size_t close = line.rfind(']');
    if (close != std::string::npos && close > at) {
      *current = line.substr(at + 1, close - at - 1);
      // A repeated header appends a second section of the same name, but FindSection returns the
      // first, so later entries and comments under that name land in the earlier one.
      AddSection(*current);
    }
  } else if (line[at] == '=') {
    // Neither key nor value is trimmed: "a = b" stores the key "a " and the value " b".
    SetEntry(*current, line.substr(0, at), line.substr(at + 1), true);
  } else if (m_sectionNames.empty()) {
    AddHeaderComment(line.substr(at + 1));
  } else {
    AddSectionComment(*current, line.substr(at + 1));
  }
  return true;
}

uint32_t CIniFile::FindSection(const std::string& name) const {
  std::string form = CompareForm(name);
  for (size_t i = 0; i < m_sectionNames.size(); ++i) {
    if (CompareForm(m_sectionNames[i]) == form) return static_cast<uint32_t>(i);
  }
  return kNotFound;
}

uint32_t CIniFile::FindEntry(uint32_t section, const std::string& name) const {
  if (section >= m_sections.size()) return kNotFound;
  std::string form = CompareForm(name);
  const auto& names = m_sections[section].entryNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (CompareForm(names[i]) == form) return static_cast<uint32_t>(i);
  }
  return kNotFound;
}

std::string CIniFile::EntryText(uint32_t section, uint32_t entry, const std::string& def) const {
  // A kNotFound entry index, 0xFFFFFFFF, is never in range, so a missing key gives def.
  if (section >= m_sections.size() || entry >= m_sections[section].entryValues.size()) return def;
  return m_sections[section].entryValues[entry];
}

int CIniFile::EntryInt(uint32_t section, uint32_t entry) const {
  return SaturatedAtoi(EntryText(section, entry, "0"));
}

uint32_t CIniFile::AddSection(const std::string& name) {
  m_sectionNames.push_back(name);
  m_sections.emplace_back();
  return static_cast<uint32_t>(m_sections.size() - 1);
}

bool CIniFile::SetEntry(const std::string& section, const std::string& entry,
                        const std::string& value, bool create) {
  uint32_t s = FindSection(section);
  // With create false, a missing section or entry leaves the data unchanged; an existing entry is
  // overwritten whatever create says.
  if (s == kNotFound) {
    if (!create) return false;
    s = AddSection(section);
  }
  uint32_t e = FindEntry(s, entry);
  Section& sec = m_sections[s];
  if (e == kNotFound) {
    if (!create) return false;
    sec.entryNames.push_back(entry);
    sec.entryValues.push_back(value);
    return true;
  }
  sec.entryValues[e] = value;
  return true;
}

void CIniFile::AddHeaderComment(const std::string& text) { m_headerComments.push_back(text); }

bool CIniFile::AddSectionComment(const std::string& section, const std::string& text) {
  uint32_t s = FindSection(section);
  if (s == kNotFound) return false;
  m_sections[s].comments.push_back(text);
  return true;
}

std::string IniText(const CIniFile& ini, uint32_t section, const char* key,
                    const std::string& def) {
  return ini.EntryText(section, ini.FindEntry(section, key), def);
}

bool IniHas(const CIniFile& ini, uint32_t section, const char* key) {
  return ini.FindEntry(section, key) != CIniFile::kNotFound;
}

int IniInt(const CIniFile& ini, uint32_t section, const char* key) {
  return ini.EntryInt(section, ini.FindEntry(section, key));
}
