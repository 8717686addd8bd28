// Lormix's shared ground: result codes and the error record, the module,
// work and models directories, path helpers and the debug output forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Result codes (0 is success).
enum : uint32_t {
  XML_RETOUR_OK = 0,
  XML_RETOUR_NOK = 22819,
  XML_ERR_PARAMETRE = 22820,
  XML_ERR_DICTIONNAIRE = 22822,
  XML_ERR_OUVERTURE_FICHIER_SOURCE = 22823,
  XML_ERR_FICHIER_MAL_FORME = 22824,
  XML_ERR_AUCUN_FORMAT_POSSIBLE = 22827,
  XML_ERR_FICHIER_TRADUIT_MAL_FORME = 22830,
  XML_ERR_OUVERTURE_FICHIER_TRADUIT = 22833,
  XML_ERR_FORMAT_CHOISI_NON_SOUTENU = 22834,
  XML_ERR_CREATION_FICHIER_CIBLE = 22837,
  XML_ERR_PROJECTION = 22838
};

inline constexpr size_t kLormixMessageBytes = 256;

// The caller's error record: a code and its Windows-1252 message.
struct LORMIX_ErrorRecord {
  uint32_t code;
  char message[kLormixMessageBytes];
};
static_assert(sizeof(LORMIX_ErrorRecord) == 260);

inline constexpr size_t kTargetBytes = 128;
inline constexpr size_t kReplacementBytes = 1024;

// One modification of a file: the key of an element text (kind 0) or of an
// attribute (kind 1), and the replacement text.
#pragma pack(push, 1)
struct LORMIX_ModificationRecord {
  char target[kTargetBytes];
  char text[kReplacementBytes];
  int16_t kind;
};
#pragma pack(pop)
static_assert(sizeof(LORMIX_ModificationRecord) == 1154);

// The message of a code (Windows-1252 bytes), "Autre erreur" for any code the
// table does not name.
const char* lormix_message_of(uint32_t code);

// The module directory (application form, ending in '\' when the module path
// has one), and the work and models directories beneath it.
const std::string& lormix_module_dir();
std::string lormix_work_dir();
std::string lormix_models_dir();
// Sets the module directory from the library's own path and reads the debug
// level from its Lormix.ini (attach).
void lormix_attach(const std::string& module_path);

// The debug level; debug lines are written only while it is 1.
void lormix_set_debug_level(int level);

// The debug output forms; each writes only at level 1.
void lormix_debug(const char* text);
void lormix_debugf(const char* format, const char* text);
void lormix_debug_code(const char* format, long value);
void lormix_debug_len(const char* format, long value, const char* text, size_t length);
// Writes straight to the debugger output, whatever the level.
void lormix_output(const std::string& text);

// The absolute application form of path: a relative path is taken from the
// current directory; unchanged when that cannot be read.
std::string lormix_full_path(const std::string& path);
// The host form of an application path ("" when it does not fit).
std::string lormix_host_path(const std::string& app_path);
// The directory part of an application path, up to and including its last
// separator ('\' or '/'); "" when it has none.
std::string lormix_dir_of(const std::string& app_path);
// The name after the last separator.
std::string lormix_name_of(const std::string& app_path);
// True when a file exists at the application path.
bool lormix_file_exists(const std::string& app_path);
// Milliseconds of the host's clock.
long lormix_ticks();

#define LORMIX_EXPORT extern "C" __attribute__((visibility("default")))
