// The dictionary strategies and their calls into the outside libraries.
#include "libs/sentences/strategies.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/lib_support.h"
#include "libs/sentences/text.h"

// Directory text that LoadDll puts straight in front of each library name, with no separator
// added, so it must end in one or be empty.
std::string _g_strModulePathName;

namespace {

using QuilnetInit = int (*)(const char*, void*);
using QuilnetGetSentence = int (*)(const char*, int32_t, const char*, char*, void*);
using QuilnetRelease = void (*)(void*);
using LoadDicoFileEx = int32_t (*)(const char*, int32_t);
using GetSentence2 = int (*)(int32_t, char*, int32_t);
using GetDirectSentence = int (*)(const char*, int32_t, char*, int32_t);
using InitZclFile = int (*)(const char*);
using InitZclLangue = int (*)(const char*);
using ZclGetSentence = int (*)(const char*, int32_t, char*, int32_t);
using InitDataBase = int (*)();
using GetSentenceV2 = int (*)(const char*, char*, int32_t);

// The constant the direct lookup passes on.
constexpr int32_t kDirectSentenceMode = 2;

// Turns an entry address from the loaded library into the typed pointer F; nothing checks that F
// matches the real function, and a call through a wrong alias is undefined behaviour.
template <class F>
F fn(void* p) {
  return reinterpret_cast<F>(p);
}

// A zeroed strategy buffer with one more zero byte after its 2048.
struct PhraseBuffer {
  // Zero-initialised, so a lookup that is skipped or writes nothing reads as empty, which is what
  // sends each GetTranslation to SetErrorTrad.
  char bytes[kDicoBufferSize + 1] = {};
};

// Writes text into a 2048-byte buffer, cut on a character boundary.
void put_text(char* buffer, const std::string& text) {
  if (!buffer) return;
  // At most kDicoBufferSize - 1 = 2047 bytes, so the terminator written next lands at index 2047
  // or below; the code page keeps a double-byte character whole at the cut.
  size_t n = sm_safe_length(text, kDicoBufferSize - 1, sm_current_code_page());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The id as the outside libraries print it (an unsigned 32-bit number).
std::string unsigned_id(int32_t id) { return std::to_string(static_cast<uint32_t>(id)); }

// A code read as a decimal id: leading blanks, an optional sign, digits.
int32_t id_of(const char* code) {
  if (!code) return 0;
  errno = 0;
  // strtol stops at the first non-digit, so "12abc" gives 12 and text with no leading digits gives
  // 0; larger values are clamped, so "99999999999" gives INT32_MAX.
  long v = std::strtol(code, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// ---- DicoStrategy ----

DicoStrategy::DicoStrategy() : m_hDll(nullptr), m_error(0) {}

// Runs after any derived destructor, so DicoDBZWithMap can still call into the library before it
// is freed here.
DicoStrategy::~DicoStrategy() { FreeDll(); }

std::string DicoStrategy::phrase_of(const char* buffer) {
  // strnlen stops at 2048 bytes, so a phrase that fills the whole buffer with no zero byte is
  // still read whole and nothing past it is read.
  return std::string(buffer, strnlen(buffer, kDicoBufferSize));
}

// Example: id 5 and dictionary "C:\d\X.DBZ" give "5 NOT FOUND IN X.DBZ"; DicoDBZWithMap overrides
// this to add its dictionary name.
void DicoStrategy::SetErrorTrad(char* buffer, int32_t id, const char* dictionary) {
  m_error = 1;
  put_text(buffer, unsigned_id(id) + " NOT FOUND IN " + GetShortName(dictionary));
}

// Not virtual: DicoDBZWithMap declares its own form, which hides this one.
void DicoStrategy::SetErrorTrad(char* buffer, const char* code, const char* dictionary) {
  m_error = 1;
  put_text(buffer, sm_text(code) + " NOT FOUND IN " + GetShortName(dictionary));
}

std::string DicoStrategy::Translate(const char* code, const char* dictionary) {
  // The flag is cleared first so that GetError reports only this lookup; with no library loaded,
  // GetTranslation is never reached.
  m_error = 0;
  return m_hDll ? GetTranslation(code, dictionary) : std::string();
}

std::string DicoStrategy::Translate(int32_t id, const char* dictionary) {
  m_error = 0;
  return m_hDll ? GetTranslation(id, dictionary) : std::string();
}

int DicoStrategy::GetError() { return m_error; }

int DicoStrategy::LoadDll(const char* name) {
  // An already loaded library counts as success whatever name is asked for, until FreeDll clears
  // it.
  if (m_hDll) return 1;
  std::string full = _g_strModulePathName + sm_text(name);
  sm_trace({"Chargement de la Dll : '", full, "'\n"});
  m_hDll = host_library_load(full.c_str());
  if (!m_hDll) {
    sm_trace({"DicoStrategy::LoadDll, erreur de chargement de la dll ", full, "\n"});
    return 0;
  }
  return 1;
}

void* DicoStrategy::GetProcAddress16_32(const char* name) {
  void* p = host_library_entry(m_hDll, name);
  if (!p) {
    sm_trace(
        {"DicoStrategy::GetProcAddress16_32, erreur de récupération de l'adresse de la "
         "fonction ",
         sm_text(name), "\n"});
  }
  return p;
}

void DicoStrategy::FreeDll() {
  sm_trace({"DicoStrategy::FreeDll\n"});
  host_library_free(m_hDll);
  // Cleared so that Translate then returns "" and a later LoadDll loads again.
  m_hDll = nullptr;
}

std::string DicoStrategy::GetShortName(const char* path) {
  // Cut at "/" as well as "\": a host path names its file after a "/".
  std::string p = sm_text(path);
  // Example: "C:\d\X.DBZ" and "/a/X.DBZ" both give "X.DBZ"; a path with no separator comes back
  // whole, and one ending in a separator gives "".
  size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// ---- DicoDBZWithMap ----

DicoDBZWithMap::DicoDBZWithMap() : m_pGetSentence(nullptr) {}

DicoDBZWithMap::~DicoDBZWithMap() {
  if (!m_hDll) return;
  // Releases what QUILNET_Init registered under this object's address before the base destructor
  // frees the library; with no library loaded, nothing is called.
  void* release = host_library_entry(m_hDll, "QUILNET_ReleaseHandle");
  if (release) {
    fn<QuilnetRelease>(release)(this);
  } else {
    sm_trace(
        {"DicoDBZWithMap::~DicoDBZWithMap, erreur de chargement de fonction de "
         "Quilnet.dll\n"});
  }
}

int DicoDBZWithMap::Initialize(const char* /*language*/, const char* path) {
  void* init = nullptr;
  // Only the first call loads Quilnet.dll and binds QUILNET_GetSentence; later calls only look up
  // QUILNET_Init again and rerun it with the new path.
  if (!m_hDll) {
    if (LoadDll("Quilnet.dll") == 1) {
      m_pGetSentence = GetProcAddress16_32("QUILNET_GetSentence");
      init = GetProcAddress16_32("QUILNET_Init");
    }
  } else {
    init = GetProcAddress16_32("QUILNET_Init");
  }
  if (init) {
    std::string map = sm_text(path);
    // Swaps the last three characters for "map", so "D:\x\A.DBZ" becomes "D:\x\A.map"; a path
    // shorter than three characters becomes just "map".
    map = map.substr(0, map.size() >= 3 ? map.size() - 3 : 0) + "map";
    // The map is registered under this object's address, the same handle later passed to
    // QUILNET_GetSentence and QUILNET_ReleaseHandle; a zero result is only traced.
    if (fn<QuilnetInit>(init)(map.c_str(), this) == 0) {
      sm_trace({"DicoDBZWithMap::Initialize, erreur lors de l'exécution de Init\n"});
    }
  } else {
    sm_trace({"DicoDBZWithMap::Initialize, erreur de chargement des fonctions de Quilnet.dll\n"});
  }
  // Reports only whether the library is loaded: a missing or failed QUILNET_Init still gives 1.
  return m_hDll ? 1 : 0;
}

std::string DicoDBZWithMap::GetTranslation(int32_t id, const char* dictionary) {
  PhraseBuffer buf;
  // Passes the dictionary, the id, the name from AddDicoName (empty if it was never called) and
  // this object's handle; with no bound entry, found stays 0.
  int found = m_pGetSentence
                  ? fn<QuilnetGetSentence>(m_pGetSentence)(sm_text(dictionary).c_str(), id,
                                                           m_sDicoName.c_str(), buf.bytes, this)
                  : 0;
  // A zero result sets the error flag even when the buffer was filled, so a phrase can come back
  // with GetError() equal to 1.
  if (found == 0) {
    m_error = 1;
    sm_trace(
        {"DicoDBZWithMap::GetTranslation, erreur de récupération de la traduction via "
         "QUILNET_GetSentence\n"});
  }
  if (buf.bytes[0] == '\0') SetErrorTrad(buf.bytes, id, dictionary);
  return phrase_of(buf.bytes);
}

std::string DicoDBZWithMap::GetTranslation(const char* code, const char* dictionary) {
  return GetTranslation(id_of(code), dictionary);
}

void DicoDBZWithMap::SetErrorTrad(char* buffer, int32_t id, const char* dictionary) {
  m_error = 1;
  // Example: id 7, name "N" and dictionary "a/B.DBZ" give "7-N NOT FOUND IN B.DBZ".
  put_text(buffer,
           unsigned_id(id) + "-" + m_sDicoName + " NOT FOUND IN " + GetShortName(dictionary));
}

void DicoDBZWithMap::SetErrorTrad(char* buffer, const char* code, const char* dictionary) {
  m_error = 1;
  put_text(buffer, sm_text(code) + "-" + m_sDicoName + " NOT FOUND IN " + GetShortName(dictionary));
}

// The name becomes the third argument of every later QUILNET_GetSentence call and part of the
// not-found text.
void DicoDBZWithMap::AddDicoName(const char* name) { m_sDicoName = sm_text(name); }

// ---- DicoDBZWithoutMap ----

DicoDBZWithoutMap::DicoDBZWithoutMap(int useOptimisation, e_DicoDBZ_Type type)
    : m_hDico(0),
      m_iUseOptim(useOptimisation),
      m_eType(type),
      m_pGetDirectSentence(nullptr),
      m_pGetSentence2(nullptr),
      m_pLoadDicoFileEx(nullptr) {}

DicoDBZWithoutMap::~DicoDBZWithoutMap() = default;

int DicoDBZWithoutMap::Initialize(const char* /*language*/, const char* path) {
  sm_trace({"DicoDBZWithoutMap::Initialize for Hovrant.dll\n"});
  // A second call changes nothing: the path is not reopened and no entry is bound again.
  if (m_hDll) return 1;
  if (LoadDll("Hovrant.dll") != 1) return 0;
  // The mode fixed at construction decides which entry is bound; the other entry stays null and
  // GetTranslation skips it.
  if (m_iUseOptim) {
    sm_trace({"Use optim\n"});
    sm_trace({"p_dicoPath = ", sm_text(path), "\n"});
    m_pGetSentence2 = GetProcAddress16_32("DS_GetSentence2");
    m_pLoadDicoFileEx = GetProcAddress16_32("DS_LoadDicoFileEx");
    if (m_pLoadDicoFileEx) {
      // Opens the file once and keeps the returned handle in m_hDico for every DS_GetSentence2
      // call; in this mode the dictionary argument appears only in the not-found text.
      m_hDico = fn<LoadDicoFileEx>(m_pLoadDicoFileEx)(sm_text(path).c_str(), m_eType);
    }
  } else {
    m_pGetDirectSentence = GetProcAddress16_32("DS_GetDirectSentence");
  }
  // Returns 1 even when entries are missing; lookups then give the not-found text.
  return 1;
}

std::string DicoDBZWithoutMap::GetTranslation(int32_t id, const char* dictionary) {
  PhraseBuffer buf;
  int found = 0;
  // If the entry for the chosen mode is missing, found stays 0 and the zeroed buffer gives the
  // not-found text.
  if (m_iUseOptim && m_pGetSentence2) {
    found = fn<GetSentence2>(m_pGetSentence2)(id, buf.bytes, m_hDico);
  } else if (!m_iUseOptim && m_pGetDirectSentence) {
    found = fn<GetDirectSentence>(m_pGetDirectSentence)(sm_text(dictionary).c_str(), id, buf.bytes,
                                                        kDirectSentenceMode);
  }
  if (found == 0) {
    m_error = 1;
    sm_trace(
        {"DicoDBZWithoutMap::GetTranslation, erreur de récupération de la traduction via "
         "DS_GetDirectSentence\n"});
  }
  if (buf.bytes[0] == '\0') SetErrorTrad(buf.bytes, id, dictionary);
  return phrase_of(buf.bytes);
}

std::string DicoDBZWithoutMap::GetTranslation(const char* code, const char* dictionary) {
  return GetTranslation(id_of(code), dictionary);
}

// ---- DicoZCL ----

DicoZCL::DicoZCL(char letter)
    : m_sVariant(letter ? std::string(1, letter) : std::string()), m_pGetSentence(nullptr) {}

DicoZCL::~DicoZCL() = default;

int DicoZCL::Initialize(const char* language, const char* path) {
  // Only the first call loads Fembral.dll and binds GetSentence; every call looks up and reruns
  // InitZclFile and InitZclLangue.
  if (!m_hDll) {
    if (LoadDll("Fembral.dll") != 1) {
      sm_trace({"DicoZCL::Initialize, erreur de chargement des fonction de Fembral.dll\n"});
      return 0;
    }
    m_pGetSentence = GetProcAddress16_32("GetSentence");
  }
  void* file = GetProcAddress16_32("InitZclFile");
  void* langue = GetProcAddress16_32("InitZclLangue");
  // If either entry is missing, no initialisation runs, yet 1 is returned because the library is
  // loaded.
  if (!file || !langue) {
    sm_trace({"DicoZCL::Initialize, erreur de chargement des fonction de Fembral.dll\n"});
    return 1;
  }
  // The file is set up before the language; a zero result from either call is only traced.
  if (fn<InitZclFile>(file)(sm_text(path).c_str()) == 0) {
    sm_trace({"DicoZCL::Initialize, erreur lors de l'exécution de InitZclFile\n"});
  }
  if (fn<InitZclLangue>(langue)(sm_text(language).c_str()) == 0) {
    sm_trace({"DicoZCL::Initialize, erreur lors de l'exécution de InitZclLangue\n"});
  }
  return 1;
}

std::string DicoZCL::GetTranslation(int32_t id, const char* dictionary) {
  PhraseBuffer buf;
  if (m_pGetSentence) {
    // The variant is the constructor's letter as one-character text, or empty for letter 0. The
    // result is ignored: only an empty buffer counts as not found. Passing 2048 leaves the extra
    // zero byte unwritten.
    fn<ZclGetSentence>(m_pGetSentence)(m_sVariant.c_str(), id, buf.bytes, kDicoBufferSize);
  }
  if (buf.bytes[0] == '\0') SetErrorTrad(buf.bytes, id, dictionary);
  return phrase_of(buf.bytes);
}

std::string DicoZCL::GetTranslation(const char* code, const char* dictionary) {
  return GetTranslation(id_of(code), dictionary);
}

// ---- DicoZCLV2 ----

DicoZCLV2::DicoZCLV2() : m_pGetSentenceV2(nullptr) {}

DicoZCLV2::~DicoZCLV2() = default;

int DicoZCLV2::Initialize(const char* language, const char* path) {
  // Follows the same pattern as DicoZCL but binds GetSentenceV2. On every call InitDataBase runs
  // first, then the file, then the language, and only when all three entries are found.
  if (!m_hDll) {
    if (LoadDll("Fembral.dll") != 1) {
      sm_trace({"DicoZCLV2::Initialize, erreur de chargement des fonction de Fembral.dll\n"});
      return 0;
    }
    m_pGetSentenceV2 = GetProcAddress16_32("GetSentenceV2");
  }
  void* base = GetProcAddress16_32("InitDataBase");
  void* file = GetProcAddress16_32("InitZclFile");
  void* langue = GetProcAddress16_32("InitZclLangue");
  if (!base || !file || !langue) {
    sm_trace({"DicoZCLV2::Initialize, erreur de chargement des fonction de Fembral.dll\n"});
    return 1;
  }
  if (fn<InitDataBase>(base)() == 0) {
    sm_trace({"DicoZCLV2::Initialize, erreur lors de l'exécution de InitDataBase\n"});
  }
  if (fn<InitZclFile>(file)(sm_text(path).c_str()) == 0) {
    sm_trace({"DicoZCLV2::Initialize, erreur lors de l'exécution de InitZclFile\n"});
  }
  if (fn<InitZclLangue>(langue)(sm_text(language).c_str()) == 0) {
    sm_trace({"DicoZCLV2::Initialize, erreur lors de l'exécution de InitZclLangue\n"});
  }
  return 1;
}

std::string DicoZCLV2::GetTranslation(const char* code, const char* dictionary) {
  PhraseBuffer buf;
  if (m_pGetSentenceV2) {
    // The code goes through as text, not through id_of as in the other strategies.
    fn<GetSentenceV2>(m_pGetSentenceV2)(sm_text(code).c_str(), buf.bytes, kDicoBufferSize);
  }
  if (buf.bytes[0] == '\0') DicoStrategy::SetErrorTrad(buf.bytes, code, dictionary);
  return phrase_of(buf.bytes);
}

std::string DicoZCLV2::GetTranslation(int32_t id, const char* dictionary) {
  sm_trace(
      {"DicoZCLV2::GetTranslation, ERREUR : appel non compatible avec les dico Vardane "
       "V2\n"});
  // No library call is made: id lookups always fail here, with the flag set.
  m_error = 1;
  // Unlike SetErrorTrad, this uses the full dictionary text rather than its short name; the result
  // is cut to at most 2047 bytes on a character boundary, as in put_text.
  std::string text = unsigned_id(id) + "-" + sm_text(dictionary) + " Error incompatible format";
  return text.substr(0, sm_safe_length(text, kDicoBufferSize - 1, sm_current_code_page()));
}
