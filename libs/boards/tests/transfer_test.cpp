// Commands as a host sends them: blocks and their flags, the reply sizes,
// results per thread, the oracle of random data, unplugging, pulled cables,
// time-outs and announced sizes that cannot be stored.
#include <random>
#include <thread>

#include "tolvarn_fixture.h"

namespace tolvarn_test {
namespace {

using TolvarnTransfer = TolvarnHost;

// The board ID plugged on unit 3 in most tests and used to address it.
constexpr long kBoard = 123456;

// Builds a one-block command; the checks expect its kBlockLast flag and 2000 time-out to reappear
// on every block sent.
SendStruct command(uint8_t code, uint32_t length) {
  return SendStruct{0, code, kBlockLast, 0, 2000, length};
}

// Without a MaxBlockSize line, blocks hold 1004 bytes: 2500 splits into 1004 + 1004 + 492. A
// length of 0 still sends one empty block, -4 falls back to 1004, and a huge size still sends 1004
// bytes as one block.
TEST_F(TolvarnTransfer, BlocksFollowTheBlockSize) {
  const struct {
    const char* block_ini;  // MaxBlockSize line
    uint32_t length;
    std::vector<uint32_t> blocks;
  } cases[] = {{"", 2500, {1004, 1004, 492}},          {"MaxBlockSize=500\n", 500, {500}},
               {"MaxBlockSize=500\n", 501, {500, 1}},  {"", 0, {0}},
               {"MaxBlockSize=-4\n", 1005, {1004, 1}}, {"MaxBlockSize=99999999\n", 1004, {1004}}};
  for (const auto& c : cases) {
    host_usb_sim_reset();
    plug(3, kBoard);
    auto drivers = start(c.block_ini);
    ASSERT_EQ(drivers.size(), 1u);
    std::vector<uint8_t> data(c.length, 0x5A);
    SendStruct cmd = command(0x30, c.length);
    ReceiveStruct reply{};
    // A zero length passes null data.
    EXPECT_TRUE(send(kBoard, &cmd, &reply, c.length ? data.data() : nullptr)) << c.length;
    auto blocks = lun_blocks();
    ASSERT_EQ(blocks.size(), c.blocks.size()) << c.block_ini << c.length;
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].length, c.blocks[i]);
      // Every block but the last carries kBlockMore.
      EXPECT_EQ(blocks[i].flag, i + 1 < blocks.size() ? kBlockMore : kBlockLast);
      EXPECT_EQ(blocks[i].command, 0x30);
      EXPECT_EQ(blocks[i].timeout, 2000u);
    }
    ASSERT_EQ(lun_commands().size(), 1u);
    EXPECT_EQ(lun_commands()[0].data, data);
    // No device handle stays open once the command returns.
    EXPECT_EQ(host_usb_sim_open_handles(), 0u);
    // Unloading makes the next start reload the library with the next case's ini.
    unload();
  }
}

// The expected sizes lose a 20-byte header when the announced size is above 20: 26 gives 6 and 20
// gives 0, while 19 and 0 come through unchanged.
TEST_F(TolvarnTransfer, ReplySizesLoseTheResultHeader) {
  plug(3, kBoard);
  start();
  const struct {
    int64_t announced;
    uint32_t seen;
  } cases[] = {{26, 6}, {19, 19}, {20, 0}, {0, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(6, 7);
    host_usb_sim_script_reply(3, 0, 0, c.announced, &bytes);
    SendStruct cmd = command(0x40, 0);
    ReceiveStruct reply{};
    EXPECT_TRUE(send(kBoard, &cmd, &reply, nullptr));
    EXPECT_EQ(reply.Received_Data_Size, c.seen) << c.announced;
    EXPECT_EQ(reply.Status_General, 0);
  }
}

TEST_F(TolvarnTransfer, ResultsAreFetchedOnceAndPaddedWithZeros) {
  plug(3, kBoard);
  start();
  std::vector<uint8_t> data = {1, 2, 3, 4};
  SendStruct cmd = command(0x41, 4);
  ReceiveStruct reply{};
  ASSERT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  ASSERT_EQ(reply.Received_Data_Size, 4u);
  std::vector<uint8_t> out(10, 0xEE);
  ASSERT_TRUE(result(kBoard, 10, out.data()));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
  // The result is gone: a second fetch fails and leaves the buffer alone.
  std::vector<uint8_t> again(4, 0xEE);
  EXPECT_FALSE(result(kBoard, 4, again.data()));
  EXPECT_EQ(again, std::vector<uint8_t>(4, 0xEE));
  // A fetch of fewer bytes than stored takes those and drops the rest.
  ASSERT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  std::vector<uint8_t> two(2);
  ASSERT_TRUE(result(kBoard, 2, two.data()));
  EXPECT_EQ(two, (std::vector<uint8_t>{1, 2}));
  EXPECT_FALSE(result(kBoard, 2, two.data()));
  // A fetch of 0 bytes still takes the 20-byte header and copies nothing.
  ASSERT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  EXPECT_TRUE(result(kBoard, 0, nullptr));
  EXPECT_FALSE(result(kBoard, 0, nullptr));
  // A length near the top of u32 does not wrap into a small request.
  ASSERT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  // With the header added, 0xFFFFFFF0 would pass the top of u32; the fetch must fail instead.
  EXPECT_FALSE(result(kBoard, 0xFFFFFFF0u, nullptr));
}

// A null command, a null reply, and a length of 8 with null data each fail before any block
// reaches the board.
TEST_F(TolvarnTransfer, NullRecordsSendNothing) {
  plug(3, kBoard);
  start();
  SendStruct cmd = command(0x42, 8);
  ReceiveStruct reply{};
  EXPECT_FALSE(send(kBoard, nullptr, &reply, nullptr));
  EXPECT_FALSE(send(kBoard, &cmd, nullptr, nullptr));
  EXPECT_FALSE(send(kBoard, &cmd, &reply, nullptr));
  EXPECT_FALSE(result(kBoard, 4, nullptr));
  EXPECT_TRUE(lun_blocks().empty());
}

// kBoard + 0x100000000 shares its low 32 bits with kBoard, so it checks that the whole long is
// compared. The reply, preset to 7s, must stay unchanged.
TEST_F(TolvarnTransfer, UnknownBoardsLeaveTheReplyAlone) {
  plug(3, kBoard);
  start();
  for (long id : {kBoard + 1, -1L, -2L, kBoard + 0x100000000L, 0x7FFFFFFFFFFFFFFFL}) {
    SendStruct cmd = command(0x43, 0);
    ReceiveStruct reply{7, 7, 7};
    EXPECT_FALSE(send(id, &cmd, &reply, nullptr)) << id;
    EXPECT_EQ(reply.Status_General, 7);
    EXPECT_FALSE(result(id, 0, nullptr));
    // -1 is swapped for -2 because init_board(-1) addresses every board and succeeds.
    EXPECT_FALSE(init_board(id == -1 ? -2 : id));
  }
}

TEST_F(TolvarnTransfer, RandomDataReachesTheBoardByteForByte) {
  // The fixed seed repeats the same 12 sizes and block sizes on every run.
  std::mt19937 rng(20261215);
  plug(3, kBoard);
  for (int round = 0; round < 12; ++round) {
    uint32_t size = std::uniform_int_distribution<uint32_t>(0, 10000)(rng);
    uint32_t block = std::uniform_int_distribution<uint32_t>(1, 4096)(rng);
    host_usb_sim_reset();
    plug(3, kBoard);
    start("MaxBlockSize=" + std::to_string(block) + "\n");
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    SendStruct cmd = command(0x50, size);
    ReceiveStruct reply{};
    ASSERT_TRUE(send(kBoard, &cmd, &reply, data.data()));
    auto commands = lun_commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].data, data) << size << " in blocks of " << block;
    // The block count is the size divided by the block size, rounded up, with at least one block:
    // 2500 in blocks of 1000 gives 3.
    EXPECT_EQ(lun_blocks().size(), size == 0 ? 1 : (size + block - 1) / block);
    ASSERT_EQ(reply.Received_Data_Size, size);
    std::vector<uint8_t> back(size);
    ASSERT_TRUE(result(kBoard, size, back.data()));
    EXPECT_EQ(back, data);
    unload();
  }
}

// 450 bytes in 100-byte blocks would take 5 blocks. Unplugging before block 3 lets only 2 through
// and leaves no complete command.
TEST_F(TolvarnTransfer, UnpluggedAfterTheSecondBlockRunsNothing) {
  plug(3, kBoard);
  start("MaxBlockSize=100\n");
  host_usb_sim_unplug_before_block(3, 3);
  std::vector<uint8_t> data(450, 1);
  SendStruct cmd = command(0x51, 450);
  ReceiveStruct reply{};
  uint32_t before = clock_.ticks();
  EXPECT_FALSE(send(kBoard, &cmd, &reply, data.data()));
  EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
  EXPECT_EQ(reply.Status_Comm, kCommFailed);
  EXPECT_EQ(reply.Received_Data_Size, 0u);
  EXPECT_EQ(lun_blocks().size(), 2u);
  EXPECT_TRUE(lun_commands().empty());
  // The later block is not retried until the time-out.
  EXPECT_LT(clock_.ticks() - before, 1000u);
}

TEST_F(TolvarnTransfer, APulledCableIsLookedForUntilTheTimeOut) {
  plug(3, kBoard);
  start();
  for (uint16_t status : {101, 52, 55}) {
    // Each status is scripted for one reply only. The board then answers normally, and resetting
    // after each status keeps the command count at 1 for the next one.
    host_usb_sim_script_reply(3, status, 0, -1, nullptr);
    SendStruct cmd = command(0x52, 0);
    ReceiveStruct reply{};
    // The board answers again after the pause: the transfer succeeds.
    EXPECT_TRUE(send(kBoard, &cmd, &reply, nullptr)) << status;
    EXPECT_EQ(lun_commands().size(), 1u);
    host_usb_sim_reset();
    plug(3, kBoard);
  }
  // Unplugged for good: the command fails once the time-out has passed.
  host_usb_sim_script_reply(3, 101, 0, -1, nullptr);
  host_usb_sim_set_present(3, false);
  uint32_t before = clock_.ticks();
  SendStruct cmd = command(0x52, 0);
  ReceiveStruct reply{};
  EXPECT_FALSE(send(kBoard, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
  // The command fails only after the 1000 ms reconnection time-out has passed.
  EXPECT_GE(clock_.ticks() - before, 1000u);
}

TEST_F(TolvarnTransfer, AZeroTimeOutGivesNoHandle) {
  plug(3, kBoard);
  auto drivers = start("");
  unload();
  // With a time-out of 0, the send fails with no block reaching the board.
  ini("[MEASBOARD]\nNB_Drivers=1\n1=L\n[L]\nLinkType=USB\nUSBReconnectionTimeout=0\n");
  load();
  ASSERT_TRUE(load_drivers());
  SendStruct cmd = command(0x53, 0);
  ReceiveStruct reply{};
  EXPECT_FALSE(send(kBoard, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
  EXPECT_TRUE(lun_blocks().empty());
}

TEST_F(TolvarnTransfer, NegativeTimeOutReadsAsZero) {
  plug(3, kBoard);
  ini("[MEASBOARD]\nNB_Drivers=1\n1=L\n[L]\nLinkType=USB\nUSBReconnectionTimeout=-5\n");
  load();
  ASSERT_TRUE(load_drivers());
  host_usb_sim_set_present(3, false);
  SendStruct cmd = command(0x53, 0);
  ReceiveStruct reply{};
  uint32_t before = clock_.ticks();
  EXPECT_FALSE(send(kBoard, &cmd, &reply, nullptr));
  // -5 behaves like 0: the send fails well before the 1000 ms a waiting search would take.
  EXPECT_LT(clock_.ticks() - before, 1000u);
}

TEST_F(TolvarnTransfer, BadCountsAndSizesFailTheCommand) {
  plug(3, kBoard);
  start();
  // An announced result larger than the maximum is not stored.
  host_usb_sim_script_reply(3, 0, 0, 0xFFFFFFF0LL, nullptr);
  SendStruct cmd = command(0x54, 0);
  ReceiveStruct reply{};
  EXPECT_FALSE(send(kBoard, &cmd, &reply, nullptr));
  EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
  EXPECT_EQ(reply.Status_Comm, kCommFailed);
  EXPECT_EQ(reply.Received_Data_Size, 0u);
  // Nothing was stored, so a fetch fails.
  EXPECT_FALSE(result(kBoard, 16, std::vector<uint8_t>(16).data()));
  // A reply shorter than its record is a failed transfer, retried.
  host_usb_sim_script_returned(3, kHostIoctlSendCommand, 4);
  EXPECT_TRUE(send(kBoard, &cmd, &reply, nullptr));
  // The count of 3 takes in the earlier oversized command, the short reply, and its retry.
  EXPECT_EQ(lun_commands().size(), 3u);
  // A failed call on the first block is retried.
  host_usb_sim_script_failure(3, kHostIoctlSendCommand);
  EXPECT_TRUE(send(kBoard, &cmd, &reply, nullptr));
}

TEST_F(TolvarnTransfer, LengthsAboveTheLargestCommandAreRefused) {
  plug(3, kBoard);
  // Blocks of 65536 bytes, so only the length limit, not the block size, can refuse these.
  start("MaxBlockSize=65536\n");
  // A length near the top of u32 over a small buffer, and one byte over the
  // largest command with every byte there: refused, nothing sent.
  std::vector<uint8_t> small(64, 1);
  std::vector<uint8_t> whole(kMaxCommandDataBytes + 1, 2);
  const struct {
    uint32_t length;
    const uint8_t* data;
  } refused[] = {{0xFFFFFFF0u, small.data()}, {kMaxCommandDataBytes + 1, whole.data()}};
  for (const auto& c : refused) {
    SendStruct cmd = command(0x56, c.length);
    ReceiveStruct reply{};
    EXPECT_FALSE(send(kBoard, &cmd, &reply, c.data)) << c.length;
    EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
    EXPECT_EQ(reply.Status_Comm, kCommFailed);
    EXPECT_EQ(reply.Received_Data_Size, 0u);
    EXPECT_TRUE(lun_blocks().empty());
  }
}

// Blocks of 10 bytes make 30 bytes three blocks. The scripted reply after the first block asks for
// no next one, so the command ends there and still succeeds.
TEST_F(TolvarnTransfer, ABoardThatStopsEndsTheCommand) {
  plug(3, kBoard);
  start("MaxBlockSize=10\n");
  host_usb_sim_script_reply(3, 0, 0, -1, nullptr);  // no "next block" after the first
  std::vector<uint8_t> data(30, 2);
  SendStruct cmd = command(0x55, 30);
  ReceiveStruct reply{};
  EXPECT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  EXPECT_EQ(lun_blocks().size(), 1u);
  host_usb_sim_script_reply(3, 0, 0, -1, nullptr);
  // The next send takes the first scripted reply and succeeds; the send after it takes the reply
  // with 101 in its second status and fails.
  host_usb_sim_script_reply(3, 0, 101, -1, nullptr);
  EXPECT_TRUE(send(kBoard, &cmd, &reply, data.data()));
  EXPECT_FALSE(send(kBoard, &cmd, &reply, data.data()));
  EXPECT_EQ(reply.Status_General, kStatusMeasFailed);
}

TEST_F(TolvarnTransfer, TwoThreadsEachGetTheirOwnResult) {
  plug(3, kBoard);
  start();
  // Each thread fills its data with its own byte and stops at the first mismatch. A result fetched
  // by the wrong thread would differ, so this shows results are kept per thread.
  auto worker = [&](uint8_t fill, bool* ok) {
    *ok = true;
    for (int i = 0; i < 50 && *ok; ++i) {
      std::vector<uint8_t> data(64 + i, fill);
      SendStruct cmd = command(0x60, static_cast<uint32_t>(data.size()));
      ReceiveStruct reply{};
      std::vector<uint8_t> back(data.size());
      *ok = send(kBoard, &cmd, &reply, data.data()) && reply.Received_Data_Size == data.size() &&
            result(kBoard, static_cast<uint32_t>(back.size()), back.data()) && back == data;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread a(worker, uint8_t{0x11}, &ok1);
  std::thread b(worker, uint8_t{0x22}, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  // 2 threads × 50 commands, with no transfer overlapping another.
  EXPECT_EQ(lun_commands().size(), 100u);
  EXPECT_EQ(host_usb_sim_overlaps(kLun), 0u);
}

TEST_F(TolvarnTransfer, SystemCommandsInitialiseAndReset) {
  plug(3, kBoard);
  const std::string sep = "\xB3";
  // Fields are split by sep after a header line. The expected time-outs are 55 times the file's
  // field (100 gives 5500, 2 gives 110), and the command field reads as hex ("12" gives 0x12).
  write_file(dir_ / "sys.txt", "header line\n" + sep + "ab" + sep + "07" + sep + "00100" + sep +
                                   "init\r\n" + sep + "cd" + sep + "12" + sep + "00002" + sep +
                                   "setup\n");
  start("FilePath=" + dir_.string() + "/\nSysCmdFile=sys.txt\n");
  EXPECT_TRUE(init_board(kBoard));
  EXPECT_TRUE(reset_board(kBoard));
  auto blocks = lun_blocks();
  // Initialisation sends the two entries; the reset adds a third block, command 7 and empty.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].command, 7);
  EXPECT_EQ(blocks[0].timeout, 5500u);
  EXPECT_EQ(blocks[1].command, 0x12);
  EXPECT_EQ(blocks[1].timeout, 110u);
  EXPECT_EQ(blocks[2].command, 7);
  EXPECT_EQ(blocks[2].length, 0u);
  // A separator one byte off fails the read at that line; the entries
  // before it still serve the reset.
  write_file(dir_ / "sys.txt", sep + "ab" + sep + "07" + sep + "00100" + sep + "\n" + sep + "cd" +
                                   sep + "12" + sep + "0002" + sep + "x\n");
  EXPECT_FALSE(init_board(kBoard));
  EXPECT_TRUE(reset_board(kBoard));
  fs::remove(dir_ / "sys.txt");
  EXPECT_FALSE(init_board(kBoard));
  EXPECT_FALSE(reset_board(kBoard));
  // -1 stands for every board, whatever their results.
  EXPECT_TRUE(init_board(-1));
  EXPECT_TRUE(reset_board(-1));
}

}  // namespace
}  // namespace tolvarn_test
