#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/ControllerLines.h"

namespace qnf::cli {
namespace {

// A stream whose bytes the test reads back.
class Captured {
 public:
  Captured() : Stream(open_memstream(&Buffer, &Size)) {}
  ~Captured() {
    std::fclose(Stream);
    std::free(Buffer);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* File() const { return Stream; }
  std::string Text() {
    std::fflush(Stream);
    return {Buffer, Size};
  }

 private:
  char* Buffer = nullptr;
  std::size_t Size = 0;
  std::FILE* Stream;
};

constexpr auto kUp = "\x1b[A";
constexpr auto kEnd = "\x1b[K\n";

TEST(ControllerLines, ElsewhereThanOnATerminalEveryChangeIsALineLedByItsAddress) {
  Captured out;
  Captured err;
  TControllerLines lines({"127.0.0.2", "ctl.local"}, out.File(), err.File(), false, nullptr);
  lines.Status(1, "Wait...");
  lines.Status(0, "");
  lines.Status(0, "25% of MCU 1");
  lines.Error(1, "Error: Can not connect to a motor controller.\n  Trace: t/ctl.local.log\n");
  lines.Ended(0, "complete");
  lines.Notice("Stopped.");
  EXPECT_EQ(out.Text(), "ctl.local: Wait...\n127.0.0.2: 25% of MCU 1\n");
  EXPECT_EQ(err.Text(),
            "ctl.local: Error: Can not connect to a motor controller.\n"
            "ctl.local:   Trace: t/ctl.local.log\n"
            "Stopped.\n");
}

// Each redraw goes back up over every controller's line; what goes to standard error is written
// where they were, and they are drawn again below it.
TEST(ControllerLines, OnATerminalEachControllerKeepsOneLineRedrawnBelowTheErrors) {
  Captured out;
  Captured err;
  TControllerLines lines({"127.0.0.2", "127.0.0.3"}, out.File(), err.File(), true,
                         [] { return 80; });
  lines.Status(0, "Wait...");
  lines.Status(1, "25% of MCU 1");
  lines.Error(0, "Error: x\n");
  lines.Ended(0, "update-failed");
  lines.Finish();
  lines.Status(1, "after");
  const std::string up2 = std::string("\r") + kUp + kUp;
  EXPECT_EQ(out.Text(), "\r127.0.0.2: Wait..." + std::string(kEnd) + "127.0.0.3: waiting" + kEnd +
                            up2 + "127.0.0.2: Wait..." + kEnd + "127.0.0.3: 25% of MCU 1" + kEnd +
                            up2 + "\x1b[J" + "\r127.0.0.2: Wait..." + kEnd +
                            "127.0.0.3: 25% of MCU 1" + kEnd + up2 + "127.0.0.2: update-failed" +
                            kEnd + "127.0.0.3: 25% of MCU 1" + kEnd + "127.0.0.3: after\n");
  EXPECT_EQ(err.Text(), "127.0.0.2: Error: x\n");
}

// A line as wide as the terminal would wrap, and the next redraw would start a line too low: it
// is cut short of the last column, by the columns its characters take (a Chinese one two, an
// accented one one), never inside a character.
TEST(ControllerLines, OnATerminalALineNeverReachesTheLastColumn) {
  struct Case {
    int Columns;
    const char* Status;
    const char* Shown;
  };
  const Case cases[] = {
      {15, "ab\u00E9xyz", "ab\u00E9"},
      {20, "\u4E2D\u6587\u5B57\u7B26\u53F7", "\u4E2D\u6587\u5B57\u7B26"},
      {20, "\u4E2D\u6587\u5B57a\u7B26", "\u4E2D\u6587\u5B57a"},
  };
  for (const Case& c : cases) {
    Captured out;
    Captured err;
    TControllerLines lines({"127.0.0.2"}, out.File(), err.File(), true, [&c] { return c.Columns; });
    lines.Status(0, c.Status);
    EXPECT_EQ(out.Text(), "\r127.0.0.2: " + std::string(c.Shown) + kEnd) << c.Status;
  }
}

}  // namespace
}  // namespace qnf::cli
