// The application object: construction, load and unload, the simulated-mode
// switch and the start of the server library.
#include "libs/serveur/app.h"

#include "host/beep.h"
#include "host/debug_sink.h"
#include "libs/serveur/frame.h"
#include "rvxapi.h"

namespace {

constexpr long kRvxOk = 2;
constexpr long kInitFailed = -1;
constexpr long kTestModeOn = 1;
constexpr long kServerTestMode = 11;
constexpr long kSetTestFailed = -1;

}  // namespace

void FermerConnexion(RVX::ConnectedReparation*& cr, int& connexion) {
  // The pointer is cleared so that a later open makes a new object.
  delete cr;
  cr = nullptr;
  connexion = 0;
}

long SetTest(RVX::Operation* obj) {
  // The switch defaults to 0 when the key is absent, which means the test mode is off.
  long mode = CConfigIni().LireEntierSrvConf("DEBUG", "RVXAPIV8_TEST_MODE", 0);
  Trace("SERVEUR.DLL - SetTest, acc\xe8s VORAD en mode tests : ");
  Trace(mode == kTestModeOn ? "OUI" : "NON");
  Trace("\n");
  // This skip answers 2, the same value as a successful switch, so a caller cannot tell "not
  // asked" from "switched".
  if (!obj || mode != kTestModeOn) return 2;
  long r = kSetTestFailed;
  // Any exception from setTest is turned into -1.
  try {
    r = obj->setTest(kServerTestMode);
  } catch (...) {
    r = kSetTestFailed;
  }
  Trace(r == 2 ? "SERVEUR.DLL - SetTest, basculement en mode de test r\xe9ussi\n"
               : "SERVEUR.DLL - SetTest, erreur de basculement en mode test\n");
  return r;
}

CServeurDLL::CServeurDLL() {
  Trace("Serveur.dll - CServeurDLL\n");
  // Clears each service's error record and tags it with the class name before any request is made.
  RazErrorInfo(&m_oM10.m_oErrorInfo, "CServeurDLL");
  RazErrorInfo(&m_oM16.m_oErrorInfo, "CServeurDLL");
  RazErrorInfo(&m_oM34.m_oErrorInfo, "CServeurDLL");
  RazErrorInfo(&m_oM35.m_oErrorInfo, "CServeurDLL");
  Trace("/Serveur.dll - CServeurDLL\n");
}

CServeurDLL::~CServeurDLL() {
  Trace("Serveur.dll - ~CServeurDLL\n");
  // A host that unloads the library with services still open would leak
  // their request objects: they are deleted here.
  FermerConnexion(m_oM10.m_poCR, m_oM10.m_bConnexion);
  FermerConnexion(m_oM16.m_poCR, m_oM16.m_bConnexion);
  FermerConnexion(m_oM34.m_poCR, m_oM34.m_bConnexion);
  FermerConnexion(m_oM35.m_poCR, m_oM35.m_bConnexion);
  m_oM34.m_lstParam.clear();
  m_oM35.m_lstParam.clear();
  Trace("/Serveur.dll - ~CServeurDLL\n");
}

int CServeurDLL::InitInstance() {
  Trace("Serveur.dll - CServeurDLL::InitInstance\n");
  InitTrace();
  // Reads the mode after InitTrace, so its "VERSION SERVEUR" line goes through the trace that was
  // just started.
  LireModeServeur();
  Trace("/Serveur.dll - CServeurDLL::InitInstance\n");
  return 1;
}

int CServeurDLL::ExitInstance() { return 0; }

void CServeurDLL::LireModeServeur() {
  CConfigIni config;
  m_bServeurSimule = config.LireModeSimulateur();
  if (m_bServeurSimule) {
    Trace("VERSION SERVEUR SIMULE\n");
    host_beep(kHostBeepDefault);
    // Only simulated mode keeps an ini path. In real mode the path is cleared, so the
    // simulated-answer code sees an empty file name.
    m_szNomDuFichierIni = config.CheminServeurIni();
  } else {
    Trace("VERSION SERVEUR REEL\n");
    m_szNomDuFichierIni.clear();
  }
}

int CServeurDLL::InitRvxApi(const std::string& home, const std::string& data) {
  // Both directories are set before init, which starts the library with them.
  RVX::setRvxapiHome(home);
  RVX::setRvxapiData(data);
  long r = kInitFailed;
  try {
    r = RVX::init();
  } catch (...) {
    r = kInitFailed;
  }
  host_debug_output(("RVX::init return " + std::to_string(r) + "\n").c_str());
  // Only the library's 2 maps to 1. Any other value, including -1 from an exception, gives 0.
  return r == kRvxOk ? 1 : 0;
}
