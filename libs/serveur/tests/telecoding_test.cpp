// The telecoding services M34 and M35 against the server API stand-in: the
// request, the parameters handed out one at a time, the server codes each
// service accepts, and what is left after a failed request.
#include <random>

#include "serveur_host.h"

namespace serveur_test {
namespace {

// Identifier string passed to iExecuteRequete by execute(); the tests that check null arguments
// pass it directly.
constexpr const char* kVin = "VF1AAAAA123456789";

// Describes one service: the suffix that completes its export names, the server object whose
// answers are scripted, and the code its exports return when it is not open.
struct Service {
  const char* name;
  const char* server;
  // Every export of the service returns this code before open and after close. The MSD851 test
  // also uses the value 10 to tell M35 from M34.
  int not_open;
};
constexpr Service kM34{"M34", "M34Action.do", 9};
constexpr Service kM35{"M35", "M35Action.do", 10};

class ServeurTelecoding : public ServeurHost {
 protected:
  void SetUp() override {
    ServeurHost::SetUp();
    trace_to_file();
    load();
  }
  // Builds an export name from a prefix, the service name and a suffix; name("iGetNext", kM35,
  // "Param") gives "iGetNextM35Param".
  std::string name(const char* f, const Service& s, const char* after = "") {
    return std::string(f) + s.name + after;
  }
  int open(const Service& s) { return call0(name("iSetConnexion", s).c_str()); }
  int execute(const Service& s) {
    // The request uses the calc of a default Ecu; the addEcu line checked in the calls log holds
    // its fields.
    return telecoding(name("iExecuteRequete", s).c_str(), kVin, calc(Ecu{}));
  }
  // Scripts the server's getTelecoding answer: raw string, reference and "V1" as outputs, and
  // count as the call's numeric result.
  void answer(const Service& s, const char* raw, const char* ref, long count) {
    outputs(s.server, "getTelecoding", {raw, ref, "V1"});
    number(s.server, "getTelecoding", count);
  }
  // iGetInfo into a guarded record whose first 21 bytes are the host's.
  int info(const Service& s, Guarded* rec) {
    // The host's 21 bytes are filled with 'h' so a test can check that iGetInfo leaves them
    // untouched.
    std::memset(rec->data(), 'h', 21);
    return call1(name("iGet", s, "Info").c_str(), rec->data());
  }
  using Params = std::vector<std::pair<std::string, std::string>>;
  // Calls iGetNext…Param until "more" comes back 0 or a call returns nonzero, collecting the texts
  // at offsets 0 and 4 of each record. A failing call adds nothing, and *last_more gets the final
  // flag.
  Params drain(const Service& s, int* last_more) {
    Params out;
    int more = 1;
    while (more) {
      // A fresh guarded record each round, so the guard check covers every single call.
      Guarded p(sizeof(TelecodingParam));
      if (next_param(name("iGetNext", s, "Param").c_str(), p.data(), &more) != 0) break;
      EXPECT_TRUE(p.guard_intact());
      out.emplace_back(p.text(0), p.text(4));
    }
    *last_more = more;
    return out;
  }
};

TEST_F(ServeurTelecoding, RequestAndParametersForBothServices) {
  for (const Service& s : {kM34, kM35}) {
    ASSERT_EQ(open(s), 0);
    // Two parameters in the raw string, but the server reports a count of 3; the record must carry
    // the server's count, not the parsed one.
    answer(s, "ABC12 DEF345", "DOTE123456789", 3);
    EXPECT_EQ(execute(s), 0);
    Guarded rec(sizeof(M34Info));
    ASSERT_EQ(info(s, &rec), 0);
    EXPECT_TRUE(rec.guard_intact());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.bytes.data()), 21), std::string(21, 'h'));
    // The 13-character reference comes back cut to its first 10 characters at offset 21.
    EXPECT_EQ(rec.text(21), "DOTE123456");
    int32_t count = 0;
    // The count is a 32-bit integer at offset 32 of the record.
    std::memcpy(&count, rec.bytes.data() + 32, sizeof count);
    EXPECT_EQ(count, 3);
    int more = 1;
    // Each blank-separated token splits after its third character: "ABC12" gives mnemonic "ABC"
    // and value "12".
    Params expected = {{"ABC", "12"}, {"DEF", "345"}};
    EXPECT_EQ(drain(s, &more), expected) << s.name;
    EXPECT_EQ(more, 0);
    // Past the end: the not-opened code, "more" written 0 again.
    Guarded p(sizeof(TelecodingParam));
    // A value other than 0 or 1, so the check below proves the export wrote the flag.
    more = 5;
    EXPECT_EQ(next_param(name("iGetNext", s, "Param").c_str(), p.data(), &more), s.not_open);
    EXPECT_EQ(more, 0);
  }
  // Only M34's call sequence is searched in the server log.
  EXPECT_NE(calls().find("M34Action.do addEcu|11|3A|9650000002|9600000001|010203040506\n"
                         "M34Action.do execute\n"),
            std::string::npos);
  std::string t = trace();
  EXPECT_NE(t.find("Chaine brute M34: ABC12 DEF345\n"), std::string::npos);
  // The raw string is traced for M34 only. M35 leaves its own traces: the call header, the count
  // and the end-of-list line.
  EXPECT_EQ(t.find("Chaine brute M35"), std::string::npos);
  EXPECT_NE(t.find("SERVERDLL int iExecuteRequeteM35()\n"), std::string::npos);
  EXPECT_NE(t.find("\tNB_MNEMO : 3\n"), std::string::npos);
  EXPECT_NE(t.find("iGetNextM35Param end list param\n"), std::string::npos);
}

// The same MSD851 error code with an operation id makes M35's request succeed (0) and M34's fail
// (2).
TEST_F(ServeurTelecoding, Msd851IsNoErrorForM35Only) {
  for (const Service& s : {kM34, kM35}) {
    ASSERT_EQ(open(s), 0);
    outputs(s.server, "getErrorCode", {"MSD851", "W"});
    outputs(s.server, "getOperationId", {"OPERATION-0123456789"});
    answer(s, "ABC1", "R", 1);
    EXPECT_EQ(execute(s), s.not_open == 10 ? 0 : 2) << s.name;
  }
}

// After one good request, each scripted failure must make execute return 2 and leave no reference,
// no count and no parameters from the good request.
TEST_F(ServeurTelecoding, AFailedRequestHandsOutNothingOfThePreviousEcu) {
  for (const Service& s : {kM34, kM35}) {
    ASSERT_EQ(open(s), 0);
    answer(s, "ABC12 DEF345", "REF", 2);
    ASSERT_EQ(execute(s), 0);
    const struct {
      const char* call;
      long result;
    } failures[] = {{"execute", 5}, {"getTelecoding", 3}};
    for (const auto& f : failures) {
      script(s.server, f.call, f.result);
      EXPECT_EQ(execute(s), 2) << f.call;
      Guarded rec(sizeof(M34Info));
      ASSERT_EQ(info(s, &rec), 0);
      int32_t count = -7;
      std::memcpy(&count, rec.bytes.data() + 32, sizeof count);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(rec.text(21), "");
      int more = 1;
      // The first parameter call already fails, and it writes 0 into "more".
      EXPECT_TRUE(drain(s, &more).empty());
      EXPECT_EQ(more, 0);
    }
  }
}

// A server count of -1 is traced as its unsigned 32-bit form, 4294967295, but the record reports
// 0.
TEST_F(ServeurTelecoding, NegativeServerCountIsNone) {
  ASSERT_EQ(open(kM34), 0);
  answer(kM34, "ABC12 DEF345", "REF", -1);
  EXPECT_EQ(execute(kM34), 0);
  Guarded rec(sizeof(M34Info));
  ASSERT_EQ(info(kM34, &rec), 0);
  int32_t count = -7;
  std::memcpy(&count, rec.bytes.data() + 32, sizeof count);
  EXPECT_EQ(count, 0);
  EXPECT_NE(trace().find("\tNB_MNEMO : 4294967295\n"), std::string::npos);
}

// Checks the exports before open, with null arguments while open, and after close. A close without
// an open returns -2, and a second open returns -1.
TEST_F(ServeurTelecoding, EveryExportNeedsAnOpenServiceAndItsRecords) {
  // One 300-byte buffer serves every call in this test.
  Guarded rec(300);
  CalcInfo ecu = calc(Ecu{});
  for (const Service& s : {kM34, kM35}) {
    auto check_all = [&](const char* when) {
      EXPECT_EQ(execute(s), s.not_open) << when;
      EXPECT_EQ(call1(name("iGet", s, "Info").c_str(), rec.data()), s.not_open) << when;
      int more = 3;
      EXPECT_EQ(next_param(name("iGetNext", s, "Param").c_str(), rec.data(), &more), s.not_open);
      // Unlike the past-the-end case, the not-opened path leaves "more" as it was.
      EXPECT_EQ(more, 3) << when;
      EXPECT_EQ(call1(name("iAcknowledge", s).c_str(), rec.data()), s.not_open) << when;
      EXPECT_EQ(call1(name("iPhoto", s).c_str(), rec.data()), s.not_open) << when;
      EXPECT_EQ(call1(name("iGetError", s).c_str(), rec.data()), s.not_open) << when;
    };
    check_all("before open");
    EXPECT_EQ(call0(name("iCloseConnexion", s).c_str()), -2);
    ASSERT_EQ(open(s), 0);
    EXPECT_EQ(open(s), -1);
    EXPECT_EQ(telecoding(name("iExecuteRequete", s).c_str(), nullptr, ecu), s.not_open);
    // Calls the export directly with a null calc record, which execute() cannot pass.
    EXPECT_EQ(exp<int(const char*, const void*)>(name("iExecuteRequete", s).c_str())(kVin, nullptr),
              s.not_open);
    int more = 1;
    EXPECT_EQ(next_param(name("iGetNext", s, "Param").c_str(), nullptr, &more), s.not_open);
    EXPECT_EQ(next_param(name("iGetNext", s, "Param").c_str(), rec.data(), nullptr), s.not_open);
    for (const char* f : {"iAcknowledge", "iPhoto", "iGetError"}) {
      EXPECT_EQ(call1(name(f, s).c_str(), nullptr), s.not_open) << f;
    }
    EXPECT_EQ(call1(name("iGet", s, "Info").c_str(), nullptr), s.not_open);
    ASSERT_EQ(call0(name("iCloseConnexion", s).c_str()), 0);
    EXPECT_EQ(call0(name("iCloseConnexion", s).c_str()), -2);
    check_all("after close");
  }
}

TEST_F(ServeurTelecoding, RandomRawStringsParseWithinTheirBounds) {
  // The fixed seed makes the 40 rounds the same on every run.
  std::mt19937 gen(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> blank(0, 4);
  ASSERT_EQ(open(kM34), 0);
  for (int round = 0; round < 40; ++round) {
    std::string raw;
    // Raw lengths run from 0 to 1023 bytes.
    size_t n = static_cast<size_t>(gen() % 1024);
    for (size_t i = 0; i < n; ++i) {
      // About one byte in five is a blank, so the strings split into tokens.
      int b = blank(gen) == 0 ? ' ' : byte(gen);
      // Zero bytes become 'z' so that c_str() does not cut the raw string short.
      raw.push_back(static_cast<char>(b == 0 ? 'z' : b));
    }
    // The reference is 1023 bytes long, and the count is random from 0 to 1999.
    answer(kM34, raw.c_str(), std::string(1023, 'R').c_str(), static_cast<long>(gen() % 2000));
    ASSERT_EQ(execute(kM34), 0);
    Guarded rec(sizeof(M34Info));
    ASSERT_EQ(info(kM34, &rec), 0);
    EXPECT_TRUE(rec.guard_intact());
    // However long the reference, the record keeps 10 characters of it.
    EXPECT_EQ(rec.text(21), std::string(10, 'R'));
    int more = 1;
    size_t total = 0;
    for (const auto& [m, v] : drain(kM34, &more)) {
      // Mnemonics are at most 3 bytes and values at most 20.
      EXPECT_LE(m.size(), 3u);
      EXPECT_LE(v.size(), 20u);
      total += 3 + v.size();
    }
    // Counting 3 bytes per mnemonic plus each value's length, the parameters never add up to more
    // than the raw length plus 3.
    EXPECT_LE(total, raw.size() + 3);
  }
}

}  // namespace
}  // namespace serveur_test
