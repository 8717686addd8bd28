// The trace basket and the local RtX operation.
#include "libs/serveur/basket_rtx.h"

#include <memory>
#include <string>

#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

// Both globals are owned here, each made at most once. They are null until made and again after
// their close, so the init functions can tell whether one exists.
CBasket* g_poBasket = nullptr;
RVX::LocalRtX* g_poLocalRtX = nullptr;

namespace {

constexpr long kThrown = -1;
constexpr long kOverflow = 1;
constexpr int kNoRtX = -1;
constexpr const char* kFolder = "basket\\";

// Tells the two failures apart in the trace: no CBasket at all, or a CBasket whose library basket
// was never made.
bool panier_pret() {
  if (!g_poBasket) {
    Trace("Erreur d'allocation pour l'objet Basket\n");
    return false;
  }
  if (!g_poBasket->m_poBasket) {
    Trace("Objet RVXAPI Basket mal ou non initialis\xe9\n");
    return false;
  }
  return true;
}

bool rtx_pret(const char* nom) {
  if (g_poLocalRtX) return true;
  Trace(std::string("SERVEUR.DLL - ") + nom + " Objet non construit KO\n");
  return false;
}

// 1 when the call answered 2, else 0.
template <class F>
int reglage(const char* nom, F call) {
  // The call runs through AppelRvx with -1 as its thrown value, so only a real kRvxSucces answer
  // gives 1.
  if (!rtx_pret(nom)) return 0;
  return AppelRvx(kThrown, [&] { return call(g_poLocalRtX); }) == kRvxSucces ? 1 : 0;
}

}  // namespace

CBasket::CBasket() {
  // Ownership moves from the request holder into the raw pointer, which the destructor deletes. A
  // refusal leaves it null.
  m_poBasket = NouvelleRequete<RVX::Basket>().release();
  if (!m_poBasket)
    Trace(
        "La cr\xe9"
        "ation de l'objet Basket a \xe9"
        "chou\xe9"
        "e\n");
}

CBasket::~CBasket() { delete m_poBasket; }

int CBasket::iIsBasketOverFlow() {
  // Only the answer 1 counts as an overflow, so an exception (-1) or any other value gives 0.
  return AppelRvx(kThrown, [&] { return m_poBasket->isOverFlow(); }) == kOverflow ? 1 : 0;
}

int CBasket::iBasketExecute() {
  return static_cast<int>(AppelRvx(kThrown, [&] { return m_poBasket->execute(); }));
}

int CBasket::iBasketGetNumberOfTraces() {
  // Counts the traces in the "basket\" folder. An exception counts as 0 traces.
  return static_cast<int>(AppelRvx(0, [&] { return m_poBasket->getNumberOfTraces(kFolder); }));
}

// Sets both pointers back to null after deleting, so a later BasketInit or RTxInit makes new
// objects.
void LibererBasketRtx() {
  delete g_poBasket;
  g_poBasket = nullptr;
  delete g_poLocalRtX;
  g_poLocalRtX = nullptr;
}

int BasketInit() {
  if (g_poBasket) return 1;
  // The unique_ptr deletes the half-made basket on the refusal path. g_poBasket therefore only
  // ever holds a basket whose library basket exists.
  auto basket = std::make_unique<CBasket>();
  // A basket object without its library basket is not kept: the creation
  // failed.
  if (!basket->m_poBasket) {
    Trace("new CBasket KO\n");
    return 0;
  }
  g_poBasket = basket.release();
  Trace("new CBasket done\n");
  return 1;
}

int BasketIsOverFlow() { return panier_pret() ? g_poBasket->iIsBasketOverFlow() : 0; }

int BasketExecute() { return panier_pret() ? g_poBasket->iBasketExecute() : 0; }

int BasketGetNumberOfTraces() { return panier_pret() ? g_poBasket->iBasketGetNumberOfTraces() : 0; }

int BasketClose() {
  delete g_poBasket;
  g_poBasket = nullptr;
  return 1;
}

int RTxInit() {
  // A second init is refused rather than replacing the existing operation. The host must call
  // RTxClose first.
  if (g_poLocalRtX) {
    Trace("SERVEUR.DLL - iRTxInit KO\n");
    return 0;
  }
  g_poLocalRtX = NouvelleRequete<RVX::LocalRtX>().release();
  if (!g_poLocalRtX) {
    Trace("SERVEUR.DLL - iRTxInit KO\n");
    return 0;
  }
  return 1;
}

int RTxSetVehicle(const char* vin) {
  // Each setter checks its texts for null before the trace, which appends them to a std::string.
  if (!vin) return 0;
  Trace(std::string("SERVEUR.DLL - iRTxSetVehicle Vin =") + vin + "\n");
  return reglage("iRTxSetVehicle", [&](RVX::LocalRtX* o) { return o->setVehicle(vin); });
}

int RTxSetEcu(const char* iea, const char* hard, const char* soft, const char* soft_type,
              const char* calibration) {
  if (!iea || !hard || !soft || !soft_type || !calibration) return 0;
  Trace(std::string("IeaCode : ") + iea + "\nHardRef : " + hard + "\nSoftRef : " + soft +
        "\nSoftRefType : " + soft_type + "\nCalRef : " + calibration + "\n");
  return reglage("iRTxSetEcu", [&](RVX::LocalRtX* o) {
    return o->setEcu(iea, hard, soft, soft_type, calibration);
  });
}

int RTxSetEmf(const char* hard, const char* soft) {
  if (!hard || !soft) return 0;
  Trace(std::string("HardRef : ") + hard + "\nSoftRef : " + soft + "\n");
  return reglage("iRTxSetEmf", [&](RVX::LocalRtX* o) { return o->setEmf(hard, soft); });
}

int RTxAddService(const char* number, const char* value) {
  if (!number || !value) return 0;
  Trace(std::string("SERVEUR.DLL - iRTxAddService N\xb0 : ") + number + " Valeur : " + value +
        "\n");
  return reglage("iRTxAddService", [&](RVX::LocalRtX* o) { return o->addService(number, value); });
}

int RTxSetReferenceTable(const char* table) {
  if (!table) return 0;
  Trace(std::string("SERVEUR.DLL - iRTxSetReferenceTable : ") + table + "\n");
  return reglage("iRTxSetReferenceTable",
                 [&](RVX::LocalRtX* o) { return o->setReferenceTable(table); });
}

int RTxExecute() {
  // Answers -1 without an object, while the library's own results pass through unchanged. The same
  // -1 comes back when execute throws.
  if (!rtx_pret("iRTxExecute")) return kNoRtX;
  return static_cast<int>(AppelRvx(kThrown, [&] { return g_poLocalRtX->execute(); }));
}

int RTxGetError(void* record) {
  if (!record) return 0;
  ErrorInfo err{};
  // The host record is written first, with return code -1, so the host gets a defined record even
  // without an object. It is written again only when getErrorCode succeeds.
  err.return_code = -1;
  EcrireErrorInfoHote(record, err);
  if (!rtx_pret("iRTxGetError")) return 0;
  std::string code;
  std::string level;
  if (AppelRvx(kThrown, [&] { return g_poLocalRtX->getErrorCode(code, level); }) == kRvxSucces) {
    GarderCode(&err, code);
    GarderNiveau(&err, level);
    EcrireErrorInfoHote(record, err);
  }
  Trace("ErrorCode : " + code + "\n");
  Trace("ErrorLevel : " + level + "\n");
  // Answers 1 even when getErrorCode fails. In that case the traced code and level are empty and
  // the record keeps -1.
  return 1;
}

int RTxClose() {
  delete g_poLocalRtX;
  g_poLocalRtX = nullptr;
  return 1;
}
