// The abstract board driver behind every kind of board, and the base of the
// measurement drivers.
#pragma once
#include <cstdint>

#include "libs/common/records.h"

class CDriver {
 public:
  explicit CDriver(const DriverDescription& description) : m_description(description) {}
  virtual ~CDriver() = default;
  CDriver(const CDriver&) = delete;
  CDriver& operator=(const CDriver&) = delete;

  // Initialises or resets the board; true on success.
  virtual bool Init() = 0;
  virtual bool Reset() = 0;
  // Sends a command (data may be null when command->DataLength is 0) and
  // writes its status into reply; true when Status_General is 0.
  virtual bool SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) = 0;
  // Copies length bytes of the calling thread's last result into buffer.
  virtual bool GetRes(uint32_t length, void* buffer) = 0;
  virtual bool Init_Device() = 0;
  virtual bool Reset_Device() = 0;

  const DriverDescription& Description() const { return m_description; }
  uint32_t BoardId() const { return m_boardId; }

 protected:
  DriverDescription m_description;
  uint32_t m_boardId = 0;
};

// The base of the measurement drivers; adds nothing.
class CMeasDriver : public CDriver {
 public:
  using CDriver::CDriver;
};

// The base of the DAV board drivers; adds nothing.
class CDAVDriver : public CDriver {
 public:
  using CDriver::CDriver;
};
