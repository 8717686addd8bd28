// The GZR driver's life cycle, its command dispatch and its results.
#include "libs/boards/gzr_meas_driver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libs/boards/gzr_detection.h"
#include "libs/common/log_hook.h"

namespace cns_CmpGzr {

namespace {

// Runs the GZR board behind the host driver interface. Init starts the communication thread with
// its message window and opens the board link. SendCmd records the command code and lets
// RunService map it to a start, poll, stop or identify service, turning the answer into the
// reply's status. GetRes then builds the result for the recorded command: ResultForLastCommand
// pops one queued frame through FetchFrame, which decodes it into m_resultArea, and patches words
// of that area before it is copied out. Results therefore depend on calling SendCmd before GetRes,
// with m_lastCommand and m_resultArea persisting between calls.
constexpr uint8_t kCommandIdle = 0;
constexpr uint8_t kCommandInfo = 25;
constexpr uint8_t kCommandRollingOhmRead = 73;
constexpr uint8_t kCommandAppli = 250;
constexpr uint8_t kCommandBoot = 252;
constexpr uint16_t kCommOk = 0;
constexpr uint16_t kCommPending = 1;
// SendCmd treats status 39 as success alongside 0 and 1.
constexpr uint16_t kCommAlsoOk = 39;
constexpr int32_t kInfoWord = 21;
constexpr int32_t kSamplesWord = 500;
constexpr int32_t kRollingOhmKind = 5;
constexpr uint32_t kValueBytes = 32;
constexpr uint32_t kOhmBytes = 24;
constexpr uint32_t kInfoBytes = 16;
constexpr uint32_t kScopeBytes = 1040;
constexpr uint8_t kFill = '0';
constexpr size_t kWord = sizeof(int32_t);

// Word index i covers bytes 4i to 4i + 3 in host order; memcpy needs no alignment of the area.
void put_word(uint8_t* area, size_t index, int32_t v) { memcpy(area + index * kWord, &v, kWord); }

int32_t word(const uint8_t* area, size_t index) {
  int32_t v;
  memcpy(&v, area + index * kWord, kWord);
  return v;
}

// The rolling reads 62 and 65 are also scope reads; only they get the sample-count word in
// ResultForLastCommand.
bool is_scope_read(uint8_t c) { return c == 37 || c == 39 || c == 62 || c == 65; }
bool is_rolling_read(uint8_t c) { return c == 62 || c == 65; }

}  // namespace

// The driver is made with new, and the caller holds the only pointer to it.
CDriver* MakeUsbGzrMeasDriver(const DriverDescription& description, uint32_t boardId) {
  return new CUSBGzrMeasDriver(description, boardId);
}

CUSBGzrMeasDriver::CUSBGzrMeasDriver(const DriverDescription& description, uint32_t boardId)
    : CMeasDriver(description) {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CUSBGzrMeasDriver: building");
  m_boardId = boardId;
}

CUSBGzrMeasDriver::~CUSBGzrMeasDriver() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::~CUSBGzrMeasDriver: finalizing");
  m_measureActive = false;
  m_commOpened = false;
  CloseComm();
}

bool CUSBGzrMeasDriver::Init() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::Init");
  return OpenComm();
}

bool CUSBGzrMeasDriver::OpenComm() {
  BoardLog(
      "cns_CmpGzr::CUSBGzrMeasDriver::OpenComm: Create the message management window and open "
      "the comm");
  // The window comes first because openGzr is given m_windowHandle. Any link left open is closed
  // before opening, and a failed open deletes the window so no thread is left running.
  if (!CreateMessageWindow()) {
    BoardLog(
        "cns_CmpGzr::CUSBGzrMeasDriver::OpenComm : Cannot Create MessageWindow "
        "(CreateMessageWindow = false)");
    return false;
  }
  CUSBGzrUnitsManager::closeGzr();
  if (!CUSBGzrUnitsManager::openGzr(m_windowHandle)) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::OpenCommFailed: Cannot Opening the comm");
    DeleteMessageWindow();
    return false;
  }
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::OpenComm: Comm opened");
  m_commOpened = true;
  return true;
}

bool CUSBGzrMeasDriver::CreateMessageWindow() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CreateMessageWindow");
  // An existing thread is kept, so a second Init does not start another one.
  if (m_commThread) return true;
  m_commThread = std::make_unique<WndComGZRThreaded>();
  // Departure: a time-out or a window that could not be made fails Init and
  // joins the thread, so that the next Init starts afresh instead of
  // answering true with window 0.
  if (!m_commThread->startMe() || !m_commThread->WaitReady(kReadyWaitMs)) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CreateMessageWindow: m_hReadyEvent timeout");
    DeleteMessageWindow();
    return false;
  }
  // The handle is read only after the thread has signalled ready.
  m_windowHandle = m_commThread->windowHandle();
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CreateMessageWindow: m_hReadyEvent received");
  return true;
}

void CUSBGzrMeasDriver::DeleteMessageWindow() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::DeleteMessageWindow");
  // The thread is stopped before the object is released, and the handle returns to 0 with it.
  if (m_commThread) m_commThread->killMe();
  m_commThread.reset();
  m_windowHandle = 0;
}

bool CUSBGzrMeasDriver::Reset() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::Reset");
  m_measureActive = false;
  CloseComm();
  return true;
}

void CUSBGzrMeasDriver::CloseComm() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CloseComm");
  if (m_commOpened) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::CloseComm : Call close the  GZR Comm");
    BoardLog(CUSBGzrUnitsManager::closeGzr()
                 ? "cns_CmpGzr::CUSBGzrMeasDriver::CloseComm: Success Close Comm"
                 : "cns_CmpGzr::CUSBGzrMeasDriver::CloseComm: Failure Close Comm");
    m_commOpened = false;
  }
  DeleteMessageWindow();
}

bool CUSBGzrMeasDriver::Init_Device() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::Init_Device");
  return true;
}

bool CUSBGzrMeasDriver::Reset_Device() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::Reset_Device");
  return true;
}

uint8_t CUSBGzrMeasDriver::RunService(uint8_t code, const ServiceParams& p, ReceiveStruct* reply) {
  // A start service's 1 maps to kCommOk, and anything else maps to kCommFailed.
  auto started = [](uint8_t r) { return static_cast<uint16_t>(r == 1 ? kCommOk : kCommFailed); };
  // Polls pass the service state through as the status and announce the result size. A poll that
  // is not ready answers 1, which equals kCommPending, so SendCmd still reports success, while 30
  // fails. A voltmeter read (3) with a frame queued answers 0 with size 32.
  auto poll = [&](uint8_t state, uint32_t size) {
    reply->Received_Data_Size = size;
    return static_cast<uint16_t>(state);
  };
  // Scope data is announced as 1040 bytes only once a frame is ready; otherwise the size is 0.
  auto scope_poll = [&](uint8_t state) { return poll(state, state == 0 ? kScopeBytes : 0); };
  switch (code) {
    case 1:
      return started(GZR_VoltmetreStartV1(p));
    case 3:
      return poll(GZR_VoltmetreResultatsV1(), kValueBytes);
    case 5:
    case 13:
      return started(GZR_AmperemetreStartV1());
    case 7:
    case 14:
      return poll(GZR_AmperemetreResultatsV1(), kValueBytes);
    case 9:
      return started(GZR_OhmmetreStartV1(p));
    case 10:
      return poll(GZR_OhmmetreResultatsV1(), kOhmBytes);
    case 11:
      return started(GZR_VDiodeStartV1(p));
    case 12:
      return poll(GZR_VDiodeResultatsV1(), kValueBytes);
    case 19:
    case 20:
      return kCommOk;
    case 23:
    case 24:
    case 36:
      return GZR_StopMultimetre() != 0 ? kCommOk : kCommFailed;
    // The status record's 16 bytes are built in ResultForLastCommand, so nothing is polled here.
    case kCommandInfo:
      return poll(kCommOk, kInfoBytes);
    case 32:
      return started(GZR_ScopeInitAcquisV1(p, false));
    case 34:
      return started(GZR_ScopeInitAcquisV1V2(p, false));
    case 37:
    case 39:
      return scope_poll(GZR_ScopeResultatsV1());
    case 60:
      return started(GZR_StartRollingVoltV1(p));
    case 62:
    case 65:
      return scope_poll(GZR_ReadRollingVoltV1());
    case 64:
      return started(GZR_StartRollingVoltV1V2(p));
    case 72:
      return started(GZR_StartRollingOhm(p));
    case kCommandRollingOhmRead:
      return poll(GZR_ReadRollingOhm(), kResultAreaBytes);
    case kCommandAppli:
    // Identification sends the stop and identify frames; the 49-byte record is built later in
    // GetRes from the identification frame.
    case kCommandBoot: {
      if (GZR_Identify() != 1) return kCommFailed;
      reply->Received_Data_Size = kInfoRecordBytes;
      return kCommPending;
    }
    default:
      return kCommUnknownCommand;
  }
}

bool CUSBGzrMeasDriver::SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::SendCmd");
  if (!command || !reply) return false;
  // The code is recorded before its result is known, so GetRes follows even a failed or idle
  // command.
  m_lastCommand = command->Command;
  const ServiceParams p = ReadServiceParams(data, command->DataLength);
  BoardLogf(5, "UGzrMD : Command : 0x%02x", command->Command);
  if (data) {
    std::string line;
    char piece[64];
    for (size_t i = 0; i < kParamCount; ++i) {
      snprintf(piece, sizeof piece, "Param[%zx] : %x - ", i, static_cast<uint32_t>(p.p[i]));
      line += piece;
    }
    BoardLog((line + "\n").c_str());
  }
  // Command 0 returns true without writing any status into reply.
  if (command->Command == kCommandIdle) return true;
  const uint16_t comm = RunService(command->Command, p, reply);
  reply->Status_Comm = comm;
  if (comm == kCommOk || comm == kCommPending || comm == kCommAlsoOk) {
    reply->Status_General = kStatusSuccess;
    return true;
  }
  // Any other status clears the announced size, so no data is reported.
  reply->Status_General = kStatusMeasFailed;
  reply->Received_Data_Size = 0;
  return false;
}

bool CUSBGzrMeasDriver::FetchFrame() {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes");
  // Departure: the count test and the pop are one section of the buffer's
  // lock, and an empty buffer is a failure (no empty frame decoded).
  GzrFrame frame;
  // Without a thread, or with no frame queued, nothing is decoded and the result area keeps its
  // content.
  if (!m_commThread || !m_commThread->Buffer().Pop(&frame)) return false;
  float value = 0;
  // Every kind of frame, kOther included, counts as fetched; kOther leaves the area unchanged.
  switch (DecodeFrame(frame.Data, m_resultArea.data(), &value)) {
    case FrameKind::kIdentification: {
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetResIDENTIFICATION Frame");
      BoardLog(
          std::string(reinterpret_cast<const char*>(m_resultArea.data()), kIdentBytes).c_str());
      break;
    }
    case FrameKind::kScope:
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: SCOPE values received.");
      BoardLogf(5, ": SCOPE Value -> %c", static_cast<char>(value));
      break;
    case FrameKind::kValue:
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: STANDARD values received.");
      BoardLogf(5, ": Value -> %f", static_cast<double>(value));
      break;
    case FrameKind::kOther:
      break;
  }
  return true;
}

bool CUSBGzrMeasDriver::ResultForLastCommand() {
  uint8_t* area = m_resultArea.data();
  if (m_lastCommand == kCommandInfo) {
    // The status record is the words 21, 0, 0, 0 and needs no frame.
    put_word(area, 0, kInfoWord);
    for (size_t i = 1; i < 4; ++i) put_word(area, i, 0);
    return true;
  }
  if (is_scope_read(m_lastCommand)) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: Scope GETRES or Rolling GETRES");
    if (!FetchFrame()) return false;
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: Succes to Get Result");
    // Words 1 and 2 are zeroed. Word 0 keeps what decoding left: the range ScopeStart stored for a
    // scope frame, or the scaled value of a value frame.
    put_word(area, 1, 0);
    put_word(area, 2, 0);
    if (is_rolling_read(m_lastCommand)) put_word(area, 3, kSamplesWord);
    return true;
  }
  if (m_lastCommand == kCommandRollingOhmRead) {
    if (!FetchFrame()) return false;
    // Word 0 holds the scaled value that the value frame decoded into.
    const int32_t v = word(area, 0);
    const RollingOhm r = ScaleRollingOhm(v);
    if (r.maxReached) {
      BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: Max value reached, set to 0xFFF");
    }
    // The dot value is repeated over every 2-byte slot from byte 40 to 2039, giving 1000 samples;
    // v 100000 fills them with 14096 and sets coefficient -40960.
    for (size_t at = kSampleOffset; at + sizeof(int16_t) <= kResultAreaBytes; at += 2) {
      memcpy(area + at, &r.value, sizeof r.value);
    }
    put_word(area, 0, kRollingOhmKind);
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetResROLLINGOHM GETRES");
    BoardLogf(5, ": iResult = %d, iDotValue=%d, iCoeff=%d, iOffset=0", v, r.value, r.coefficient);
    put_word(area, 1, r.coefficient);
    put_word(area, 2, 0);
    put_word(area, 3, kSamplesWord);
    return true;
  }
  // Other commands, 250 and 252 included, only decode the next frame; for identification this
  // fills the 37 bytes that InfoRecord reads.
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: Classic values");
  return FetchFrame();
}

bool CUSBGzrMeasDriver::GetRes(uint32_t length, void* buffer) {
  BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes");
  if (!buffer && length > 0) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  // The buffer is filled with '0' first, so on failure the host still gets '0' characters.
  if (length > 0) memset(out, kFill, length);
  if (!ResultForLastCommand()) return false;
  // Departure: at most the record is copied (the host's length reached
  // beyond it); the rest of the buffer keeps its '0' characters.
  if (m_lastCommand == kCommandAppli || m_lastCommand == kCommandBoot) {
    BoardLog("cns_CmpGzr::CUSBGzrMeasDriver::GetRes: INFOBOOT-INFOAPPLI");
    const auto info = InfoRecord(m_resultArea.data(), m_lastCommand == kCommandBoot);
    if (length > 0) memcpy(out, info.data(), std::min<size_t>(length, info.size()));
  } else if (length > 0) {
    memcpy(out, m_resultArea.data(), std::min<size_t>(length, kResultAreaBytes));
  }
  return true;
}

}  // namespace cns_CmpGzr
