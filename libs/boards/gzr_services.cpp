// The GZR driver's services: the frames that configure and start the
// board's functions, the stop and identification, and the result polls.
#include <cstring>
#include <string>

#include "host/waits.h"
#include "libs/boards/gzr_detection.h"
#include "libs/boards/gzr_meas_driver.h"
#include "libs/common/log_hook.h"

namespace cns_CmpGzr {

namespace {

// Carries out the driver's board services. Start services turn host parameters into frames from
// gzr_frames, write them one at a time through writeGzr, optionally after the switch-notification
// frames, and record the outcome in m_measureActive. Stop and identify also drop the frames the
// communication thread has queued. Polls sleep and then check whether a frame is queued without
// removing it, leaving FetchFrame to take it. Scope polls count empty checks in m_pollRetries and,
// past a limit, look the board up with SearchGZRDetection.
constexpr const char* kPrefix = "cns_CmpGzr::CUSBGzrMeasDriver::";
constexpr const char* kBoardName = "Tendrik";
constexpr uint32_t kPollSleepMs = 50;
constexpr uint32_t kRetrySleepMs = 100;
constexpr uint32_t kFoundSleepMs = 200;
constexpr uint32_t kIdentifySleepMs = 250;
constexpr uint8_t kReady = 0;
constexpr uint8_t kNotYet = 1;
constexpr uint8_t kBoardLost = 30;
constexpr int32_t kCouplingAc = 3;
constexpr int32_t kModeParam = 3;
constexpr int32_t kRollingThreshold = 50;

void log_name(const char* service) { BoardLog((std::string(kPrefix) + service).c_str()); }

// The positions of the scope parameters of a version.
struct ScopeLayout {
  // Each field is the parameter index of that setting; V1 reads indices 0 to 4, while V1V2 uses 0,
  // 1 and 4 to 6.
  size_t coupling, range, timeBase, trigger, threshold;
};
constexpr ScopeLayout kLayoutV1{0, 1, 2, 3, 4};
constexpr ScopeLayout kLayoutV12{0, 1, 4, 5, 6};

}  // namespace

bool CUSBGzrMeasDriver::SendGzrFrame(const Frame& frame) {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::SendCmd");
  GzrFrame f = EmptyGzrFrame();
  // The frame is copied into a fixed GzrFrame of at most kGzrDataBytes bytes; the write's result
  // is the service's success.
  memcpy(f.Data, frame.data(), std::min(frame.size(), kGzrDataBytes));
  GzrRequest request{kGzrWrite, static_cast<uint16_t>(frame.size()), 1, 0, &f};
  return CUSBGzrUnitsManager::writeGzr(&request);
}

uint8_t CUSBGzrMeasDriver::GZR_StartSwitchNotification() {
  log_name("GZR_StartSwitchNotification");
  m_measureActive =
      SendGzrFrame(NotificationConfigFrame()) && SendGzrFrame(FunctionStartFrame(kFnNotification));
  return m_measureActive ? 1 : 0;
}

uint8_t CUSBGzrMeasDriver::StartFunction(const char* name, int function, char mode,
                                         bool notification) {
  log_name(name);
  // When notification is requested and cannot start, no function frame is written.
  if (notification) {
    m_notificationRequested = 1;
    if (GZR_StartSwitchNotification() != 1) {
      m_measureActive = false;
      return 0;
    }
  }
  const bool ohm = function == kFnOhmmeter;
  if (!SendGzrFrame(FunctionConfigFrame(function, mode))) {
    if (ohm) BoardLog("GZR_OhmmetreStartV1 service NOT started");
    m_measureActive = false;
    return 0;
  }
  // The start frame follows only a written configuration frame, and its result decides the answer.
  const bool started = SendGzrFrame(FunctionStartFrame(function));
  if (ohm) BoardLog("GZR_OhmmetreStartV1 service started");
  m_measureActive = started;
  return started ? 1 : 0;
}

uint8_t CUSBGzrMeasDriver::GZR_VoltmetreStartV1(const ServiceParams& p) {
  // Mode parameter 3 selects mode '1', and anything else selects '0'; notification comes from
  // parameter 3 here and from parameter 2 for the ohmmeter.
  return StartFunction("GZR_VoltmetreStartV1", kFnVoltmeter, p.p[0] == kModeParam ? '1' : '0',
                       p.p[3] == 1);
}

uint8_t CUSBGzrMeasDriver::GZR_OhmmetreStartV1(const ServiceParams& p) {
  return StartFunction("GZR_OhmmetreStartV1", kFnOhmmeter, p.p[0] == kModeParam ? '1' : '0',
                       p.p[2] == 1);
}

uint8_t CUSBGzrMeasDriver::GZR_StartRollingOhm(const ServiceParams& p) {
  log_name("GZR_StartRollingOhm");
  // Only parameter 0 is kept, so the ohmmeter starts without notification.
  ServiceParams ohm;
  ohm.present = true;
  ohm.p[0] = p.p[0];
  return GZR_OhmmetreStartV1(ohm);
}

uint8_t CUSBGzrMeasDriver::GZR_VDiodeStartV1(const ServiceParams& p) {
  return StartFunction("GZR_VDiodeStartV1", kFnDiode, '0', p.p[0] == 1);
}

uint8_t CUSBGzrMeasDriver::GZR_AmperemetreStartV1() {
  return StartFunction("GZR_AmperemetreStartV1", kFnAmmeter, '2', false);
}

uint8_t CUSBGzrMeasDriver::ScopeStart(const ServiceParams& p, bool version12, bool rolling) {
  const std::string name =
      std::string(kPrefix) + (version12 ? "GZR_ScopeInitAcquisV1V2" : "GZR_ScopeInitAcquisV1");
  BoardLog(name.c_str());
  // Without parameters the scope is reported started, though no frame is written.
  if (!p.present) {
    m_measureActive = true;
    return 1;
  }
  const ScopeLayout& at = version12 ? kLayoutV12 : kLayoutV1;
  TriggerMode mode{};
  // An unsupported trigger fails before any frame is written.
  if (!TriggerFromParameter(p.p[at.trigger], &mode)) {
    BoardLog(version12 ? (name + "Mode de d\xe9"
                                 "clenchement non support\xe9 par la carte GZR")
                             .c_str()
                       : "Mode de d\xe9"
                         "clenchement non support\xe9 par la carte GZR");
    m_measureActive = false;
    return 0;
  }
  ScopeSettings s;
  s.version12 = version12;
  // A rolling start forces trigger 'R' but keeps the mode's slope.
  s.trigger = rolling ? 'R' : mode.trigger;
  s.slope = mode.slope;
  s.coupling = p.p[at.coupling] == kCouplingAc ? '1' : '0';
  s.range = RangeCharacter(p.p[at.range]);
  s.timeBase = TimeBaseCharacters(p.p[at.timeBase]);
  // The range parameter is stored as result word 0; scope frames leave bytes 0 to 39 untouched, so
  // scope reads return it there.
  memcpy(m_resultArea.data(), &p.p[at.range], sizeof(int32_t));
  const bool thresholdFits = ThresholdCharacters(p.p[at.threshold], p.p[at.range], s.threshold);
  BoardLog(((version12 ? name : std::string()) + "USMD : Threshold*100 = " +
            (thresholdFits ? std::string(s.threshold, 5) : std::string("out of range")))
               .c_str());
  // A threshold that does not fit fails before the notification is started.
  bool ok = thresholdFits;
  if (ok && mode.notification) {
    m_notificationRequested = 1;
    ok = GZR_StartSwitchNotification() == 1;
  }
  if (!ok) {
    if (version12) BoardLog((name + " Cannot Send Command ScopeInitAcquisV1V2 !!!").c_str());
    m_measureActive = false;
    return 0;
  }
  const bool written = SendGzrFrame(ScopeConfigFrame(s));
  if (written) {
    if (version12) BoardLog((name + " : Measure service start !!!").c_str());
    // The start frame's write result is not checked, so success depends on the configuration frame
    // alone.
    SendGzrFrame(FunctionStartFrame(kFnScope));
  } else {
    BoardLog((name + (version12 ? " : ScopeInitAcquisV1V2 Failed  cmd !!! " : ":Failed  cmd !!! "))
                 .c_str());
  }
  m_measureActive = written;
  return written ? 1 : 0;
}

uint8_t CUSBGzrMeasDriver::GZR_ScopeInitAcquisV1(const ServiceParams& p, bool rolling) {
  return ScopeStart(p, false, rolling);
}

uint8_t CUSBGzrMeasDriver::GZR_ScopeInitAcquisV1V2(const ServiceParams& p, bool rolling) {
  return ScopeStart(p, true, rolling);
}

uint8_t CUSBGzrMeasDriver::GZR_StartRollingVoltV1(const ServiceParams& p) {
  log_name("GZR_StartRollingVoltV1");
  ServiceParams s;
  s.present = true;
  // Coupling, range and time base are copied. Trigger 0 starts no notification, and threshold 50
  // is the centre, giving (50 - 50) x F / 100 = 0 and "00000".
  for (size_t i = 0; i < 3; ++i) s.p[i] = p.p[i];
  s.p[kLayoutV1.trigger] = 0;
  s.p[kLayoutV1.threshold] = kRollingThreshold;
  return ScopeStart(s, false, true);
}

uint8_t CUSBGzrMeasDriver::GZR_StartRollingVoltV1V2(const ServiceParams& p) {
  log_name("GZR_StartRollingVoltV1V2");
  ServiceParams s;
  s.present = true;
  for (size_t i = 0; i < 5; ++i) s.p[i] = p.p[i];
  s.p[kLayoutV12.trigger] = 0;
  s.p[kLayoutV12.threshold] = kRollingThreshold;
  return ScopeStart(s, true, true);
}

void CUSBGzrMeasDriver::ClearFrames() {
  if (m_commThread) m_commThread->clearData();
}

uint8_t CUSBGzrMeasDriver::GZR_StopMultimetre() {
  log_name("GZR_StopMultimetre");
  const bool stopped = SendGzrFrame(StopFrame());
  // The result area and the queue are cleared whether or not the stop frame was written.
  m_resultArea.fill(0);
  ClearFrames();
  m_measureActive = false;
  return stopped ? 1 : 0;
}

uint8_t CUSBGzrMeasDriver::GZR_Identify() {
  log_name("GZR_Identify");
  // The queue is emptied first, so frames queued before this call are not decoded in place of the
  // identification frame.
  ClearFrames();
  // The identify frame is sent only if the stop frame was written; a successful identify then
  // waits 250 ms before returning.
  bool last = SendGzrFrame(StopFrame());
  if (!last) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GZR_Identify : Failure 0x06 Command ");
  } else {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GZR_Identify : Success Command 0x06 ");
    last = SendGzrFrame(IdentifyFrame());
    if (last) {
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GZR_Identify : Success Command GZRIdentify ");
      host_sleep_ms(kIdentifySleepMs);
    } else {
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GZR_Identify : Failure Command GZRIdentify ");
    }
  }
  m_measureActive = false;
  return last ? 1 : 0;
}

uint8_t CUSBGzrMeasDriver::PollQueued(const char* name) {
  log_name(name);
  host_sleep_ms(kPollSleepMs);
  // The frame is counted, not removed; FetchFrame takes it later.
  return m_commThread && m_commThread->Buffer().Count() > 0 ? kReady : kNotYet;
}

uint8_t CUSBGzrMeasDriver::PollScope(const char* name, uint32_t limit) {
  log_name(name);
  host_sleep_ms(kPollSleepMs);
  if (m_commThread && m_commThread->Buffer().Count() > 0) {
    m_pollRetries = 0;
    return kReady;
  }
  // With limit 9, the first ten empty polls each add a retry and sleep 100 ms. From the eleventh
  // on, every empty poll searches for the board, answering 30 if it is gone, or waiting 200 ms and
  // answering 1. Only a ready poll resets the count, which scope and rolling reads share.
  if (m_pollRetries > limit) {
    if (!CUSBDeviceEnum::SearchGZRDetection(kBoardName)) return kBoardLost;
    host_sleep_ms(kFoundSleepMs);
    return kNotYet;
  }
  ++m_pollRetries;
  host_sleep_ms(kRetrySleepMs);
  return kNotYet;
}

uint8_t CUSBGzrMeasDriver::GZR_VoltmetreResultatsV1() {
  return PollQueued("GZR_VoltmetreResultatsV1");
}
uint8_t CUSBGzrMeasDriver::GZR_OhmmetreResultatsV1() {
  return PollQueued("GZR_OhmmetreResultatsV1");
}
uint8_t CUSBGzrMeasDriver::GZR_VDiodeResultatsV1() { return PollQueued("GZR_VDiodeResultatsV1"); }
uint8_t CUSBGzrMeasDriver::GZR_ReadRollingOhm() { return PollQueued("GZR_ReadRollingOhm"); }

uint8_t CUSBGzrMeasDriver::GZR_ScopeResultatsV1() {
  return PollScope("GZR_ScopeResultatsV1", kScopeRetryLimit);
}

uint8_t CUSBGzrMeasDriver::GZR_ReadRollingVoltV1() {
  return PollScope("GZR_ReadRollingVoltV1", kRollingRetryLimit);
}

uint8_t CUSBGzrMeasDriver::GZR_AmperemetreResultatsV1() {
  log_name("GZR_AmperemetreResultatsV1");
  // Ready is answered without looking at the queue, so RunService announces 32 bytes even when no
  // frame is queued.
  return kReady;
}

}  // namespace cns_CmpGzr
