// Helpers shared by the request families: test mode, FSAVE texts,
// acknowledge and photo records, simulated error keys.
#include "libs/serveur/requetes.h"

#include <cstring>

#include "libs/serveur/app.h"

namespace {

constexpr size_t kCodeSize = 7;
constexpr size_t kLevelSize = 2;
constexpr size_t kOperationSize = 16;
constexpr long kDefaultIdef = 2;
constexpr const char* kOwnCode = "Z01";
constexpr const char* kNoSoft = "$RS$ABSENT";
constexpr const char* kUnsetPart = "-1";
// The values given to addEcu: 11 when the record's primary flag reads 1, and 12 for any other
// value, 0 included.
constexpr long kPrimaryCode = 11;
constexpr long kSecondaryCode = 12;
constexpr size_t kPartChars = 2;
// The e part takes four characters and the other four parts take two each, so a full FSAVE has
// twelve characters.
constexpr size_t kPartEChars = 4;

// Parts beyond the end of a shorter text are empty.
std::string partie(const std::string& text, size_t from, size_t n) {
  // substr already clamps n at the end of the text; this test keeps a start past the end from
  // throwing std::out_of_range. For example, with a 7-character FSAVE, part v (from 6) gets one
  // character and part e (from 8) is empty.
  return from < text.size() ? text.substr(from, n) : "";
}

std::string champ(const char* field, size_t width) { return TexteChamp(field, width); }

}  // namespace

// Only the exact success code 2 lets the request be used.
bool BasculeTest(RVX::Operation* op) { return SetTest(op) == kRvxSucces; }

std::string TexteBasculeBloquee(const std::string& qui) {
  return "SERVEUR.DLL - " + qui +
         " - SetTest, erreur de basculement en mode test, traitement bloqu\xe9 par "
         "s\xe9"
         "curit\xe9\n";
}

std::string FsaveDe(const CalcInfo& ecu) {
  return champ(ecu.f, sizeof ecu.f) + champ(ecu.s, sizeof ecu.s) + champ(ecu.a, sizeof ecu.a) +
         champ(ecu.v, sizeof ecu.v) + champ(ecu.e, sizeof ecu.e);
}

std::string FsaveCompatibilite(const CalcInfo& ecu) {
  // Every part is checked before any concatenation. For example, s = "-1" makes the whole FSAVE
  // empty even when the other four parts are set.
  for (const std::string& p :
       {champ(ecu.f, sizeof ecu.f), champ(ecu.s, sizeof ecu.s), champ(ecu.a, sizeof ecu.a),
        champ(ecu.v, sizeof ecu.v), champ(ecu.e, sizeof ecu.e)}) {
    if (p.empty() || p == kUnsetPart) return "";
  }
  return FsaveDe(ecu);
}

std::string SoftCompatibilite(const CalcInfo& ecu) {
  // The whole field is compared, its NUL included.
  char absent[sizeof ecu.soft] = {};
  // The buffer holds the ten characters and then zeros. The 11-byte compare therefore matches only
  // a field that is exactly "$RS$ABSENT" followed by its NUL.
  std::memcpy(absent, kNoSoft, std::strlen(kNoSoft));
  if (std::memcmp(ecu.soft, absent, sizeof absent) == 0) return "";
  return champ(ecu.soft, sizeof ecu.soft);
}

void EcrireFsave(CalcInfo* ecu, const std::string& fsave) {
  CopierChamp(ecu->f, sizeof ecu->f, partie(fsave, 0, kPartChars));
  CopierChamp(ecu->s, sizeof ecu->s, partie(fsave, 2, kPartChars));
  CopierChamp(ecu->a, sizeof ecu->a, partie(fsave, 4, kPartChars));
  CopierChamp(ecu->v, sizeof ecu->v, partie(fsave, 6, kPartChars));
  CopierChamp(ecu->e, sizeof ecu->e, partie(fsave, 8, kPartEChars));
}

long ValeurPrimaire(const CalcInfo& ecu) {
  return PrimaireDe(ecu) == 1 ? kPrimaryCode : kSecondaryCode;
}

Acquit LireAcquit(const void* host) {
  const char* rec = static_cast<const char*>(host);
  AckInfo head;
  // Only the 8-byte head is copied, because the host's record may end right after the comment. The
  // comment is then read from the host's memory up to its NUL.
  std::memcpy(&head, rec, offsetof(AckInfo, comment));
  // The level becomes a one-character text even when its byte is NUL.
  return {champ(head.code, sizeof head.code), std::string(1, head.level),
          std::string(rec + offsetof(AckInfo, comment))};
}

long EnvoyerAcquit(RVX::Reparation* r, const void* ack) {
  Acquit a = LireAcquit(ack);
  return AppelRvx(-1, [&] { return r->acknowledge(a.code, a.level, a.comment); });
}

long EnvoyerPhoto(RVX::Reparation* r, const void* photo) {
  PhotoInfo p;
  // The host's 44 bytes are copied into a local record before any field is read.
  std::memcpy(&p, photo, sizeof p);
  return AppelRvx(-1, [&] {
    // The fifth argument is always passed empty, s5 goes sixth and the IEA goes last.
    return r->photo(champ(p.s1, sizeof p.s1), champ(p.s2, sizeof p.s2), champ(p.s3, sizeof p.s3),
                    champ(p.s4, sizeof p.s4), "", champ(p.s5, sizeof p.s5),
                    champ(p.iea, sizeof p.iea));
  });
}

std::string IeaDePhoto(const void* photo) {
  PhotoInfo p;
  std::memcpy(&p, photo, sizeof p);
  return champ(p.iea, sizeof p.iea);
}

void LireErreurSimulation(const std::string& ini, const std::string& section, ErrorInfo* err,
                          const std::string& suffix) {
  const char* sec = section.c_str();
  // Each key name gets the suffix; for example, suffix "2" reads ErreurCode2. The sizes passed
  // equal the record fields' widths, NUL included.
  GarderCode(err, LireChaineIni(ini, sec, ("ErreurCode" + suffix).c_str(), kOwnCode, kCodeSize));
  GarderNiveau(err, LireChaineIni(ini, sec, ("ErreurLevel" + suffix).c_str(), "W", kLevelSize));
  GarderOperation(err,
                  LireChaineIni(ini, sec, ("IdOperation" + suffix).c_str(), "", kOperationSize));
  err->return_code = static_cast<int32_t>(
      LireEntierIni(ini, sec, ("IDefErreurCode" + suffix).c_str(), kDefaultIdef));
  Trace("Error Code : " + CodeDe(*err) + "\n");
  Trace("Error Level : ");
  TraceChar(err->level);
  Trace("\n");
  Trace("ID Operation : " + champ(err->operation, sizeof err->operation) + "\n");
  Trace("IDEF Error Code : ");
  TraceLong(err->return_code);
  Trace("\n");
}

long LireResultatSimulation(const std::string& ini, const char* section, const char* label) {
  Trace("Lecture du fichier ...\n");
  // A missing Result key reads 0, which the callers in reparation_locale treat as failure.
  long result = LireEntierIni(ini, section, "Result", 0);
  Trace(label);
  TraceLong(result);
  Trace("\n");
  return result;
}

void EcrireErrorInfoHote(void* host, const ErrorInfo& info) {
  // All 28 bytes are copied, so info wholly replaces the host's record.
  std::memcpy(host, &info, sizeof info);
}
