/*
 * Plays the calls an update engine would make into a console front end whose two streams are
 * temporary files, then compares the captured text. The fixture does this for one scripted failing
 * update, once as a terminal and once not, and checks the output and error streams separately.
 * Further tests drive the progress line alone at a range of widths, and check the functions that
 * shape error text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "protocol/FailureDetails.h"

namespace qnf::cli {
namespace {

constexpr auto kFailed = "Firmware update failed. Cycle power to motor controller and try again!";
constexpr auto kWhy =
    "MCU 2, block 2 of 2 (image offset 0x240): the boot loader reported checksum 0x3B, "
    "expected 0x3A.\nA second line.";
// The error, then each line of its details and where the trace is, indented.
const std::string kErrorLines = std::string("Error: ") + kFailed +
                                "\n"
                                "  MCU 2, block 2 of 2 (image offset 0x240): the boot loader "
                                "reported checksum 0x3B, expected 0x3A.\n"
                                "  A second line.\n"
                                "  No trace was kept; run again with --trace FILE to keep one.\n";

// A stream in memory whose contents can be read back.
struct CapturedStream {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> File{std::tmpfile(), &std::fclose};

  std::string Text() const {
    // Flushing brings out what still sits in the buffer before the position goes back to the
    // start. Reading to the end leaves it there, so a later write would append.
    std::fflush(File.get());
    std::rewind(File.get());
    std::string text;
    // An int, so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::fgetc(File.get())) != EOF;) text += static_cast<char>(c);
    return text;
  }
};

// What the engine reports during a two-MCU update of four blocks that fails on its last block.
void PlayFailingUpdate(TConsoleFrontEnd& frontEnd) {
  frontEnd.ShowStatus("");
  frontEnd.ShowStatus("Trying to connect to a motor controller ...");
  frontEnd.ShowStatus("");
  frontEnd.ShowStatus("Wait...");
  frontEnd.DisableControls();
  frontEnd.ShowProgress(0, 4);
  frontEnd.ShowStatus("50% of MCU 1");
  frontEnd.ShowProgress(1, 4);
  frontEnd.ShowStatus("100% of MCU 1");
  frontEnd.ShowProgress(2, 4);
  frontEnd.ShowStatus("50% of MCU 2");
  // The last report is 3 of 4: the fourth block fails, so the bar does not reach 100%.
  frontEnd.ShowProgress(3, 4);
  frontEnd.ShowStatus("Checksum error.");
  frontEnd.SetStatusColor(StatusColor::Red);
  frontEnd.ShowErrorBox(kFailed, kWhy);
  frontEnd.SetStatusColor(StatusColor::BtnFace);
  frontEnd.ShowStatus("");
  frontEnd.EnableControls();
  frontEnd.Finish();
}

class ConsoleOutput : public ::testing::Test {
 protected:
  // Out is read while the front end still exists, so the text returned holds nothing that its
  // destructor might write.
  std::string Play(bool terminal) {
    TConsoleFrontEnd frontEnd(Arguments{}, Out.File.get(), Err.File.get(), terminal);
    frontEnd.FollowMcuCount([] { return 2; });
    PlayFailingUpdate(frontEnd);
    return Out.Text();
  }

  CapturedStream Out;
  CapturedStream Err;
};

TEST_F(ConsoleOutput, ElsewhereEveryStatusIsALine) {
  EXPECT_EQ(Play(false),
            "Trying to connect to a motor controller ...\nWait...\n50% of MCU 1\n100% of MCU 1\n"
            "50% of MCU 2\nChecksum error.\n");
  EXPECT_EQ(Err.Text(), kErrorLines);
}

TEST_F(ConsoleOutput, OnATerminalTheBarStandsForTheProgressTextsAndNothingElse) {
  const std::string out = Play(true);
  const std::string bar = "\r[..............................] 0%  MCU 1 of 2";
  EXPECT_TRUE(out.starts_with("Trying to connect to a motor controller ...\nWait...\n" + bar))
      << out;
  // The match stops before the last digit of the seconds, which depends on how fast the test runs.
  EXPECT_NE(out.find("] 25%  MCU 1 of 2  0:0"), std::string::npos) << out;
  EXPECT_NE(out.find("] 50%  MCU 1 of 2  0:0"), std::string::npos) << out;
  EXPECT_NE(out.find("] 75%  MCU 2 of 2  0:0"), std::string::npos) << out;
  EXPECT_EQ(out.find("% of MCU"), std::string::npos) << out;
  // The checksum error is no progress: it keeps its own line, below the bar.
  EXPECT_TRUE(out.ends_with(" left\nChecksum error.\n")) << out;
  EXPECT_EQ(Err.Text(), kErrorLines);
}

// The line at 25% of a two-MCU update, a moment after it began (a second left, rounded up), on
// terminals of every width.
TEST_F(ConsoleOutput, TheProgressLineFitsTheTerminalAndNeverWraps) {
  struct Case {
    int columns;  // 0: the terminal does not say
    std::string line;
  };
  // The full line takes 59 characters: 32 for the bar with its brackets, 4 for the percentage, 12
  // for the MCU and 11 for the time. It needs 60 columns, as the last stays free. At 59 the bar
  // shrinks to 29 cells and at 40 to 10; at 39 it goes altogether. The time goes at 26 columns,
  // the MCU at 15, and at 3 the percentage itself is cut. Filled cells round down: a quarter of 30
  // is 7.5, drawn as 7.
  const Case cases[] = {
      {0, "[#######.......................] 25%  MCU 1 of 2  0:01 left"},
      {60, "[#######.......................] 25%  MCU 1 of 2  0:01 left"},
      {59, "[#######......................] 25%  MCU 1 of 2  0:01 left"},
      {40, "[##........] 25%  MCU 1 of 2  0:01 left"},
      {39, "25%  MCU 1 of 2  0:01 left"},
      {26, "25%  MCU 1 of 2"},
      {15, "25%"},
      {3, "25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    CapturedStream out;
    TConsoleFrontEnd frontEnd(Arguments{}, out.File.get(), Err.File.get(), true);
    frontEnd.FollowMcuCount([] { return 2; });
    frontEnd.FollowTerminalWidth([&c] { return c.columns; });
    frontEnd.ShowProgress(0, 4);
    frontEnd.ShowProgress(1, 4);
    const std::string text = out.Text();
    const std::string last = text.substr(text.rfind('\r') + 1);
    // What covers a longer line drawn before counts towards the width too.
    if (c.columns > 0) {
      EXPECT_LT(last.size(), static_cast<std::size_t>(c.columns)) << last;
    }
    EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), c.line);
  }
}

TEST(ErrorLines, NameTheTraceFileKept) {
  EXPECT_EQ(ErrorLines("Can not connect to a motor controller.", "", "update.trace"),
            "Error: Can not connect to a motor controller.\n  Trace: update.trace\n");
}

// A full stop is added after a letter, even one whose last byte is not ASCII, but not after a full
// stop, an exclamation mark or a closing bracket. Empty text stays empty.
TEST(StandardErrorText, EndsWithAFullStopAsTheStandardBoxShowsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Host not found (authoritative)", "Host not found (authoritative)"},
      {"Connection refused", "Connection refused."},
      {"'$G3' is not a valid integer value", "'$G3' is not a valid integer value."},
      {"Invalid filename.", "Invalid filename."},
      {"Try again!", "Try again!"},
      {"caf\xC3\xA9", "caf\xC3\xA9."},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(StandardErrorText(text), shown) << text;
}

}  // namespace
}  // namespace qnf::cli
