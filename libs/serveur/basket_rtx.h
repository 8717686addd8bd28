// The trace basket and the local RtX operation: two server library objects
// the host drives directly; no simulated mode.
#pragma once

namespace RVX {
class Basket;
class LocalRtX;
}  // namespace RVX

class CBasket {
 public:
  // Makes the basket; m_poBasket stays null when the library refuses.
  CBasket();
  ~CBasket();
  CBasket(const CBasket&) = delete;
  CBasket& operator=(const CBasket&) = delete;
  // 1 when the basket overflows, else 0.
  int iIsBasketOverFlow();
  // The library's result of execute (2 success).
  int iBasketExecute();
  // The number of traces in the folder "basket\".
  int iBasketGetNumberOfTraces();

  RVX::Basket* m_poBasket = nullptr;
};

// The one basket and the one RtX operation (owned; null when none).
extern CBasket* g_poBasket;
extern RVX::LocalRtX* g_poLocalRtX;

// Deletes both (the library's unload).
void LibererBasketRtx();

// 1 when a basket exists or was made, 0 when it cannot be (nothing kept).
int BasketInit();
// Without a basket: 0.
int BasketIsOverFlow();
int BasketExecute();
int BasketGetNumberOfTraces();
// Deletes the basket; 1.
int BasketClose();

// 1 made; 0 when one exists already or it cannot be made.
int RTxInit();
// The setters: 1 when the library answers 2, else 0 (also without object or
// with a null text).
int RTxSetVehicle(const char* vin);
int RTxSetEcu(const char* iea, const char* hard, const char* soft, const char* soft_type,
              const char* calibration);
int RTxSetEmf(const char* hard, const char* soft);
int RTxAddService(const char* number, const char* value);
int RTxSetReferenceTable(const char* table);
// The library's result of execute; -1 without object.
int RTxExecute();
// Resets the host's 28-byte record (return code -1), then writes at most 6
// bytes of the server's code and the level's first byte; 1 (0 without
// object or record).
int RTxGetError(void* record);
// Deletes the operation; 1.
int RTxClose();
