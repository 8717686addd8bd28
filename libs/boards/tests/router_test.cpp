// The driver list as the host sees it: the exports, the ini sections of
// every link type, enumeration of the units plugged in, the GZR branch up to
// board detection, and the units table's scans.
#include <set>

#include "tolvarn_fixture.h"

namespace tolvarn_test {
namespace {

using TolvarnRouter = TolvarnHost;

TEST(TolvarnExports, ExactlyTheSevenExports) {
  EXPECT_EQ(library_host::defined_exports(TOLVARN_LIBRARY),
            (std::set<std::string>{"LoadMeasDrivers", "EnumMeasDrivers", "InitialiseMeasBoard",
                                   "ResetMeasBoard", "SendMeasBoardCmd", "GetMeasBoardResult",
                                   "CleanupMeas"}));
}

std::string name_of(const S_MeasDriverInfo& d) { return std::string(d.DriverName); }

TEST_F(TolvarnRouter, TwoUnitsGiveTwoDrivers) {
  plug(3, 111111);
  plug(7, 222222);
  plug(9, 333333, kKr);  // another board type: not a measurement board
  auto drivers = start();
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[0].ulDriverID, 111111u);
  EXPECT_EQ(drivers[1].ulDriverID, 222222u);
  for (const auto& d : drivers) {
    EXPECT_EQ(name_of(d), "Lun driver");
    EXPECT_STREQ(d.LinkType, "USB");
  }
  // Enumeration follows the units plugged in at that moment.
  host_usb_sim_set_present(3, false);
  std::vector<S_MeasDriverInfo> now;
  unsigned long count = 0;
  ASSERT_TRUE(enum_drivers(&now, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(now[0].ulDriverID, 222222u);
  // A buffer too small fails but still tells the number.
  EXPECT_FALSE(enum_drivers(&now, &count, 0));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(exp<bool(void*, uint32_t, unsigned long*)>("EnumMeasDrivers")(nullptr, 0, &count));
  EXPECT_TRUE(cleanup());
}

TEST_F(TolvarnRouter, SectionsOfEveryLinkType) {
  plug(3, 111111);
  const struct {
    std::string ini;
    bool loads;
    std::vector<std::string> names;  // drivers enumerated, by DriverName
  } cases[] = {
      // Two USB sections: the second replaces the drivers of the first.
      {"[MEASBOARD]\nNB_Drivers=2\n1=A\n2=B\n[A]\nDriverName=first\nLinkType=USB\n"
       "[B]\nDriverName=second\nLinkType=USB\n",
       true,
       {"second"}},
      // Only a GZR section (no GZR on Windows Seven): LUN units still come
      // with the description of load and a time-out of 5000 ms.
      {"[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nDriverName=gzr\nLinkType=USB_GZR\n", true, {""}},
      {"[MEASBOARD]\nNB_Drivers=2\n1=S\n2=R\n[S]\nLinkType=Serial\n[R]\nLinkType=Radio\n",
       true,
       {}},
      {"[MEASBOARD]\nNB_Drivers=1\n1=U\n[U]\nLinkType=usb\n", true, {}},
      {"[MEASBOARD]\nNB_Drivers=0\n1=U\n[U]\nLinkType=USB\n", true, {}},
      {"[MEASBOARD]\nNB_Drivers=-3\n1=U\n[U]\nLinkType=USB\n", true, {}},
      {"[MEASBOARD]\nNB_Drivers=99999999999\n1=U\n[U]\nLinkType=USB\n", true, {""}},
      {"[MEASBOARD]\nNB_Drivers=2\n1=missing\n2=U\n[U]\nLinkType=USB\n", true, {""}},
      {"[OTHER]\nx=1\n", true, {}},
      {"", true, {}},
      {"\tbad first line\n", true, {}},
  };
  for (const auto& c : cases) {
    ini(c.ini);
    load();
    EXPECT_EQ(load_drivers(), c.loads) << c.ini;
    std::vector<S_MeasDriverInfo> drivers;
    unsigned long count = 0;
    ASSERT_TRUE(enum_drivers(&drivers, &count));
    std::vector<std::string> names;
    for (const auto& d : drivers) names.push_back(name_of(d));
    EXPECT_EQ(names, c.names) << c.ini;
    unload();
  }
}

TEST_F(TolvarnRouter, AGzrOnlySectionKeepsTheUsbDescriptionOfLoad) {
  plug(3, 111111);
  ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nDriverName=gzr\nLinkType=USB_GZR\n");
  load();
  ASSERT_TRUE(load_drivers());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(enum_drivers(&drivers, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(drivers[0].DriverName, "");
  EXPECT_STREQ(drivers[0].LinkType, "USB");
  // The reconnection time-out of load: 5000 ms.
  host_usb_sim_set_present(3, false);
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{};
  uint32_t before = clock_.ticks();
  EXPECT_FALSE(send(drivers[0].ulDriverID, &cmd, &reply, nullptr));
  EXPECT_GE(clock_.ticks() - before, 5000u);
  EXPECT_LT(clock_.ticks() - before, 5400u);
}

TEST_F(TolvarnRouter, LongNamesAreCutTo49Characters) {
  plug(3, 111111);
  std::string longName(80, 'n');
  auto drivers = start("DriverName=" + longName + "\n");
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(name_of(drivers[0]), longName.substr(0, 49));
  EXPECT_EQ(drivers[0].DriverName[49], '\0');
}

TEST_F(TolvarnRouter, GzrSectionsOnWindowsXp) {
  plug(3, 111111);
  windows(5, 1);
  host_usb_sim_add_device("USB\\VID_079B&PID_0004", "Board Tendrik GZR 2");
  // The USB section before the GZR one makes its driver; from the second
  // load on, the GZR section deletes it again.
  ini("[MEASBOARD]\nNB_Drivers=2\n1=U\n2=G\n[U]\nDriverName=usb\nLinkType=USB\n"
      "USBReconnectionTimeout=500\n"
      "[G]\nLinkType=USB_GZR\nBoardID=42\nGZR_XPBoardName=Tendrik GZR\n");
  load();
  EXPECT_TRUE(load_drivers());
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{};
  EXPECT_TRUE(send(111111, &cmd, &reply, nullptr));
  EXPECT_TRUE(load_drivers());
  EXPECT_FALSE(send(111111, &cmd, &reply, nullptr));
  unload();
  // While a GZR board is declared, new units get the board ID 0; the GZR
  // driver takes the default board ID.
  ini("[MEASBOARD]\nNB_Drivers=2\n1=G\n2=U\n[U]\nDriverName=usb\nLinkType=USB\n"
      "[G]\nLinkType=USB_GZR\n");
  load();
  EXPECT_TRUE(load_drivers());
  std::vector<S_MeasDriverInfo> drivers;
  unsigned long count = 0;
  ASSERT_TRUE(enum_drivers(&drivers, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(drivers[0].ulDriverID, 9999u);
  EXPECT_EQ(drivers[1].ulDriverID, 0u);
}

TEST_F(TolvarnRouter, GzrDetectionCases) {
  ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\nTRACE=1\n[TRACE]\ndebug=yes\n"
      "screenOutput=yes\n");
  const struct {
    uint32_t major, minor;
    const char* description;
    const char* expected;
  } cases[] = {{5, 1, "A Tendrik board", "GZR Board Detected"},
               {5, 1, "A tendrik board", "Failed GZR board Detection"},
               {6, 1, "A Tendrik board", "OS Windows Seven"},
               {6, 0, "A Tendrik board", "OS Windows Vista"},
               {10, 0, "A Tendrik board", "OS numner unknown"}};
  for (const auto& c : cases) {
    host_usb_sim_reset();
    host_debug_sink_clear();
    windows(c.major, c.minor);
    host_usb_sim_add_device("USB\\VID_079B&PID_0004", c.description);
    load();
    EXPECT_TRUE(load_drivers());
    std::string out = host_debug_sink_text();
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.major << "." << c.minor << out;
    if (c.major != 5) {
      EXPECT_EQ(out.find("try to connect"), std::string::npos);
    }
    unload();
  }
  // With MaxFailedDetection 0 the first detection runs and later ones
  // fail at once.
  host_usb_sim_reset();
  host_usb_sim_add_device("USB\\VID_079B&PID_0004", "A Tendrik board");
  windows(5, 1);
  ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\nMaxFailedDetection=0\n"
      "[TRACE]\ndebug=yes\nscreenOutput=yes\n");
  load();
  host_debug_sink_clear();
  EXPECT_TRUE(load_drivers());
  EXPECT_NE(host_debug_sink_text().find("GZR Board Detected"), std::string::npos);
  host_debug_sink_clear();
  EXPECT_TRUE(load_drivers());
  EXPECT_EQ(host_debug_sink_text().find("GZR Board Detected"), std::string::npos);
  EXPECT_NE(host_debug_sink_text().find("Nombre de tentatives"), std::string::npos);
  unload();
  // A withdrawn enumeration function fails the detection.
  host_usb_sim_reset();
  host_usb_sim_add_device("USB\\VID_079B&PID_0004", "A Tendrik board");
  host_usb_sim_withdraw("SetupDiGetDeviceRegistryPropertyA");
  windows(5, 1);
  host_debug_sink_clear();
  load();
  EXPECT_TRUE(load_drivers());
  EXPECT_NE(host_debug_sink_text().find("Failed GZR board Detection"), std::string::npos);
}

TEST_F(TolvarnRouter, ScansOfTheUnitsTable) {
  // Units without device interfaces are found through the registry tables
  // and opened by device name.
  HostUsbUnit unlisted = host_usb_sim_unit(5, kLun, 555555);
  unlisted.listed = false;
  host_usb_sim_add_unit(unlisted);
  ASSERT_EQ(host_usb_sim_publish_units_tables(), 0);
  auto drivers = start();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].ulDriverID, 555555u);
  SendStruct cmd{0, 1, kBlockLast, 0, 100, 0};
  ReceiveStruct reply{};
  EXPECT_TRUE(send(555555, &cmd, &reply, nullptr));
  unload();

  // A LUN unit 4 of board ID 1 whose device path or board-ID reply is given.
  const auto with_path = [](const char* path) {
    HostUsbUnit u = host_usb_sim_unit(4, kLun, 1);
    u.path = path;
    return u;
  };
  const auto with_id_reply = [](const char* reply) {
    HostUsbUnit u = host_usb_sim_unit(4, kLun, 1);
    u.id_reply = reply;
    return u;
  };
  const struct {
    HostUsbUnit unit;
    bool found;
  } cases[] = {
      {with_path("\\\\?\\usb#vid_103a&pid_f001#x\\broskusb"), false},  // no number
      {with_path("\\\\?\\usb#vid_103a&pid_f001#x\\broskusb99999999999999999999"), false},
      {with_path("\\\\?\\usb#vid_103a&pid_ff01#x\\broskusb4"), true},
      {with_path("\\\\?\\usb#VID_103A&PID_F001#x\\broskusb4"), false},
      {with_id_reply("12a456"), false},
      {with_id_reply("1234567"), false},
  };
  for (const auto& c : cases) {
    host_usb_sim_reset();
    host_registry_delete_key("System\\CurrentControlSet\\Control\\BroskUSBUnitsTable6");
    host_usb_sim_add_unit(c.unit);
    EXPECT_EQ(start().size(), c.found ? 1u : 0u) << c.unit.path << " " << c.unit.id_reply;
    unload();
  }
}

TEST_F(TolvarnRouter, StaleUnitsLeaveTheTable) {
  // More units come and go than the table holds: each enumeration gives
  // exactly the units present.
  ini(usb_ini());
  load();
  ASSERT_TRUE(load_drivers());
  for (uint32_t round = 0; round < 3; ++round) {
    host_usb_sim_reset();
    for (uint32_t u = 0; u < 60; ++u) plug((round % 2) * 60 + u, 100000 + round * 100 + u);
    std::vector<S_MeasDriverInfo> drivers;
    unsigned long count = 0;
    ASSERT_TRUE(enum_drivers(&drivers, &count, 128));
    ASSERT_EQ(count, 60u) << round;
    EXPECT_EQ(drivers[59].ulDriverID, 100000 + round * 100 + 59);
  }
}

}  // namespace
}  // namespace tolvarn_test
