#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/TraceComparison.h"

namespace qnf::cli {
namespace {

// A trace of these lines after a header that recorded `address`, each line with a timestamp.
ReadTrace Trace(const std::vector<std::string>& lines, const std::string& address = "127.0.0.2") {
  std::string text =
      "WiFiUpdate trace format 2\n       0.0 ms  version 1.89.0.0\n"
      "       0.1 ms  address \"" +
      address + "\"\n";
  for (const std::string& line : lines) text += "       1.0 ms  " + line + "\n";
  auto read = ReadTraceText(text);
  EXPECT_TRUE(std::holds_alternative<ReadTrace>(read));
  return std::get<ReadTrace>(read);
}

const std::string kSentVersion = "sent         4  3A 65 31 0D  |:e1\xC2\xB7|  version";
const std::string kReply =
    "received     8  65 30 31 30 33 30 42 0D  |e01030B\xC2\xB7|  reply to version";
const std::string kNoAnswer =
    "details \"No controller answered at \"<address>\", UDP port 11880.\"";

std::string At(std::string line, const std::string& address) {
  line.replace(line.find("<address>"), 9, address);
  return line;
}

struct ComparedCase {
  const char* Name;
  std::vector<std::string> Recorded;
  std::vector<std::string> Replayed;
  std::vector<std::string> Differences;  // What of each, in order
  std::string RecordedAddress = "127.0.0.2";
};

void PrintTo(const ComparedCase& c, std::ostream* out) {
  *out << c.Name;
}

const ComparedCase kCompared[] = {
    {"Same",
     {kSentVersion, kReply, "status \"1.3.0B\"", "outcome version-shown"},
     {kSentVersion, kReply, "status \"1.3.0B\"", "outcome version-shown"},
     {}},
    // The person's controller was elsewhere; the replay's is on loopback.
    {"RecordedAddressReadAsTheReplays",
     {"box \"Can not connect to a motor controller.\"", At(kNoAnswer, "127.0.0.7")},
     {"box \"Can not connect to a motor controller.\"", At(kNoAnswer, "127.0.0.2")},
     {},
     "127.0.0.7"},
    {"AnotherAddressInTheTexts",
     {"box \"Can not connect to a motor controller.\"", At(kNoAnswer, "127.0.0.8")},
     {"box \"Can not connect to a motor controller.\"", At(kNoAnswer, "127.0.0.2")},
     {"the texts"},
     "127.0.0.7"},
    // The window's box names its trace after an empty line; the command line's trace names none.
    {"TheTraceFileLeftOut",
     {"box \"Firmware update failed.\"", "details \"MCU 1\"", "details \"\"",
      "details \"The trace of this command: C:\\Users\\ana\\update.log\""},
     {"box \"Firmware update failed.\"", "details \"MCU 1\""},
     {}},
    // Whether a late reply is dropped or never comes depends on timing alone.
    {"ADroppedDatagramLeftOut",
     {kSentVersion, "dropped      1  2E  |.|", kReply},
     {kSentVersion, kReply},
     {}},
    {"AByteDiffers",
     {kSentVersion, kReply},
     {kSentVersion, "received     8  65 30 31 30 34 30 42 0D  |e01040B\xC2\xB7|  reply to version"},
     {"the datagrams"}},
    {"ADatagramMore", {kSentVersion}, {kSentVersion, kReply}, {"the datagrams"}},
    // The person's system refused it; on loopback it goes out.
    {"ARefusedSendAsSent",
     {"not sent     4  3A 65 31 0D  |:e1\xC2\xB7|  version (Network is unreachable)"},
     {kSentVersion},
     {}},
    // Format 1 kept no bytes of a refused send: whatever the tool sends in its place is taken, but
    // a send it must be.
    {"AFormatOneRefusedSendTakesWhatIsSent",
     {"not sent: Network is unreachable", kReply},
     {kSentVersion, kReply},
     {}},
    {"AFormatOneRefusedSendIsStillASend",
     {kSentVersion, "not sent: Network is unreachable", kReply},
     {kSentVersion, kReply, kReply},
     {"the datagrams"}},
    // Saved again in another code page: the characters' column changed, the bytes did not.
    {"TheCharactersInAnotherCodePage",
     {"sent         4  3A 65 31 0D  |:e1\xB7|  version",
      "received     8  65 30 31 30 33 30 42 0D  |e01030B?|  reply to version"},
     {kSentVersion, kReply},
     {}},
    {"TheSameCharactersButAnotherByte",
     {"sent         4  3A 65 31 0A  |:e1\xC2\xB7|  version"},
     {kSentVersion},
     {"the datagrams"}},
    // Recorded with a name that is also a word of the texts.
    {"AnAddressThatIsAlsoAWord",
     {"status \"Trying to connect to a motor controller ...\"", At(kNoAnswer, "controller")},
     {"status \"Trying to connect to a motor controller ...\"", At(kNoAnswer, "127.0.0.2")},
     {},
     "controller"},
    {"AnotherOutcome", {"outcome update-failed"}, {"outcome complete"}, {"the outcome"}},
    {"AnotherStatus", {"status \"25% of MCU 1\""}, {"status \"Checksum error.\""}, {"the texts"}},
    {"AConfirmationFewer", {"confirmation \"Off.\""}, {}, {"the texts"}},
};

class TraceComparison : public ::testing::TestWithParam<ComparedCase> {};

TEST_P(TraceComparison, FindsWhatDiffersAndOnlyThat) {
  const ComparedCase& c = GetParam();
  TraceAgreement agreement;
  const std::vector<TraceDifference> differences = CompareTraces(
      Trace(c.Recorded, c.RecordedAddress), Trace(c.Replayed), "127.0.0.2", agreement);
  std::vector<std::string> what;
  for (const TraceDifference& difference : differences) what.push_back(difference.What);
  EXPECT_EQ(what, c.Differences);
}

INSTANTIATE_TEST_SUITE_P(Replay, TraceComparison, ::testing::ValuesIn(kCompared),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TraceComparison, ShowsBothLinesAndTheFirstByteThatDiffers) {
  TraceAgreement agreement;
  const auto differences =
      CompareTraces(Trace({kSentVersion, kReply}),
                    Trace({"pause 100 ms", kSentVersion,
                           "received     8  65 30 31 30 34 30 42 0D  |e01040B\xC2\xB7|  reply"}),
                    "127.0.0.2", agreement);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0].Shown,
            (std::vector<std::string>{
                "datagram 2 of those sent and received:",
                "the trace's line 5: received 8 bytes 65 30 31 30 33 30 42 0D (reply to version)",
                "the replay's line 6: received 8 bytes 65 30 31 30 34 30 42 0D (reply)",
                "the first difference is at byte 5"}));
  EXPECT_EQ(agreement.Sent, 1u);
  EXPECT_EQ(agreement.Received, 1u);
}

// The recorded address stands in the texts between quotes; elsewhere the same letters are a word of
// the text or part of another address.
TEST(TraceComparison, ReadsTheRecordedAddressAsTheReplaysOnlyWhereItStandsAsTheAddress) {
  struct Case {
    const char* Recorded;
    const char* Text;
    const char* Read;
  };
  const Case cases[] = {
      {"controller", "No controller answered at \"controller\", UDP port 11880.",
       "No controller answered at \"127.0.0.1\", UDP port 11880."},
      {"controller", "Trying to connect to a motor controller ...",
       "Trying to connect to a motor controller ..."},
      {"127.0.0.7", "at \"127.0.0.7\", not \"127.0.0.70\" nor 127.0.0.7",
       "at \"127.0.0.1\", not \"127.0.0.70\" nor 127.0.0.7"},
      {"ctl:99", "The address \"ctl:99\" carries a port: give \"ctl\"",
       "The address \"127.0.0.1\" carries a port: give \"ctl\""},
      {"", "anything \"\"", "anything \"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithReplayAddress(c.Text, c.Recorded, "127.0.0.1"), c.Read) << c.Recorded;
  }
}

// A block's 128 bytes would hide the one that differs: a window of them around it.
TEST(TraceComparison, ShowsALongDatagramAroundItsFirstDifference) {
  TracedDatagramLine block{TracedDirection::Sent, std::vector<std::uint8_t>(128, 0x30), 48,
                           "block 2 of 4, MCU 1"};
  block.Bytes[100] = 0x31;
  EXPECT_EQ(
      ShownDatagram(block, 100),
      "line 48: sent 128 bytes, bytes 85 to 116: ... 30 30 30 30 30 30 30 30 30 30 30 30 "
      "30 30 30 30 31 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 ... (block 2 of 4, MCU 1)");
}

}  // namespace
}  // namespace qnf::cli
