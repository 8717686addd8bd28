// cns_CmpGzr::CUSBGzrMeasDriver: the GZR board behind the driver interface.
// Host command codes run the board's services (frames written through the
// board library); the status record is answered here, and results are
// built from the frames the communication thread queued.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "libs/boards/gzr_frames.h"
#include "libs/boards/gzr_thread.h"
#include "libs/common/driver.h"

namespace cns_CmpGzr {

class CUSBGzrMeasDriver : public CMeasDriver {
 public:
  static constexpr uint32_t kReadyWaitMs = 2000;
  static constexpr uint32_t kScopeRetryLimit = 9;
  static constexpr uint32_t kRollingRetryLimit = 4;

  CUSBGzrMeasDriver(const DriverDescription& description, uint32_t boardId);
  ~CUSBGzrMeasDriver() override;

  // OpenComm: starts the communication thread and opens the board link.
  bool Init() override;
  // Closes the link and ends the thread; true.
  bool Reset() override;
  bool SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) override;
  // Copies at most the result record (2040 bytes, 49 for the information
  // record) of length bytes; the rest of the buffer holds '0' characters.
  bool GetRes(uint32_t length, void* buffer) override;
  bool Init_Device() override;
  bool Reset_Device() override;

  bool OpenComm();
  void CloseComm();
  bool CreateMessageWindow();
  void DeleteMessageWindow();
  // Takes the oldest queued frame and decodes it into the result area.
  bool FetchFrame();

  // The services (1 success, 0 failure) and polls (0 ready, 1 not yet,
  // 30 board lost).
  bool SendGzrFrame(const Frame& frame);
  uint8_t GZR_StartSwitchNotification();
  uint8_t GZR_VoltmetreStartV1(const ServiceParams& p);
  uint8_t GZR_OhmmetreStartV1(const ServiceParams& p);
  uint8_t GZR_StartRollingOhm(const ServiceParams& p);
  uint8_t GZR_VDiodeStartV1(const ServiceParams& p);
  uint8_t GZR_AmperemetreStartV1();
  uint8_t GZR_ScopeInitAcquisV1(const ServiceParams& p, bool rolling);
  uint8_t GZR_ScopeInitAcquisV1V2(const ServiceParams& p, bool rolling);
  uint8_t GZR_StartRollingVoltV1(const ServiceParams& p);
  uint8_t GZR_StartRollingVoltV1V2(const ServiceParams& p);
  uint8_t GZR_StopMultimetre();
  uint8_t GZR_Identify();
  uint8_t GZR_VoltmetreResultatsV1();
  uint8_t GZR_OhmmetreResultatsV1();
  uint8_t GZR_VDiodeResultatsV1();
  uint8_t GZR_ReadRollingOhm();
  uint8_t GZR_ScopeResultatsV1();
  uint8_t GZR_ReadRollingVoltV1();
  // Only logs; the result is reported ready (0).
  uint8_t GZR_AmperemetreResultatsV1();

  uint32_t windowHandle() const { return m_windowHandle; }
  bool measureActive() const { return m_measureActive; }
  WndComGZRThreaded* commThread() const { return m_commThread.get(); }
  const uint8_t* resultArea() const { return m_resultArea.data(); }

 private:
  uint8_t StartFunction(const char* name, int function, char mode, bool notification);
  uint8_t ScopeStart(const ServiceParams& p, bool version12, bool rolling);
  uint8_t PollQueued(const char* name);
  uint8_t PollScope(const char* name, uint32_t limit);
  uint8_t RunService(uint8_t code, const ServiceParams& p, ReceiveStruct* reply);
  void ClearFrames();
  bool ResultForLastCommand();

  uint8_t m_lastCommand = 0;
  uint32_t m_windowHandle = 0;
  std::unique_ptr<WndComGZRThreaded> m_commThread;
  std::array<uint8_t, kResultAreaBytes> m_resultArea{};
  uint32_t m_notificationRequested = 0;
  bool m_measureActive = false;
  uint32_t m_pollRetries = 0;
  bool m_commOpened = false;
};

// Makes the GZR driver of a detected board (the router's GZR seam).
CDriver* MakeUsbGzrMeasDriver(const DriverDescription& description, uint32_t boardId);

}  // namespace cns_CmpGzr
