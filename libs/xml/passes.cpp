// The well-formedness check, the translation and modification passes over
// libxml2's event interface, and their exports.
#include "libs/xml/passes.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libs/xml/guard.h"
#include "libs/xml/trad_manager.h"
#include "libs/xml/writers.h"

namespace {

// Checks and copies XML files with libxml2's event parser. sax_parse runs one parse with a given
// handler table and passes the parser context itself as the callback argument, so handlers reach
// the PassState through _private and the document being built through myDoc. The check uses
// declarations_only and keeps no content. The two passes use PassEvents, which forwards each event
// to a writer singleton. Every parse runs inside a ResourceScope that admits only the file being
// read, and a pass counts a refused resource as a failure.
constexpr size_t kSaxMessage = 2056;
constexpr int kSax1 = 1;

void report(const char* title, const char* format, va_list args) {
  char message[kSaxMessage];
  // vsnprintf cuts a message longer than 2055 bytes and still terminates it.
  vsnprintf(message, sizeof message, format, args);
  lormix_debug(title);
  lormix_debug(message);
}

void warningSAXHandler(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report("warningSAXHandler:", format, args);
  va_end(args);
}

void errorSAXHandler(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report("errorSAXHandler:", format, args);
  va_end(args);
}

// The standard handlers that keep the declarations (entities are needed to
// read references), with no tree built and the messages to the debug output.
xmlSAXHandler declarations_only() {
  xmlSAXHandler h;
  // Version 2 fills the standard SAX2 handlers, so document start, the internal subset and entity
  // declarations still build myDoc and its DTD for later references, while no content node is
  // made.
  xmlSAXVersion(&h, 2);
  h.startElementNs = nullptr;
  h.endElementNs = nullptr;
  h.startElement = nullptr;
  h.endElement = nullptr;
  h.characters = nullptr;
  h.ignorableWhitespace = nullptr;
  h.cdataBlock = nullptr;
  h.comment = nullptr;
  h.processingInstruction = nullptr;
  h.reference = nullptr;
  // serror is cleared so the messages go to the two plain callbacks below.
  h.serror = nullptr;
  h.warning = warningSAXHandler;
  h.error = errorSAXHandler;
  h.fatalError = errorSAXHandler;
  return h;
}

// A running pass: its writer, and whether the document type is still to be
// written (it is written before the root element, once the internal subset
// has been read, so that the copy keeps its declarations).
template <class Writer>
struct PassState {
  Writer* writer;
  bool doctype_pending;
};

template <class Writer>
PassState<Writer>* state_of(void* ctx) {
  // The context's _private holds the PassState that sax_parse stored, so Writer must be the type
  // the table was built for.
  return static_cast<PassState<Writer>*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

template <class Writer>
Writer* writer_of(void* ctx) {
  return state_of<Writer>(ctx)->writer;
}

// The document type: with an internal subset, libxml2's own text of it
// (declarations kept); without, the name and identifiers.
template <class Writer>
void write_doctype(void* ctx) {
  PassState<Writer>* state = state_of<Writer>(ctx);
  // Cleared before writing, so the doctype is emitted once even when several events reach here.
  if (!state->doctype_pending) return;
  state->doctype_pending = false;
  xmlDocPtr doc = static_cast<xmlParserCtxtPtr>(ctx)->myDoc;
  xmlDtdPtr dtd = doc ? doc->intSubset : nullptr;
  if (!dtd) return;
  // A subset without declarations: only the name and the two identifiers are passed, and either
  // identifier may be null.
  if (!dtd->children) {
    state->writer->writeDoctype(reinterpret_cast<const char*>(dtd->name),
                                reinterpret_cast<const char*>(dtd->ExternalID),
                                reinterpret_cast<const char*>(dtd->SystemID));
    return;
  }
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return;
  // Indent level 0 and no formatting; a failed buffer or a failed dump writes no doctype at all.
  if (xmlNodeDump(buffer, doc, reinterpret_cast<xmlNodePtr>(dtd), 0, 0) >= 0)
    state->writer->writeRaw(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                            static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
}

template <class Writer>
struct PassEvents {
  static void internalSubset(void* ctx, const xmlChar* name, const xmlChar* ext,
                             const xmlChar* sys) {
    // The SAX2 default still runs, so the subset is recorded in myDoc for write_doctype and for
    // entity lookups.
    xmlSAX2InternalSubset(ctx, name, ext, sys);
    state_of<Writer>(ctx)->doctype_pending = true;
  }
  static void startDocument(void* ctx) {
    xmlSAX2StartDocument(ctx);
    const xmlChar* v = static_cast<xmlParserCtxtPtr>(ctx)->version;
    // Without a version from the parser, the declaration falls back to "1.0".
    writer_of<Writer>(ctx)->writeDeclaration(v ? reinterpret_cast<const char*>(v) : "1.0");
  }
  static void endDocument(void* ctx) {
    xmlSAX2EndDocument(ctx);
    writer_of<Writer>(ctx)->endDocument();
  }
  static void startElement(void* ctx, const xmlChar* name, const xmlChar** atts) {
    write_doctype<Writer>(ctx);
    Writer* w = writer_of<Writer>(ctx);
    // Pending characters are flushed before each tag, comment or whitespace run, which keeps the
    // copy in reading order.
    w->flushCharacters();
    w->startElement(reinterpret_cast<const char*>(name), reinterpret_cast<const char**>(atts));
  }
  static void endElement(void* ctx, const xmlChar* name) {
    Writer* w = writer_of<Writer>(ctx);
    w->flushCharacters();
    w->endElement(reinterpret_cast<const char*>(name));
  }
  static void characters(void* ctx, const xmlChar* text, int len) {
    writer_of<Writer>(ctx)->characters(reinterpret_cast<const char*>(text), len);
  }
  static void whitespace(void* ctx, const xmlChar* text, int len) {
    Writer* w = writer_of<Writer>(ctx);
    w->flushCharacters();
    w->writeText(reinterpret_cast<const char*>(text), len);
  }
  static void pi(void* ctx, const xmlChar* target, const xmlChar* data) {
    write_doctype<Writer>(ctx);
    writer_of<Writer>(ctx)->writeProcessingInstruction(reinterpret_cast<const char*>(target),
                                                       reinterpret_cast<const char*>(data));
  }
  static void comment(void* ctx, const xmlChar* text) {
    write_doctype<Writer>(ctx);
    Writer* w = writer_of<Writer>(ctx);
    w->flushCharacters();
    w->writeComment(reinterpret_cast<const char*>(text));
  }
  // Called for a reference the parser leaves unsubstituted; the writer gets only the entity name.
  static void reference(void* ctx, const xmlChar* name) {
    writer_of<Writer>(ctx)->writeReference(reinterpret_cast<const char*>(name));
  }

  // The table: not namespace-aware (qualified names, attribute pairs). A
  // CDATA section is delivered as text, so the copy keeps its content.
  static xmlSAXHandler table() {
    xmlSAXHandler h = declarations_only();
    // The value 1, instead of the SAX2 magic value, is what selects the startElement and
    // endElement callbacks over the namespace ones.
    h.initialized = kSax1;
    h.internalSubset = internalSubset;
    h.startDocument = startDocument;
    h.endDocument = endDocument;
    h.startElement = startElement;
    h.endElement = endElement;
    h.characters = characters;
    h.cdataBlock = characters;
    h.ignorableWhitespace = whitespace;
    h.processingInstruction = pi;
    h.comment = comment;
    h.reference = reference;
    return h;
  }
};

// Parses the file with handler h, the writer (or nothing) reached through
// the context: the parser's result, 0 for a well-formed file.
int sax_parse(const std::string& app_path, const xmlSAXHandler& h, void* writer, int options) {
  const std::string host = lormix_host_path(app_path);
  // Both early failures return libxml2 error numbers, never 0, so callers treat them as not
  // well-formed.
  if (host.empty()) return XML_ERR_INTERNAL_ERROR;
  xmlParserCtxtPtr ctxt = xmlCreateFileParserCtxt(host.c_str());
  if (!ctxt) return XML_IO_LOAD_ERROR;
  *ctxt->sax = h;
  // userData is the context itself, because the SAX2 defaults kept in the table expect their
  // argument to be a parser context.
  ctxt->userData = ctxt;
  ctxt->_private = writer;
  xmlCtxtUseOptions(ctxt, options);
  xmlParseDocument(ctxt);
  // A parse that fails without an error number still reports -1, so 0 means well-formed and
  // nothing else.
  const int result = ctxt->wellFormed ? 0 : (ctxt->errNo != 0 ? ctxt->errNo : -1);
  // The declaration handlers still build a document, and it is freed here.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return result;
}

// Folders a pass may read from: none but its input. An external entity is
// refused.
const std::vector<std::string> kNoFolder;

template <class Writer>
int run_pass(const std::string& input, Writer* writer, ResourceScope* scope) {
  const xmlSAXHandler h = PassEvents<Writer>::table();
  PassState<Writer> state{writer, false};
  const int result = sax_parse(input, h, &state, lormix_parse_options(ParseKind::kPass));
  if (result != 0) lormix_debug_code("xmlSAXUserParseFile error '%d' !", result);
  // A refusal fails the pass even when the parse itself succeeded, for example an external entity
  // the scope would not load.
  return result != 0 || scope->refused() ? 1 : 0;
}

void debug_duration(long start, const char* name) {
  const char* n = name ? name : "";
  // The elapsed milliseconds go through the length form with the name and its byte count; a null
  // name shows as empty.
  lormix_debug_len("Translation duration: %d ms - %s", lormix_ticks() - start, n, strlen(n));
}

}  // namespace

bool isFileWellFormed(const std::string& app_path) {
  // Only this file is admitted. The result rests on the parse alone, since the scope's refusal
  // flag is not read here.
  ResourceScope scope(kNoFolder, {app_path});
  const xmlSAXHandler h = declarations_only();
  if (sax_parse(app_path, h, nullptr, lormix_parse_options(ParseKind::kCheck)) == 0) return true;
  lormix_debugf("isFileWellFormed error '%s' not well formed !", app_path.c_str());
  return false;
}

uint32_t parse_and_translate(const char* input, const char* output) {
  lormix_debug("--- parse_and_translate ---\n");
  if (!input || !output) {
    lormix_debug("--- parse_and_translate return XML_RETOUR_NOK ---\n");
    return XML_RETOUR_NOK;
  }
  const long start = lormix_ticks();
  // The input is made absolute once, so the check, the scope and the pass all name the same file.
  const std::string in = lormix_full_path(input);
  uint32_t code = XML_RETOUR_OK;
  if (!isFileWellFormed(in)) {
    code = XML_ERR_FICHIER_MAL_FORME;
    lormix_debug("--- parse_and_translate XML_ERR_FICHIER_MAL_FORME ---\n");
  } else {
    C_XmlTranslateWriter& w = C_XmlTranslateWriter::getInstance();
    if (!w.open(output)) {
      code = XML_ERR_CREATION_FICHIER_CIBLE;
      lormix_debug("--- parse_and_translate XML_ERR_CREATION_FICHIER_CIBLE ---\n");
    } else {
      ResourceScope scope(kNoFolder, {in});
      const bool parsed = run_pass(in, &w, &scope) == 0;
      const bool written = w.close();
      // A parse failure outranks a failed close and gives XML_RETOUR_NOK; a clean parse with a
      // failed close gives XML_ERR_CREATION_FICHIER_CIBLE.
      code = parsed ? (written ? XML_RETOUR_OK : XML_ERR_CREATION_FICHIER_CIBLE) : XML_RETOUR_NOK;
      if (code == XML_RETOUR_OK) lormix_debug("--- parse_and_translate return XML_RETOUR_OK ---\n");
    }
    if (code == XML_RETOUR_OK) {
      // The output is parsed again as a file of its own, to confirm that the translation produced
      // well-formed XML.
      if (isFileWellFormed(output)) {
        lormix_debug("--- parse_and_translate XML_RETOUR_OK ---\n");
      } else {
        code = XML_ERR_FICHIER_TRADUIT_MAL_FORME;
        lormix_debug("--- parse_and_translate XML_ERR_FICHIER_TRADUIT_MAL_FORME ---\n");
      }
    }
  }
  debug_duration(start, output);
  return code;
}

namespace {

// The in-place modification writes its copy beside the input, flushed to
// the disk, and renames it over the input only once it is checked: the
// input is never deleted first, so a failure or a crash at any point leaves
// the old file or the new one.
uint32_t modify_copy(const std::string& in, const char* output, int count,
                     const LORMIX_ModificationRecord* records) {
  C_XmlModifyWriter& w = C_XmlModifyWriter::getInstance();
  // With no output, the copy is opened beside the input so that it can be renamed over it later.
  const bool opened = output ? w.open(output) : w.openBeside(in);
  if (!opened) {
    lormix_debugf("parse_and_modify error: unable to open output file '%s' !",
                  output ? output : in.c_str());
    return XML_ERR_CREATION_FICHIER_CIBLE;
  }
  // count is passed on unchecked here; the export rejects counts below 1 before reaching this.
  w.setModifications(count, records);
  bool parsed = false;
  {
    ResourceScope scope(kNoFolder, {in});
    parsed = run_pass(in, &w, &scope) == 0;
  }
  const bool written = w.close();
  if (!parsed || !written) {
    // A copy that failed to parse or to be written is discarded, and a parse failure outranks the
    // write failure in the code returned.
    w.output().discard();
    return parsed ? XML_ERR_CREATION_FICHIER_CIBLE : XML_RETOUR_NOK;
  }
  if (output) {
    // An explicit output ends here after its check; no rename is involved.
    if (isFileWellFormed(output)) return XML_RETOUR_OK;
    lormix_debugf("parse_and_modify error: '%s' not well formed !", output);
    return XML_ERR_FICHIER_TRADUIT_MAL_FORME;
  }
  if (!isFileWellFormed(w.output().besideName())) {
    lormix_debugf("parse_and_modify error: '%s' not well formed !",
                  w.output().besideName().c_str());
    w.output().discard();
    return XML_ERR_FICHIER_TRADUIT_MAL_FORME;
  }
  // If the rename fails, the beside copy is discarded.
  if (!w.output().commitOver(in)) {
    w.output().discard();
    lormix_debug("parse_and_modify error: unable to replace input file !");
    return XML_ERR_CREATION_FICHIER_CIBLE;
  }
  return XML_RETOUR_OK;
}

}  // namespace

uint32_t parse_and_modify(const char* input, int count, const LORMIX_ModificationRecord* records,
                          const char* output) {
  if (!input || !records) return XML_RETOUR_NOK;
  const long start = lormix_ticks();
  const std::string in = lormix_full_path(input);
  uint32_t code = XML_RETOUR_OK;
  if (!isFileWellFormed(in)) {
    code = XML_ERR_FICHIER_MAL_FORME;
    lormix_debugf("parse_and_modify error: '%s' not well formed !", in.c_str());
  } else {
    code = modify_copy(in, output, count, records);
  }
  // The duration is logged under the output name, or under the input when modifying in place.
  debug_duration(start, output ? output : input);
  return code;
}

LORMIX_EXPORT bool LORMIX_ParseAndTranslate(const char* input, const char* output,
                                            LORMIX_ErrorRecord* record) {
  lormix_debug("--- LORMIX_ParseAndTranslate ---\n");
  // The result code is stored in record, and the boolean comes from fillErrorRecord.
  return C_TradManager::fillErrorRecord(record, parse_and_translate(input, output));
}

LORMIX_EXPORT bool LORMIX_FileModifications(const char* file, const char* output, int count,
                                            const LORMIX_ModificationRecord* records) {
  lormix_debug("--- LORMIX_FileModifications ---\n");
  C_TradManager& tm = C_TradManager::getInstance();
  // The code page used below comes from the language, so nothing runs until one is set; fewer than
  // one record is refused.
  if (!file || !records || count < 1 || !tm.isLanguageSet()) return false;
  // The texts are read within their field and cut to 1023 bytes on a
  // character boundary, so that no record ends inside a character.
  std::vector<LORMIX_ModificationRecord> copies(records, records + count);
  for (LORMIX_ModificationRecord& r : copies) {
    std::string utf8;
    // strnlen keeps the read inside the 1024-byte field even without a terminator; a text that
    // fails conversion is passed on unchanged.
    if (!AnsiToUTF8(r.text, strnlen(r.text, kReplacementBytes), tm.getCodePage(), &utf8)) continue;
    const size_t n = utf8_prefix(utf8, kReplacementBytes - 1);
    memcpy(r.text, utf8.data(), n);
    r.text[n] = '\0';
  }
  // Only XML_RETOUR_OK counts as success; the detailed code does not reach this caller.
  return parse_and_modify(file, count, copies.data(), output) == XML_RETOUR_OK;
}
