// The two streaming writers over one buffered output.
#include "libs/xml/writers.h"

#include <cstring>

#include "host/durable.h"
#include "host/lib_files.h"
#include "libs/xml/trad_manager.h"

namespace {

constexpr size_t kFlushAt = size_t{1} << 16;
constexpr size_t kXslPrefix = 4;

std::string bounded(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

XmlOutput::~XmlOutput() {
  close();
  discard();
}

// The copy is written as bytes: its line feeds stay line feeds, which a
// parser reads as it reads carriage return and line feed.
bool XmlOutput::open(const std::string& app_path) {
  if (file_) {
    lormix_debug("Warning: Need to close previous file on open request !");
    close();
  }
  reset();
  failed_ = false;
  if (host_file_open(app_path.c_str(), kHostWrite, kHostCreateAlways, kHostShareRead, &file_) !=
      0) {
    file_ = 0;
    lormix_debug("ERROR: fopen failed !");
    return false;
  }
  return true;
}

bool XmlOutput::openBeside(const std::string& app_path) {
  if (file_) close();
  reset();
  failed_ = false;
  if (host_create_beside(app_path.c_str(), &beside_, &file_) != 0) {
    file_ = 0;
    beside_.clear();
    lormix_debug("ERROR: fopen failed !");
    return false;
  }
  return true;
}

void XmlOutput::flushBuffer() {
  if (!file_ || buffer_.empty()) return;
  u32 put = 0;
  if (host_file_write(file_, buffer_.data(), static_cast<u32>(buffer_.size()), &put) != 0 ||
      put != buffer_.size())
    failed_ = true;
  buffer_.clear();
}

bool XmlOutput::close() {
  if (!file_) return !failed_;
  flushBuffer();
  if (!beside_.empty() && host_file_sync(file_) != 0) failed_ = true;
  host_file_close(file_);
  file_ = 0;
  return !failed_;
}

bool XmlOutput::commitOver(const std::string& app_path) {
  if (beside_.empty() || failed_) return false;
  if (host_replace_durable(beside_.c_str(), app_path.c_str()) != 0) return false;
  beside_.clear();
  return true;
}

void XmlOutput::discard() {
  if (beside_.empty()) return;
  host_remove_file(beside_.c_str());
  beside_.clear();
}

size_t XmlOutput::write(const char* bytes, size_t count) {
  if (!file_) return 0;
  buffer_.append(bytes, count);
  if (buffer_.size() >= kFlushAt) flushBuffer();
  return count;
}

void XmlOutput::reset() {
  buffer_.clear();
  tag_open_ = false;
  depth_ = 0;
}

// The start tag's '>' is written once something follows it; an end tag
// that follows at once makes the element empty ("/>"). A flag, not a name
// compared with a marker, so an element of any name is written right.
void XmlOutput::content() {
  if (!tag_open_) return;
  tag_open_ = false;
  write(">", 1);
}

// Besides the markup characters, a carriage return in text, and a tab, line
// feed or carriage return in an attribute, are written as character
// references: written raw, a parser reading the copy would turn them into
// other characters.
void XmlOutput::escaped(const char* text, size_t length, bool in_text) {
  content();
  size_t from = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* ref = nullptr;
    switch (text[i]) {
      case '&':
        ref = "&amp;";
        break;
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '"':
        ref = in_text ? nullptr : "&quot;";
        break;
      case '\r':
        ref = "&#13;";
        break;
      case '\t':
        ref = in_text ? nullptr : "&#9;";
        break;
      case '\n':
        ref = in_text ? nullptr : "&#10;";
        break;
      default:
        break;
    }
    if (!ref) continue;
    write(text + from, i - from);
    write(ref, strlen(ref));
    from = i + 1;
  }
  write(text + from, length - from);
}

void XmlOutput::declaration(const char* version) {
  write("<?xml version=\"", 15);
  const char* v = version ? version : "1.0";
  escaped(v, strlen(v), true);
  const char tail[] = "\" encoding=\"UTF-8\"?>\n";
  write(tail, sizeof tail - 1);
}

// A line feed follows a comment or instruction only outside the root
// element: inside, it would add text to the element.
void XmlOutput::processingInstruction(const char* target, const char* data) {
  content();
  std::string s = "<?" + std::string(target ? target : "");
  if (data && *data) s += " " + std::string(data);
  s += "?>";
  if (depth_ == 0) s += "\n";
  write(s.data(), s.size());
}

// An absent identifier is left out rather than written as SYSTEM "" (an
// empty reference that a later reader would try to load).
void XmlOutput::doctype(const char* name, const char* public_id, const char* system_id) {
  std::string s = "<!DOCTYPE " + std::string(name ? name : "");
  const std::string pub = public_id ? public_id : "";
  const std::string sys = system_id ? system_id : "";
  if (!pub.empty())
    s += " PUBLIC \"" + pub + "\" \"" + sys + "\"";
  else if (!sys.empty())
    s += " SYSTEM \"" + sys + "\"";
  s += " >\n";
  write(s.data(), s.size());
}

void XmlOutput::startTag(const char* name, const std::vector<std::string>& attributes) {
  content();
  write("<", 1);
  write(name, strlen(name));
  for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
    write(" ", 1);
    write(attributes[i].data(), attributes[i].size());
    write("=\"", 2);
    escaped(attributes[i + 1].data(), attributes[i + 1].size(), false);
    write("\"", 1);
  }
  tag_open_ = true;
  ++depth_;
}

void XmlOutput::endTag(const char* name) {
  if (depth_ > 0) --depth_;
  if (tag_open_) {
    tag_open_ = false;
    write("/>", 2);
    return;
  }
  write("</", 2);
  write(name, strlen(name));
  write(">", 1);
}

void XmlOutput::comment(const char* text) {
  content();
  std::string s = "<!--" + std::string(text ? text : "") + "-->";
  if (depth_ == 0) s += "\n";
  write(s.data(), s.size());
}

// A reference to an entity nobody declared is written back as it stood.
void XmlOutput::reference(const char* name) {
  content();
  const std::string s = "&" + std::string(name ? name : "") + ";";
  write(s.data(), s.size());
}

bool XmlPassWriter::close() { return out_.close(); }

void XmlPassWriter::writeDeclaration(const char* version) { out_.declaration(version); }

void XmlPassWriter::writeProcessingInstruction(const char* target, const char* data) {
  flushCharacters();
  out_.processingInstruction(target, data);
}

void XmlPassWriter::writeDoctype(const char* name, const char* public_id, const char* system_id) {
  out_.doctype(name, public_id, system_id);
}

void XmlPassWriter::characters(const char* text, int length) {
  out_.content();
  pending_.append(text, static_cast<size_t>(length));
}

void XmlPassWriter::writeComment(const char* text) {
  flushCharacters();
  out_.comment(text);
}

void XmlPassWriter::writeReference(const char* name) {
  flushCharacters();
  out_.reference(name);
}

void XmlPassWriter::writeRaw(const char* text, size_t length) {
  out_.write(text, length);
  out_.write("\n", 1);
}

void XmlPassWriter::writeText(const char* text, int length) {
  out_.escaped(text, static_cast<size_t>(length), true);
}

C_XmlModifyWriter& C_XmlModifyWriter::getInstance() {
  static C_XmlModifyWriter instance;
  return instance;
}

// Opening starts from a clean state: a pass stopped by a parser error
// leaves names, text and flags behind.
void C_XmlModifyWriter::reset() {
  pending_.clear();
  stack_.clear();
  replaced_.clear();
}

bool C_XmlModifyWriter::open(const std::string& app_path) {
  reset();
  return out_.open(app_path);
}

bool C_XmlModifyWriter::openBeside(const std::string& app_path) {
  reset();
  return out_.openBeside(app_path);
}

void C_XmlModifyWriter::setModifications(int count, const LORMIX_ModificationRecord* records) {
  count_ = count;
  records_ = records;
}

void C_XmlModifyWriter::startElement(const char* name, const char** attributes) {
  stack_.emplace_back(name);
  replaced_.push_back(false);
  const std::string path = currentPath();
  std::vector<std::string> pairs;
  for (const char** a = attributes; a && a[0]; a += 2) {
    std::string text;
    pairs.emplace_back(a[0]);
    pairs.push_back(findModification(a[0], 1, path, &text) ? text : std::string(a[1] ? a[1] : ""));
  }
  out_.startTag(name, pairs);
}

void C_XmlModifyWriter::endElement(const char* name) {
  if (!stack_.empty()) {
    stack_.pop_back();
    replaced_.pop_back();
  }
  out_.endTag(name);
}

void C_XmlModifyWriter::flushCharacters() {
  std::string text;
  if (!stack_.empty() && findModification(nullptr, 0, currentPath(), &text)) {
    out_.content();
    if (!replaced_.back()) out_.escaped(text.data(), text.size(), true);
    replaced_.back() = true;
    pending_.clear();
    return;
  }
  if (pending_.empty()) return;
  out_.escaped(pending_.data(), pending_.size(), true);
  pending_.clear();
}

std::string C_XmlModifyWriter::currentPath() const {
  std::string path;
  for (const std::string& name : stack_) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

// The fields are read within their sizes: a record need not hold a zero.
bool C_XmlModifyWriter::findModification(const char* attribute, int kind, const std::string& path,
                                         std::string* text) const {
  text->clear();
  if (!records_) return false;
  const std::string key = kind == 1 ? path + "/" + (attribute ? attribute : "") : path;
  for (int i = 0; i < count_; ++i) {
    const LORMIX_ModificationRecord& r = records_[i];
    if (r.kind != kind || bounded(r.target, kTargetBytes) != key) continue;
    *text = bounded(r.text, kReplacementBytes);
    return true;
  }
  return false;
}

C_XmlTranslateWriter& C_XmlTranslateWriter::getInstance() {
  static C_XmlTranslateWriter instance;
  return instance;
}

bool C_XmlTranslateWriter::open(const std::string& app_path) {
  pending_.clear();
  return out_.open(app_path);
}

void C_XmlTranslateWriter::startElement(const char* name, const char** attributes) {
  const bool stylesheet = strncmp(name, "xsl:", kXslPrefix) == 0;
  std::vector<std::string> pairs;
  C_TradManager& tm = C_TradManager::getInstance();
  for (const char** a = attributes; a && a[0]; a += 2) {
    const std::string value = a[1] ? a[1] : "";
    pairs.emplace_back(a[0]);
    if (stylesheet) {
      pairs.push_back(value);
    } else {
      std::string translated;
      tm.translate(value, &translated);
      pairs.push_back(translated);
    }
  }
  out_.startTag(name, pairs);
}

void C_XmlTranslateWriter::endElement(const char* name) { out_.endTag(name); }

void C_XmlTranslateWriter::flushCharacters() {
  if (pending_.empty()) return;
  std::string translated;
  C_TradManager::getInstance().translate(pending_, &translated);
  out_.escaped(translated.data(), translated.size(), true);
  pending_.clear();
}
