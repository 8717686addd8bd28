// The records that cross the board libraries' exports and board links, the
// driver description, the table of USB board types and the status codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)

// The command header a host gives, sent in front of the command data.
struct SendStruct {
  uint8_t Prefix;
  uint8_t Command;
  uint8_t BlockFlag;
  uint8_t Reserved;
  uint32_t TimeOut_Command;  // milliseconds
  uint32_t DataLength;       // data bytes behind the header
};
static_assert(sizeof(SendStruct) == 12);
static_assert(offsetof(SendStruct, Command) == 1 && offsetof(SendStruct, BlockFlag) == 2);
static_assert(offsetof(SendStruct, TimeOut_Command) == 4 && offsetof(SendStruct, DataLength) == 8);

// The status of a command written into the host's record.
struct ReceiveStruct {
  uint16_t Status_General;
  uint16_t Status_Comm;
  uint32_t Received_Data_Size;
};
static_assert(sizeof(ReceiveStruct) == 8);
static_assert(offsetof(ReceiveStruct, Status_Comm) == 2);
static_assert(offsetof(ReceiveStruct, Received_Data_Size) == 4);

// What a USB board puts in front of its result data; not interpreted.
struct ResultHeader {
  uint8_t bytes[20];
};
static_assert(sizeof(ResultHeader) == 20);

inline constexpr size_t kDriverInfoText = 50;

// One driver as the enumeration export describes it.
struct S_MeasDriverInfo {
  char DriverName[kDriverInfoText];
  char LinkType[kDriverInfoText];
  uint32_t ulDriverID;
};
static_assert(sizeof(S_MeasDriverInfo) == 104);
static_assert(offsetof(S_MeasDriverInfo, DriverName) == 0);
static_assert(offsetof(S_MeasDriverInfo, LinkType) == 50);
static_assert(offsetof(S_MeasDriverInfo, ulDriverID) == 100);

// One board of a board-ID list: its ID and the bit of its board type.
struct BoardIdRecord {
  int32_t BoardID;
  int32_t TypeMask;
};
static_assert(sizeof(BoardIdRecord) == 8 && offsetof(BoardIdRecord, TypeMask) == 4);

#pragma pack(pop)

inline constexpr uint32_t C_USB_MEASBOAD_HEADER_SIZE = 20;
inline constexpr uint8_t kBlockLast = 0xAA;
inline constexpr uint8_t kBlockMore = 0x55;
inline constexpr uint32_t kDefaultBlockSize = 1004;
// Block sizes above this (or negative) in an ini file read as kDefaultBlockSize.
inline constexpr uint32_t kMaxBlockSize = 65536;
// The largest command data a board takes. The drivers refuse a longer
// DataLength with their failed reply: the host's buffer cannot be measured,
// and a length near the top of u32 would read far past it.
inline constexpr uint32_t kMaxCommandDataBytes = 16u * 1024 * 1024;

// Status codes of the replies.
inline constexpr uint16_t kStatusSuccess = 0;
inline constexpr uint16_t kStatusMeasFailed = 106;
inline constexpr uint16_t kStatusDavUsbFailed = 108;
inline constexpr uint16_t kStatusDavSerialFailed = 109;
inline constexpr uint16_t kCommNextBlock = 3;
inline constexpr uint16_t kCommCableDisconnected = 101;
inline constexpr uint16_t kCommFailed = 30;
inline constexpr uint16_t kCommUnknownCommand = 156;

// True for the Status_General values that report a pulled cable.
inline bool IsCablePulledStatus(uint16_t status) {
  return status == 101 || (status >= 52 && status <= 55);
}

// The values of one driver section of the ini file.
struct DriverDescription {
  std::string ToolName;
  std::string DriverInterface;
  std::string DriverName;
  std::string FirmwareFile;
  std::string FilePath;
  std::string LinkType;
  std::string DriverType;
  std::string SysCmdFile;
  uint32_t MaxBlockSize = 0;
};

// The USB board types: mask bit, registry table id, name, product ids.
struct BoardType {
  int32_t mask;
  uint32_t id;
  const char* name;
  const char* products[2];
};
inline constexpr size_t kBoardTypes = 5;
inline constexpr BoardType BoardTypeTable[kBoardTypes] = {
    {1, 5, "KR", {"vid_103a&pid_f000", "vid_103a&pid_ff00"}},
    {2, 6, "LUN", {"vid_103a&pid_f001", "vid_103a&pid_ff01"}},
    {4, 7, "DAV", {"vid_103a&pid_f002", "vid_103a&pid_ff02"}},
    {8, 8, "ORMQ", {"vid_103a&pid_f007", "vid_103a&pid_ff07"}},
    {16, 9, "SIRA", {"vid_103a&pid_f008", "vid_103a&pid_ff08"}}};
inline constexpr int32_t kMaskLun = 2;
inline constexpr int32_t kMaskDav = 4;
inline constexpr int32_t kMaskAllTypes = 0xFFFF;
