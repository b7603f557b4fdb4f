// The README's first session, as a person copies it: its commands run by a shell in an empty
// folder with the programs on the path, the simulator on 127.0.0.1:11880 in the test's own
// network namespace. It must work the first time and the second.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"
#include "tests/cli/GroupProcess.h"
#include "tests/cli/PrivateLoopback.h"

namespace qnf::cli::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSessionHeading = "### A first session";
constexpr auto kReplayHeading = "## Reproducing a user's failure";
constexpr auto kFence = "```";
constexpr auto kPrompt = "$ ";
// What the simulator prints once it has saved MCU 1's flash, its last act.
constexpr auto kFlashSaved = "flash of MCU 1 written to flash1.bin";
// The simulator's model, 0x0B, programs from here.
constexpr std::size_t kStartOffset = 0xC00;

struct Session {
  std::vector<std::string> Commands;
  std::string Output;  // what the commands print, as the README shows it
};

// The first fenced block after the heading: the lines after the prompt are commands, the others
// what they print.
Session ReadmeSession(std::string_view heading = kSessionHeading) {
  std::ifstream readme(QNF_README);
  std::string line;
  while (std::getline(readme, line) && line != heading) {
  }
  while (std::getline(readme, line) && !line.starts_with(kFence)) {
  }
  Session session;
  while (std::getline(readme, line) && !line.starts_with(kFence)) {
    if (line.starts_with(kPrompt)) {
      session.Commands.push_back(line.substr(std::string_view(kPrompt).size()));
    } else {
      session.Output += line + "\n";
    }
  }
  return session;
}

// A person types the next command once the simulator started in the background has come up; a
// script would race it, so after such a command it waits, up to 20 s, for the simulator to say in
// the file its output goes to that it listens or replays.
std::string Script(const std::vector<std::string>& commands) {
  std::string script;
  for (const std::string& command : commands) {
    script += command + "\n";
    const auto redirect = command.find('>');
    if (!command.ends_with("&") || redirect == std::string::npos) continue;
    const std::string log =
        command.substr(redirect + 1, command.find(' ', redirect) - redirect - 1);
    script += "for i in $(seq 200); do grep -qE 'listening on|replaying' " + log +
              " 2>/dev/null && break; sleep 0.1; done\n";
  }
  return script;
}

// The programmed part of the flash holds the image's bytes.
bool FlashHoldsTheImage(const std::filesystem::path& folder, const std::string& imageName) {
  const std::string image = ReadFile(folder / imageName);
  const std::string flash = ReadFile(folder / "flash1.bin");
  return image.size() > kStartOffset && flash.size() == image.size() &&
         std::equal(image.begin() + kStartOffset, image.end(), flash.begin() + kStartOffset);
}

class FirstSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WhyNoPrivateLoopback().empty()) GTEST_SKIP() << WhyNoPrivateLoopback();
  }
  ScratchFolder Folder;
  const std::filesystem::path Here = std::filesystem::path(Folder.PathOf("."));
};

TEST_F(FirstSession, TheReadmesThreeCommandsWorkTwiceInARow) {
  const Session session = ReadmeSession();
  ASSERT_EQ(session.Commands.size(), 3u) << "start the simulator, write an image, update";

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    GroupProcess shell({"sh", "-c", Script(session.Commands)}, Here, ProgramsPath());
    ASSERT_EQ(shell.Wait(), 0) << shell.Err();
    EXPECT_EQ(shell.Out(), session.Output);
    EXPECT_EQ(shell.Err(), "");
    // The simulator saves its flash as it ends, once the update has finished.
    ASSERT_TRUE(WaitForFileText(Here / "controller-sim.log", kFlashSaved, 10s))
        << ReadFile(Here / "controller-sim.log");
    EXPECT_TRUE(FlashHoldsTheImage(Here, "fw.QNF"));
    std::filesystem::remove(Here / "flash1.bin");
  }
}

TEST_F(FirstSession, ASimulatorLeftRunningTakesOneUpdateAfterAnother) {
  GroupProcess simulator({"controller-sim", "--save-flash", "flash"}, Here, ProgramsPath());
  {
    GroupProcess writer({"controller-sim", "--write-image", "fw.QNF"}, Here, ProgramsPath());
    ASSERT_EQ(writer.Wait(), 0) << writer.Err();
  }
  ASSERT_TRUE(WaitForFileText(simulator.OutPath(), "listening on", 10s)) << simulator.Err();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("update " + std::to_string(run));
    GroupProcess update({"wifiupdate-cli", "update", "fw.QNF", "--address", "127.0.0.1"}, Here,
                        ProgramsPath());
    EXPECT_EQ(update.Wait(), 0) << update.Err();
    EXPECT_TRUE(update.Out().ends_with("\nUpdate Complete. Turn off power.\n")) << update.Out();
  }
  simulator.Signal(SIGINT);
  ASSERT_EQ(simulator.Wait(), 0) << simulator.Err();
  // The first update found the application, the second the boot loader it left behind.
  EXPECT_NE(simulator.Out().find("MCU 1: boot loader, 8 blocks accepted, 0 checksum faults, "
                                 "0 malformed, 2 finishes"),
            std::string::npos)
      << simulator.Out();
  EXPECT_TRUE(FlashHoldsTheImage(Here, "fw.QNF"));
}

// A simulator left running plays one power cycle after another, each back with a new version, so
// that a second update confirms as the first did.
TEST_F(FirstSession, ASimulatorLeftRunningComesBackWithANewVersionEachTime) {
  GroupProcess simulator({"controller-sim", "--power-cycle", "0:100", "--wake-reply", "."}, Here,
                         ProgramsPath());
  {
    GroupProcess writer({"controller-sim", "--write-image", "fw.QNF"}, Here, ProgramsPath());
    ASSERT_EQ(writer.Wait(), 0) << writer.Err();
  }
  ASSERT_TRUE(WaitForFileText(simulator.OutPath(), "listening on", 10s)) << simulator.Err();
  for (const char* expected :
       {"Now running 1.4.0B (was 1.3.0B).", "Now running 1.5.0B (was 1.4.0B)."}) {
    SCOPED_TRACE(expected);
    GroupProcess update({"wifiupdate-cli", "update", "fw.QNF", "--address", "127.0.0.1",
                         "--confirm", "--confirm-wait", "20"},
                        Here, ProgramsPath());
    EXPECT_EQ(update.Wait(), 0) << update.Err();
    EXPECT_TRUE(update.Out().ends_with(std::string("\n") + expected + "\n")) << update.Out();
  }
  simulator.Signal(SIGINT);
  EXPECT_EQ(simulator.Wait(), 0) << simulator.Err();
}

// The README's replay of a user's failure, with a trace of a checksum failure at the third block
// made here as a user's tool would have made it.
TEST_F(FirstSession, TheReadmesReplayOfAUsersFailureReproducesIt) {
  const Session session = ReadmeSession(kReplayHeading);
  ASSERT_EQ(session.Commands.size(), 3u) << "the replay, the update, the replay's verdict";
  {
    GroupProcess writer({"controller-sim", "--write-image", "fw.QNF"}, Here, ProgramsPath());
    ASSERT_EQ(writer.Wait(), 0) << writer.Err();
  }
  {
    GroupProcess controller({"controller-sim", "--once", "--fault", "block:3:wrong-checksum"}, Here,
                            ProgramsPath());
    ASSERT_TRUE(WaitForFileText(controller.OutPath(), "listening on", 10s)) << controller.Err();
    GroupProcess update({"wifiupdate-cli", "update", "fw.QNF", "--address", "127.0.0.1", "--trace",
                         "user-update.log"},
                        Here, ProgramsPath());
    ASSERT_EQ(update.Wait(), 1) << update.Err();
    ASSERT_EQ(controller.Wait(), 0) << controller.Err();
  }

  GroupProcess shell({"sh", "-c", Script(session.Commands)}, Here, ProgramsPath());
  ASSERT_EQ(shell.Wait(), 0) << shell.Out() << shell.Err();
  // The error goes to standard error, the rest to standard output, each as the README shows it.
  std::string shown;
  std::istringstream lines(session.Output);
  for (std::string line; std::getline(lines, line);) {
    const bool error = line.starts_with("Error: ") || line.starts_with("  ");
    EXPECT_NE((error ? shell.Err() : shell.Out()).find(line + "\n"), std::string::npos)
        << line << "\nout:\n"
        << shell.Out() << "err:\n"
        << shell.Err();
  }
  EXPECT_TRUE(shell.Out().ends_with(
      "\nThe tool sent exactly what the trace recorded: 15 datagrams matched, 7 replies sent.\n"))
      << shell.Out();
  EXPECT_FALSE(ReadFile(Here / "again.log").empty());
}

}  // namespace
}  // namespace qnf::cli::test
