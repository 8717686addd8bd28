// The DAV-board library through its exports: the exports themselves, the
// driver list built from Pellarn.ini, the serial driver's conversation with
// the RS device on the virtual clock, and the USB DAV driver.
#include <atomic>
#include <set>
#include <thread>

#include "host/debug_sink.h"
#include "pellarn_fixture.h"

namespace tolvarn_test {
namespace {

using Pellarn = PellarnHost;

TEST_F(Pellarn, ExactlyTheSevenExports) {
  const std::set<std::string> seven{"_LoadDAVDrivers", "_EnumDAVDrivers",  "_InitialiseDAVBoard",
                                    "_ResetDAVBoard",  "_SendDAVBoardCmd", "_GetDAVBoardResult",
                                    "_CleanupDAV"};
  // The set of defined exports must equal these seven names exactly, so an extra exported symbol
  // fails as well.
  EXPECT_EQ(library_host::defined_exports(PELLARN_LIBRARY), seven);
  load_pellarn();
  for (const auto& name : seven) EXPECT_NE(dlsym(pellarn_, name.c_str()), nullptr) << name;
}

TEST_F(Pellarn, SectionsGiveTheirDrivers) {
  dav_ini(
      "[DAVBOARD]\nNB_Drivers=7\n1=A\n2=B\n3=C\n4=D\n5=E\n6=F\n7=missing\n"
      "[A]\nDriverName=rs one\nLinkType=RS232\n[B]\nDriverName=rs two\nLinkType=RS485\n"
      "[C]\nLinkType=rs232\n[D]\nLinkType=ISA\n[E]\nLinkType=Radio\n[F]\nDriverName=x\n");
  // Only A (RS232) and B (RS485) become drivers; C with lowercase "rs232", D, E, F without
  // LinkType, and the missing seventh section give none. IDs are numbered from 2000001 in the
  // order the drivers are kept.
  load_pellarn();
  EXPECT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(dav_enum(&drivers, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(drivers[0].ulDriverID, 2000001u);
  EXPECT_EQ(std::string(drivers[0].DriverName), "rs one");
  EXPECT_EQ(std::string(drivers[0].LinkType), "RS232");
  EXPECT_EQ(drivers[1].ulDriverID, 2000002u);
  EXPECT_EQ(std::string(drivers[1].LinkType), "RS485");
  // Too small a buffer: false, the count written.
  count = 0;
  // Room for one entry with two drivers returns false but still writes the needed count.
  EXPECT_FALSE(dav<bool(void*, uint32_t, unsigned long*)>("_EnumDAVDrivers")(
      drivers.data(), sizeof(S_MeasDriverInfo), &count));
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(dav<bool(void*, uint32_t, unsigned long*)>("_EnumDAVDrivers")(nullptr, 0, &count));
  // Nobody has the ID: false, the reply untouched; -1 is every driver.
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{7, 7, 7};
  // The reply's 7s are left as they were, which shows nothing was written for an unknown ID.
  EXPECT_FALSE(dav_send(12345, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, 7);
  EXPECT_FALSE(dav_init(12345));
  // -2 matches no driver, while -1 addresses them all.
  EXPECT_FALSE(dav_reset(-2));
  EXPECT_TRUE(dav_init(-1));  // every Init fails: the device opens no port
  EXPECT_TRUE(dav_reset(-1));
  // The open-port input of each: mode 1 and 2, COM1 by default.
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& r : rs_requests()) {
    if (r.code == kRsOpenPort) inputs.push_back(r.input);
  }
  EXPECT_TRUE(inputs.empty());  // "rs one" is no device path
  // A second load deletes the serial drivers (a boot start each) and keeps
  // their IDs.
  EXPECT_TRUE(dav_load());
  ASSERT_TRUE(dav_enum(&drivers, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(drivers[0].ulDriverID, 2000001u);
  EXPECT_EQ(drivers[1].ulDriverID, 2000002u);
  EXPECT_TRUE(dav_cleanup());
}

// The count is reset from 9 to 0, so a missing ini means an empty list rather than a failed load.
TEST_F(Pellarn, AMissingIniOrSectionLeavesTheListEmpty) {
  load_pellarn();
  EXPECT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 9;
  EXPECT_TRUE(dav_enum(&drivers, &count));
  EXPECT_EQ(count, 0u);
  dav_ini("[OTHER]\nx=1\n");
  EXPECT_TRUE(dav_load());
  // A negative NB_Drivers loads nothing, even though the listed section is valid.
  dav_ini("[DAVBOARD]\nNB_Drivers=-5\n1=A\n[A]\nLinkType=RS232\n");
  EXPECT_TRUE(dav_load());
  EXPECT_TRUE(dav_enum(&drivers, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(Pellarn, SerialInitOnTheVirtualClock) {
  dav_ini(serial_ini("RS485", "COM3"));
  load_pellarn();
  ASSERT_TRUE(dav_load());
  EXPECT_TRUE(rs_requests().empty());  // loading opens no port
  host_debug_sink_clear();
  const uint32_t start = clock_.ticks();
  ASSERT_TRUE(dav_init(2000001));
  // Init runs on the virtual clock, so the waits between requests move its tick counter instead of
  // taking real time.
  EXPECT_GE(clock_.ticks() - start, 9500u);
  auto r = rs_requests();
  ASSERT_EQ(r.size(), 5u);
  const uint32_t codes[] = {kRsOpenPort, kRsSendCommand, kRsSendCmd, kRsSendCmd, kRsSendCmd};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r[i].code, codes[i]) << i;
  // COM3, 38400, RS485: four bytes and no terminator.
  EXPECT_EQ(r[0].input, (std::vector<uint8_t>{'C', 'O', 'M', '3', 0x00, 0x96, 0, 0, 2}));
  // Commands 13 (prefix 1), 7 and 18 with their time-outs and waits.
  const struct {
    uint8_t prefix, command;
    uint32_t timeout, tick;
  } sent[] = {{1, 13, 1000, 1000}, {0, 7, 2000, 2000}, {0, 18, 5000, 8500}};
  // Each 12-byte request carries the prefix in byte 0, the command in byte 1, 0xAA in byte 2 and
  // the timeout in bytes 4 to 7. Command 18 is sent 8500 ticks after the start and 6500 after
  // command 7.
  for (size_t i = 0; i < 3; ++i) {
    const auto& in = r[2 + i].input;
    ASSERT_EQ(in.size(), 12u);
    EXPECT_EQ(in[0], sent[i].prefix);
    EXPECT_EQ(in[1], sent[i].command);
    EXPECT_EQ(in[2], 0xAA);
    uint32_t timeout;
    memcpy(&timeout, in.data() + 4, 4);
    EXPECT_EQ(timeout, sent[i].timeout);
    EXPECT_EQ(r[2 + i].tick - start, sent[i].tick);
    EXPECT_EQ(r[2 + i].out_size, 8u);
  }
  EXPECT_NE(host_debug_sink_text().find("Pellarn : BOOT START OK !!!!!\n"), std::string::npos);
  // A command with data in one request, its result read back.
  std::vector<uint8_t> data(3000, 0x5A);
  SendStruct cmd{2, 0x40, 0x11, 0, 700, 3000};
  ReceiveStruct reply{};
  EXPECT_TRUE(dav_send(2000001, &cmd, &reply, data.data()));
  EXPECT_EQ(reply.Status_Comm, 255);
  EXPECT_EQ(reply.Received_Data_Size, 3000u);
  // The 3000 data bytes follow the same 12-byte header in one request (12 + 3000 = 3012), and byte
  // 2 now carries the command's 0x11 in place of 0xAA.
  EXPECT_EQ(rs_requests().back().input.size(), 3012u);
  EXPECT_EQ(rs_requests().back().input[2], 0x11);
  std::vector<uint8_t> back(3000);
  EXPECT_TRUE(dav_result(2000001, 3000, back.data()));
  EXPECT_EQ(back, data);
  // Destruction at unload: the boot start, the result request, the port
  // closed; at least three and a half seconds.
  host_debug_sink_clear();
  const uint32_t before = clock_.ticks();
  unload_pellarn();
  EXPECT_GE(clock_.ticks() - before, 3500u);
  r = rs_requests();
  ASSERT_GE(r.size(), 3u);
  // The result request is the second to last request and the port close is the last, leaving no
  // open handles.
  EXPECT_EQ(r[r.size() - 2].code, kRsGetResultPlain);
  EXPECT_EQ(r.back().code, kRsClosePort);
  EXPECT_EQ(host_rs_sim_open_handles(), 0u);
  EXPECT_NE(host_debug_sink_text().find("CLOSEHANDLE OK\n"), std::string::npos);
}

TEST_F(Pellarn, PortNamesAndBoardAnswers) {
  const struct {
    std::string port;
    std::vector<uint8_t> name;  // empty: refused
  } ports[] = {{"", {'C', 'O', 'M', '1'}},
               {"COM3", {'C', 'O', 'M', '3'}},
               {"COM", {'C', 'O', 'M', 0}},
               {"COM12", {}}};
  // Each iteration resets the simulated device and unloads the library, so every port name starts
  // from a fresh driver.
  for (const auto& p : ports) {
    SCOPED_TRACE(p.port);
    host_rs_sim_reset();
    host_rs_sim_add_device(kRsPath);
    dav_ini(serial_ini("RS232", p.port));
    load_pellarn();
    ASSERT_TRUE(dav_load());
    // A name longer than four characters, such as COM12, is refused before any request; later
    // sends then fail with 109 and 30 and no data.
    EXPECT_EQ(dav_init(2000001), !p.name.empty());
    auto r = rs_requests();
    if (p.name.empty()) {
      EXPECT_TRUE(r.empty());
      SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
      ReceiveStruct reply{};
      EXPECT_FALSE(dav_send(2000001, &cmd, &reply, nullptr));
      EXPECT_EQ(reply.Status_General, 109);
      EXPECT_EQ(reply.Status_Comm, 30);
      EXPECT_EQ(reply.Received_Data_Size, 0u);
    } else {
      ASSERT_FALSE(r.empty());
      EXPECT_EQ(std::vector<uint8_t>(r[0].input.begin(), r[0].input.begin() + 4), p.name);
      // Byte 8 is the link mode, 1 for RS232.
      EXPECT_EQ(r[0].input[8], 1);
    }
    unload_pellarn();
  }
  // An empty name gives four zero bytes.
  host_rs_sim_reset();
  host_rs_sim_add_device(kRsPath);
  // serial_ini omits PortCOM for an empty port, which gives COM1. The added empty PortCOM= instead
  // gives four zero bytes.
  dav_ini(serial_ini("RS232", "") + "PortCOM=\n");
  load_pellarn();
  ASSERT_TRUE(dav_load());
  EXPECT_TRUE(dav_init(2000001));
  const auto first = rs_requests().at(0).input;
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), std::vector<uint8_t>(4, 0));
  // Command 18 answered with Status_Comm 7, or Status_General 4, fails Init.
  for (auto [general, comm] : {std::pair<uint16_t, uint16_t>{0, 7}, {4, 255}}) {
    // The first two scripted replies succeed, so only the third, given to command 18, carries the
    // failing status.
    host_rs_sim_script_reply(kRsPath, 0, 255, 0, {});
    host_rs_sim_script_reply(kRsPath, 0, 255, 0, {});
    host_rs_sim_script_reply(kRsPath, general, comm, 0, {});
    EXPECT_FALSE(dav_init(2000001)) << general << " " << comm;
  }
  // A reply under 8 bytes and a result larger than asked are failures.
  host_rs_sim_script_reply(kRsPath, 0, 255, 0, {}, 6);
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{};
  EXPECT_FALSE(dav_send(2000001, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, 109);
  // Data missing where a length needs it sends nothing.
  const size_t before = rs_requests().size();
  // With null data, a DataLength of 0xFFFFFFFF is refused before any request; the request count
  // stays as it was.
  cmd.DataLength = 0xFFFFFFFF;
  EXPECT_FALSE(dav_send(2000001, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, 109);
  EXPECT_EQ(rs_requests().size(), before);
  // A failed close of the port still closes the handle on the next Init.
  host_rs_sim_script_failure(kRsPath, kRsClosePort);
  host_debug_sink_clear();
  EXPECT_TRUE(dav_init(2000001));
  EXPECT_NE(host_debug_sink_text().find("IOCTL_RSDEVICE_CLOSEPORT KO\n"), std::string::npos);
  // The old handle is closed even though the close-port request failed, so only the newly opened
  // one remains.
  EXPECT_EQ(host_rs_sim_open_handles(), 1u);
  host_rs_sim_script_failure(kRsPath, kRsClosePort);
  // A second failed close, this time at unload, still leaves zero handles.
  unload_pellarn();
  EXPECT_EQ(host_rs_sim_open_handles(), 0u);
}

TEST_F(Pellarn, ResetAndSendOnAPortNeverOpened) {
  dav_ini(serial_ini("RS232", "COM2"));
  load_pellarn();
  ASSERT_TRUE(dav_load());
  host_debug_sink_clear();
  // Reset reports success even though the boot start fails on a port never opened.
  EXPECT_TRUE(dav_reset(2000001));
  EXPECT_NE(host_debug_sink_text().find("Pellarn : BOOT START KO !!!!!\n"), std::string::npos);
  uint8_t buffer[1];
  // A zero-length result read on that port fails without sending any request.
  EXPECT_FALSE(dav_result(2000001, 0, buffer));
  EXPECT_TRUE(rs_requests().empty());
}

// USB DAV units.
std::string usb_dav_ini(const std::string& extra = "") {
  return "[DAVBOARD]\nNB_Drivers=1\n1=U\n[U]\nDriverName=dav usb\nLinkType=USB\n"
         "USBReconnectionTimeout=300\n" +
         extra;
}

// Board-ID queries are dropped so that only command traffic is counted.
std::vector<HostUsbCommand> dav_commands() {
  std::vector<HostUsbCommand> out;
  for (const auto& c : host_usb_sim_commands(kDav)) {
    if (c.command != kBoardIdCommand) out.push_back(c);
  }
  return out;
}

TEST_F(Pellarn, UsbUnitsComeAndGoWithEnumeration) {
  dav_ini(usb_dav_ini());
  load_pellarn();
  ASSERT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(dav_enum(&drivers, &count));
  EXPECT_EQ(count, 0u);
  // DAV units show up at the next enumeration, with the unit's board ID as the driver ID; the LUN
  // unit on unit 5 is not listed.
  plug(4, 345678, kDav);
  plug(5, 111111, kLun);  // another type: not a DAV board
  ASSERT_TRUE(dav_enum(&drivers, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(drivers[0].ulDriverID, 345678u);
  EXPECT_EQ(std::string(drivers[0].LinkType), "USB");
  SendStruct cmd{0, 0x21, kBlockLast, 0, 100, 4};
  ReceiveStruct reply{};
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(dav_send(345678, &cmd, &reply, data));
  EXPECT_EQ(reply.Received_Data_Size, 4u);
  uint8_t back[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(dav_result(345678, 6, back));
  // Asking 6 bytes after 4 were received copies the 4 and sets the other two to zero, overwriting
  // the 9s.
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(dav_commands().size(), 1u);
}

TEST_F(Pellarn, APulledCableMidCommandGives108) {
  plug(4, 345678, kDav);
  dav_ini(usb_dav_ini("MaxBlockSize=100\n"));
  load_pellarn();
  ASSERT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(dav_enum(&drivers, &count));
  // The two scripted replies are for unit 4, so the command fails at its second block.
  host_usb_sim_script_reply(4, 0, 3, -1, nullptr);
  host_usb_sim_script_reply(4, 0, 101, -1, nullptr);
  std::vector<uint8_t> data(250, 7);
  SendStruct cmd{0, 0x22, kBlockLast, 0, 100, 250};
  ReceiveStruct reply{};
  // MaxBlockSize=100 splits 250 bytes into 100, 100 and 50; only two blocks of 0x22 reach the unit
  // before the failure gives 108 and 30.
  EXPECT_FALSE(dav_send(345678, &cmd, &reply, data.data()));
  EXPECT_EQ(reply.Status_General, 108);
  EXPECT_EQ(reply.Status_Comm, 30);
  EXPECT_EQ(reply.Received_Data_Size, 0u);
  auto blocks = host_usb_sim_blocks(kDav);
  size_t sent = 0;
  for (const auto& b : blocks) sent += b.command == 0x22;
  EXPECT_EQ(sent, 2u);
}

TEST_F(Pellarn, AHugeLengthOverASmallBufferIsRefused) {
  plug(4, 345678, kDav);
  dav_ini(usb_dav_ini());
  load_pellarn();
  ASSERT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(dav_enum(&drivers, &count));
  const std::vector<uint8_t> data(64, 5);
  SendStruct cmd{0, 0x23, kBlockLast, 0, 100, 0xFFFFFFF0u};
  ReceiveStruct reply{};
  // A DataLength of 0xFFFFFFF0 over a 64-byte buffer fails with 108 and 30, and no block of 0x23
  // is ever sent.
  EXPECT_FALSE(dav_send(345678, &cmd, &reply, data.data()));
  EXPECT_EQ(reply.Status_General, 108);
  EXPECT_EQ(reply.Status_Comm, 30);
  EXPECT_EQ(reply.Received_Data_Size, 0u);
  for (const auto& b : host_usb_sim_blocks(kDav)) EXPECT_NE(b.command, 0x23);
}

TEST_F(Pellarn, UsbResetUsesTheListOfTheLastInit) {
  plug(4, 345678, kDav);
  const std::string sep = "\xB3";
  // Two lines: code 7 with 00100 (timeout 100 * 55 = 5500) and code 0x12 with 00002 (2 * 55 =
  // 110).
  write_file(dir_ / "sys.txt", sep + "ab" + sep + "07" + sep + "00100" + sep + "\n" + sep + "cd" +
                                   sep + "12" + sep + "00002" + sep + "\n");
  dav_ini(usb_dav_ini("FilePath=" + dir_.string() + "/\nSysCmdFile=sys.txt\n"));
  load_pellarn();
  ASSERT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(dav_enum(&drivers, &count));
  // Before the first Init: false, nothing sent.
  EXPECT_FALSE(dav_reset(345678));
  EXPECT_TRUE(dav_commands().empty());
  EXPECT_TRUE(dav_init(345678));
  // Editing the file between Init and Reset changes nothing.
  write_file(dir_ / "sys.txt", sep + "ab" + sep + "07" + sep + "00999" + sep + "\n");
  EXPECT_TRUE(dav_reset(345678));
  auto c = dav_commands();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].command, 7);
  EXPECT_EQ(c[1].command, 0x12);
  EXPECT_EQ(c[2].command, 7);
  // The last command keeps 5500 from the file as read at Init, not 999 * 55 = 54945 from the
  // edited file.
  EXPECT_EQ(c[2].timeout, 5500u);
}

TEST_F(Pellarn, MixedLibrariesInOneProcessNeverOverlap) {
  plug(3, 123456, kLun);
  plug(4, 345678, kDav);
  ini(usb_ini());
  dav_ini(usb_dav_ini());
  load();
  load_pellarn();
  ASSERT_TRUE(load_drivers());
  ASSERT_TRUE(dav_load());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(enum_drivers(&drivers, &count));
  ASSERT_TRUE(dav_enum(&drivers, &count));
  constexpr int kCommands = 40;
  std::atomic<int> good{0};
  // Each thread sends 40 echo commands to one board and counts only those whose result matches the
  // data sent.
  auto run = [&](bool davBoard) {
    for (int i = 0; i < kCommands; ++i) {
      std::vector<uint8_t> data(64, static_cast<uint8_t>(i));
      SendStruct cmd{0, 0x21, kBlockLast, 0, 1000, 64};
      ReceiveStruct reply{};
      std::vector<uint8_t> back(64);
      bool ok =
          davBoard
              ? dav_send(345678, &cmd, &reply, data.data()) && dav_result(345678, 64, back.data())
              : send(123456, &cmd, &reply, data.data()) && result(123456, 64, back.data());
      if (ok && back == data) ++good;
    }
  };
  std::vector<std::thread> threads;
  // Two threads per library run at once, so each board gets two concurrent callers.
  for (bool davBoard : {false, true, false, true}) threads.emplace_back(run, davBoard);
  for (auto& t : threads) t.join();
  // 4 threads times 40 commands is 160; each one must succeed and echo its data.
  EXPECT_EQ(good.load(), 4 * kCommands);
  // Zero overlaps per board type means no two commands to the same type were in flight at once.
  EXPECT_EQ(host_usb_sim_overlaps(kLun), 0u);
  EXPECT_EQ(host_usb_sim_overlaps(kDav), 0u);
}

}  // namespace
}  // namespace tolvarn_test
