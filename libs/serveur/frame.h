// The frame every export family of serveur shares: the configuration read
// from srvconf.ini and serveur.ini beside the library, the trace, the switch
// of new request objects to the server's test mode, the mapping of the
// server library's codes, the error levels and the error record.
#pragma once
#include <string>

#include "libs/serveur/records.h"

// ---- Texts kept in fixed fields ----

// The text of a host field of width bytes: up to its NUL, never past width.
std::string TexteChamp(const char* field, size_t width);
// Copies at most width - 1 bytes of text into field and terminates it; the
// rest of the field is zeroed.
void CopierChamp(char* field, size_t width, const std::string& text);

// ---- Configuration ----

// The library's configuration files. The directory is the one of the
// library file, worked out once per load; a library path without directory
// leaves it empty, and the files then count as missing.
class CConfigIni {
 public:
  CConfigIni();
  // Full path of srvconf.ini / serveur.ini; empty when the directory is.
  std::string CheminSrvConf() const;
  std::string CheminServeurIni() const;
  // [section] key of srvconf.ini as a decimal number (text that is no number
  // gives 0); def when the file or the key is missing.
  long LireEntierSrvConf(const char* section, const char* key, long def) const;
  // [section] key of srvconf.ini (at most 1023 bytes); def when missing.
  std::string LireChaineSrvConf(const char* section, const char* key, const char* def) const;
  // 1 when serveur.ini's [Simulateur] ModeSimulateur reads "OUI" in any
  // ASCII case, else 0.
  int LireModeSimulateur() const;
};

// Reads [section] key of the ini file at path (at most size - 1 bytes).
std::string LireChaineIni(const std::string& path, const char* section, const char* key,
                          const char* def, size_t size);
// Reads [section] key of the ini file at path as a decimal number.
long LireEntierIni(const std::string& path, const char* section, const char* key, long def);

// ---- Trace ----

enum class ModeTrace { kAucune, kFichier, kDebogueur };

// Reads [DEBUG] LOGMODE and LOGFILE from srvconf.ini and switches the trace
// on accordingly (a FILE trace starts with a dated banner).
void InitTrace();
// Turns the trace off (its state at load).
void ArreterTrace();
// Writes text, bytes unchanged, to the trace in force; nothing when it is
// off, and a file that cannot be written loses the text silently.
void Trace(const std::string& text);
// The number in decimal.
void TraceLong(long n);
void TraceULong(unsigned long n);
// One character; nothing for NUL.
void TraceChar(char c);

// ---- Server library codes ----

// The result code of a server library code: the index of its first entry in
// the 58-entry table; a code outside the table is traced and gives 10.
int MapperRetour(long code);
// "I" 0, "W" 2, anything else 1.
int NiveauVersCode(const std::string& level);
// 0 "I", 2 "W", anything else "E".
std::string CodeVersNiveau(int code);

// ---- Error record ----

// Empties the record (code, level, id zero; return code -1) and traces it.
void RazErrorInfo(ErrorInfo* info, const char* owner);
// Copies the record into the host's 28 bytes and traces the copy.
void CopierErrorInfo(void* host, const ErrorInfo& info);
// Keeps a server's code (6 bytes), level (its first byte) and operation id
// (15 bytes) in the record.
void GarderCode(ErrorInfo* info, const std::string& code);
void GarderNiveau(ErrorInfo* info, const std::string& level);
void GarderOperation(ErrorInfo* info, const std::string& id);
std::string CodeDe(const ErrorInfo& info);
