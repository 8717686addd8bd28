// The library's parts on their own: the ini reader, the system-command
// lines, device paths, board-ID replies and the units table.
#include <climits>

#include "libs/boards/usb_meas_driver.h"
#include "libs/common/ini_file.h"
#include "libs/common/units_manager.h"
#include "tolvarn_fixture.h"

namespace tolvarn_test {
namespace {

class IniFile : public TolvarnHost {
 protected:
  // ok is optional; the object is returned even when Load fails, so callers can still count its
  // sections.
  CIniFile load_ini(const std::string& text, bool* ok = nullptr) {
    write_file(dir_ / "t.ini", text);
    CIniFile ini((dir_ / "t.ini").string());
    bool loaded = ini.Load();
    if (ok) *ok = loaded;
    return ini;
  }
  std::string value(const CIniFile& ini, const std::string& s, const std::string& e) {
    uint32_t sec = ini.FindSection(s);
    return ini.EntryText(sec, ini.FindEntry(sec, e), "<none>");
  }
};

TEST_F(IniFile, NamesValuesAndComments) {
  bool ok = false;
  CIniFile ini = load_ini(
      "; head\nkey0=v0\n[Sec]\na = b\nc=x;y\nv=x;y\n;d=e\nc=last\n[sec]\nf=g\n[broken\nh=i\n# "
      "tail\n"
      "no delimiter here\n[T]x]\nk=v\r\n",
      &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ini.SectionCount(), 4u);  // "", Sec, sec, T]x
  EXPECT_EQ(value(ini, "", "key0"), "v0");
  EXPECT_EQ(value(ini, "SEC", "a "), " b");
  EXPECT_EQ(value(ini, "sec", "a"), "<none>");
  // The later c=last wins, but FindEntry still reports index 1, the place of the first c (a is 0,
  // c is 1, v is 2).
  EXPECT_EQ(value(ini, "Sec", "c"), "last");
  EXPECT_EQ(value(ini, "Sec", "v"), "x;y");
  EXPECT_EQ(ini.FindEntry(1, "c"), 1u);
  EXPECT_EQ(value(ini, "Sec", "f"), "g");
  // "[broken" has no closing bracket, so it is not a header and h=i stays reachable through Sec;
  // lines without '=' are skipped.
  EXPECT_EQ(value(ini, "Sec", "h"), "i");
  EXPECT_EQ(value(ini, "T]x", "k"), "v");
  // Section lookup ignores case and returns the first match, index 1.
  EXPECT_EQ(ini.FindSection("sec"), 1u);
  EXPECT_EQ(ini.HeaderComments(), std::vector<std::string>{" head"});
  // Comment text is kept without its ';' or '#' marker, and comments after the header go to the
  // section they fall in.
  EXPECT_EQ(ini.SectionComments(1), (std::vector<std::string>{"d=e", " tail"}));
  EXPECT_EQ(ini.FindEntry(99, "a"), CIniFile::kNotFound);
  EXPECT_EQ(ini.EntryText(1, 99, "def"), "def");
}

TEST_F(IniFile, LoadResults) {
  const struct {
    std::string text;
    bool ok;
    uint32_t sections;
  } cases[] = {{"", false, 0},
               {"; only a comment\n", false, 0},
               {"x=1\n", true, 1},
               {"[A]\n\tb=1\n[B]\n", false, 1},
               {"[A]\n\xC3\xA9=1\n", false, 1},
               {"[A]\n" + std::string(5000, 'k') + "=v\n[B]\nz=1\n", true, 2}};
  for (const auto& c : cases) {
    // ok starts true so that a Load returning false is actually observed.
    bool ok = true;
    CIniFile ini = load_ini(c.text, &ok);
    // Empty or comment-only files fail; a tab-indented line or bytes above 0x7F in a key fail the
    // load but keep the sections read before them; a 5000-character key still loads.
    EXPECT_EQ(ok, c.ok) << c.text.substr(0, 20);
    EXPECT_EQ(ini.SectionCount(), c.sections) << c.text.substr(0, 20);
  }
  CIniFile missing((dir_ / "absent.ini").string());
  EXPECT_FALSE(missing.Load());
}

TEST(IniNumbers, SaturateInsteadOfOverflowing) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"42", 42},
               {"  -17x", -17},
               {"+8", 8},
               {"abc", 0},
               {"", 0},
               {"2147483647", INT_MAX},
               {"2147483648", INT_MAX},
               {"-2147483648", INT_MIN},
               {"-99999999999999", INT_MIN},
               {"99999999999999999999999", INT_MAX}};
  // Leading spaces and a sign are accepted, trailing characters are ignored, no digits give 0, and
  // out-of-range values clamp to INT_MAX or INT_MIN instead of wrapping.
  for (const auto& c : cases) EXPECT_EQ(SaturatedAtoi(c.text), c.value) << c.text;
}

TEST(SystemCommandLines, FixedPlacesOfTheSeparators) {
  const std::string s = "\xB3";
  const struct {
    std::string line;
    int result;
    uint32_t code, timeout;
  } cases[] = {{s + "ab" + s + "07" + s + "00100" + s + "rest", 1, 7, 5500},
               {s + "ab" + s + "12" + s + "00000" + s, 1, 0x12, 0},
               {s + "ab" + s + "Ff" + s + "99999" + s, 1, 0xFF, 99999u * 55},
               {"", 0, 0, 0},
               {"x" + s + "b" + s, 0, 0, 0},
               {s + "ab" + s + "07" + s + "0010" + s + "x", -1, 0, 0},
               {s + "a" + s + "07" + s + "00100" + s, -1, 0, 0},
               {s + "ab" + s + "07" + s + "00100", -1, 0, 0},
               {s + "ab" + s + "0g" + s + "00100" + s, -1, 0, 0},
               {s + "ab" + s + "07" + s + "0 100" + s, -1, 0, 0},
               {s + "a" + s + s + "07" + s + "00100" + s, -1, 0, 0}};
  // The separator stands at offsets 0, 3, 6 and 12: a two-character field, two hex digits for the
  // code (either case, so "Ff" is 0xFF), and five decimal digits for the timeout times 55, e.g.
  // 00100 gives 5500 and 99999 gives 5499945. An empty line or one without a leading separator
  // returns 0; any misplaced, short or non-digit field returns -1; text after the last separator
  // is allowed.
  for (const auto& c : cases) {
    SysCommand cmd{0, 0};
    EXPECT_EQ(ParseSysCommandLine(c.line, &cmd), c.result) << c.line;
    if (c.result == 1) {
      EXPECT_EQ(cmd.code, c.code);
      EXPECT_EQ(cmd.timeout, c.timeout);
    }
  }
}

TEST(DevicePaths, UnitNumbersAndTypes) {
  const struct {
    const char* path;
    bool ok;
    uint32_t unit;
    int32_t type;
  } cases[] = {{"\\\\?\\usb#vid_103a&pid_f001#1#{c}\\broskusb7", true, 7, 2},
               {"\\\\?\\usb#vid_103a&pid_ff08#1#{c}\\broskusb126", true, 126, 16},
               {"\\\\?\\usb#vid_103a&pid_f000#1#{c}\\broskusb127", false, 0, 1},
               {"\\\\?\\usb#vid_103a&pid_f002#1#{c}\\broskusb", false, 0, 4},
               {"broskusb-1", false, 0, 0},
               {"broskusb00000000000000000000000000005", true, 5, 0},
               {"broskusb4294967303", false, 0, 0},
               {"BROSKUSB3 VID_103A&PID_F001", false, 0, 0}};
  for (const auto& c : cases) {
    // 99 is a marker value; the unit is only compared when the parse succeeds.
    uint32_t unit = 99;
    EXPECT_EQ(USBUnitsManager::UnitFromDevicePath(c.path, &unit), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(unit, c.unit) << c.path;
    }
    // The unit is the decimal number ending the path: 126 is accepted and 127 refused, leading
    // zeros are fine, and 4294967303 (2^32 + 7) is refused instead of wrapping to 7. The uppercase
    // form with text after it is refused.
    EXPECT_EQ(USBUnitsManager::TypeFromDevicePath(c.path), c.type) << c.path;
  }
  EXPECT_FALSE(USBUnitsManager::UnitFromDevicePath(nullptr, nullptr));
}

TEST(BoardIdReplies, OnlySixDigitsInTwentySixBytes) {
  auto reply = [](const std::string& id, size_t size) {
    std::vector<uint8_t> r(size, 0);
    // The ID is written from offset 20, so six digits exactly fill a 26-byte reply; at size 25 the
    // last digit is cut off.
    for (size_t i = 0; i < id.size() && 20 + i < size; ++i) r[20 + i] = id[i];
    return r;
  };
  const struct {
    std::string id;
    size_t size;
    long expected;
  } cases[] = {{"123456", 26, 123456}, {"000042", 26, 42},    {"12345 ", 26, -1},
               {"-12345", 26, -1},     {"123456", 27, -1},    {"123456", 25, -1},
               {"abcdef", 26, -1},     {"999999", 26, 999999}};
  // Only a 26-byte reply whose six bytes are all digits parses; leading zeros are fine, while a
  // space, a sign, letters or any other size give -1.
  for (const auto& c : cases) {
    auto r = reply(c.id, c.size);
    EXPECT_EQ(USBUnitsManager::ParseBoardIdReply(r.data(), static_cast<uint32_t>(r.size())),
              c.expected)
        << c.id << " " << c.size;
  }
}

TEST_F(IniFile, AFullUnitsTableIsCountedAsIs) {
  for (uint32_t u = 0; u < 100; ++u) plug(u, 300000 + u, kKr);
  // A null list pointer still returns the count.
  EXPECT_EQ(USBUnitsManager::GetDevicesIDList(nullptr, 1), 100);
  host_usb_sim_reset();
  for (uint32_t u = 0; u < 100; ++u) plug(u, 300000 + u, kKr);
  for (uint32_t u = 100; u < 127; ++u) plug(u, 400000 + u);
  BoardIdRecord* list = nullptr;
  // 27 LUN units fit beside the 100 KR entries; nothing else is counted.
  EXPECT_EQ(USBUnitsManager::GetDevicesIDList(&list, 2), 27);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[26].BoardID, 400126);
  USBUnitsManager::FreeDevicesIDList(list);
  host_usb_sim_reset();
  for (uint32_t u = 0; u < 100; ++u) plug(u, 300000 + u, kKr);
  for (uint32_t u = 100; u < 127; ++u) plug(u, 500000 + u);
  plug(127, 600000);  // beyond the units the interface listing reads
  EXPECT_EQ(USBUnitsManager::GetDevicesIDList(&list, 2), 27);
  USBUnitsManager::FreeDevicesIDList(list);
  // After KillUSBUnitsManager, a board found before is no longer found.
  EXPECT_EQ(USBUnitsManager::KillUSBUnitsManager(), 1);
  EXPECT_EQ(USBUnitsManager::FindUnit(500100, 2), -1);
}

}  // namespace
}  // namespace tolvarn_test
