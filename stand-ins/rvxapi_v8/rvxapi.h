// The interface of the outside after-sales server library (namespace RVX):
// every call answers a long, 2 meaning success; results come back through
// reference arguments; request objects are made with new and deleted through
// their virtual destructor.
#pragma once
#include <initializer_list>
#include <string>

#define RVX_API __attribute__((visibility("default")))

namespace RVX {

RVX_API long setRvxapiHome(const std::string& home);
RVX_API long setRvxapiData(const std::string& data);
// 2 when the library started.
RVX_API long init();
RVX_API long setProxy(const std::string& host, const std::string& port, const std::string& user,
                      const std::string& password);

// A request to the server for one service ("M10Action.do", "L10", ...).
class RVX_API Operation {
 public:
  explicit Operation(const std::string& service);
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  // 11 switches to the server's test mode; 2 when done.
  long setTest(long mode);
  // 2 when the request ran.
  virtual long execute();
  // The server's code ("000000": no error) and level ("I", "W" or "E").
  virtual long getErrorCode(std::string& code, std::string& level);
  std::string getOperationId();

 protected:
  long answer(const char* call, std::initializer_list<std::string> args);
  std::string service_;
};

class RVX_API Reparation : public Operation {
 public:
  using Operation::Operation;
  long getErrorComment(std::string& text);
  long acknowledge(const std::string& code, const std::string& level, const std::string& comment);
  long photo(const std::string& s1, const std::string& s2, const std::string& s3,
             const std::string& s4, const std::string& s5, const std::string& s6,
             const std::string& s7);
};

class RVX_API ConnectedReparation : public Reparation {
 public:
  explicit ConnectedReparation(const std::string& service);
  long setVehicle(const std::string& vin);
  // primary: 11 for the primary ECU, else 12.
  long addEcu(long primary, const std::string& iea, const std::string& hard,
              const std::string& soft, const std::string& fsave);
  long setUri(const std::string& directory, const std::string& file);
  long getPrimaryEcu(std::string& iea, std::string& hard, std::string& soft, std::string& fsave);
  unsigned long getEcusNumber();
  // index from 1.
  long getEcu(long& primary, std::string& iea, std::string& hard, std::string& soft,
              std::string& fsave, unsigned long index);
  // raw: per parameter a 3-character mnemonic, the value up to a blank, one
  // separator.
  long getTelecoding(std::string& raw, std::string& dote_ref, std::string& dote_ver, long& count);
  long setPrimaryEcu(const std::string& first, const std::string& second);
  long setPrimaryEcuFiat(const std::string& s1, const std::string& s2, const std::string& s3,
                         const std::string& s4, const std::string& s5, const std::string& s6,
                         const std::string& s7);
  // kind: 150 to 154.
  long addUri(const std::string& first, const std::string& second, long kind);
  long getFilesNumber(long kind);
  long getFileValidKey(long kind, std::string& key);
};

class RVX_API LocalReparation : public Reparation {
 public:
  explicit LocalReparation(const std::string& service);
  long setVehicle(const std::string& vin);
  long setEcu(const std::string& iea, const std::string& hard, const std::string& soft,
              const std::string& fsave);
  long setInitialEcu(const std::string& soft, const std::string& fsave);
  long setInitialEcuFiat(const std::string& s1, const std::string& s2, const std::string& s3,
                         const std::string& s4, const std::string& s5, const std::string& s6,
                         const std::string& s7);
  long setFinalEcu(const std::string& soft, const std::string& fsave);
  long setFinalEcu(const std::string& soft);
  long setFinalEcuFiat(const std::string& first, const std::string& second);
  long setTelecoding(const std::string& text, unsigned long count);
  long setTelecoding(const std::string& text);
  long setDownloadFiat(const std::string& first, const std::string& second);
};

class RVX_API LocalRtX : public Operation {
 public:
  LocalRtX();
  long setVehicle(const std::string& vin);
  long setEcu(const std::string& iea, const std::string& hard, const std::string& soft,
              const std::string& soft_type, const std::string& calibration);
  long setEmf(const std::string& hard, const std::string& soft);
  long addService(const std::string& number, const std::string& value);
  long setReferenceTable(const std::string& table);
};

class RVX_API Basket : public Operation {
 public:
  Basket();
  // 1: overflow.
  long isOverFlow();
  long getNumberOfTraces(const std::string& folder);
};

class RVX_API LocalPostEquipment : public Operation {
 public:
  LocalPostEquipment();
  long setVehicle(const std::string& vin);
  long addLcdv(const std::string& lcdv);
};

}  // namespace RVX
