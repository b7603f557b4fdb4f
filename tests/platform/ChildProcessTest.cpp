/*
 * Runs shell scripts through TChildProcess::Start() and checks their status, output files and
 * error text, then checks the lookups ProgramOnPath() and RunningProgramFolder(). Each fixture
 * test works in a fresh temporary folder, which takes the child's out and err files and is removed
 * afterwards. Shell() passes Why along for the reason of a failed start, which the tests print
 * when their assertion on the child fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/ChildProcess.h"

namespace qnf {
namespace {

using namespace std::chrono_literals;

// Far longer than a shell takes to start and end.
constexpr auto kEnds = 10s;

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the six X in place, so the pattern has to be a writable string and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "child-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  std::optional<TChildProcess> Shell(const std::string& script) {
    return TChildProcess::Start("/bin/sh", {"-c", script}, Folder / "out", Folder / "err", Why);
  }

  std::filesystem::path Folder;
  std::string Why;
};

TEST_F(ChildProcess, KeepsItsOutputAndErrorApartAndGivesItsStatus) {
  std::optional<TChildProcess> child = Shell("echo out; echo 'an error' >&2; exit 7");
  ASSERT_TRUE(child) << Why;
  EXPECT_EQ(child->WaitFor(kEnds), 7);
  EXPECT_EQ(Read(Folder / "out"), "out\n");
  EXPECT_EQ(Read(Folder / "err"), "an error\n");
}

// A socket or a trace file the child held would outlive the command that opened it.
TEST_F(ChildProcess, InheritsNoDescriptorButItsOwnThree) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // without close-on-exec, as an inherited descriptor would be
  // $$ is the shell's own process id. If the pipe's read end had been inherited, its number would
  // be listed under the shell's fd folder and the script would exit with 1.
  std::optional<TChildProcess> child =
      Shell("test -e /proc/$$/fd/" + std::to_string(ends[0]) + " && exit 1; exit 0");
  ASSERT_TRUE(child) << Why;
  EXPECT_EQ(child->WaitFor(kEnds), 0);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(ChildProcess, StillRunningPastItsWaitUntilKilled) {
  // exec puts sleep in the shell's place, so the kill hits sleep itself and leaves no grandchild
  // running for 30 seconds.
  std::optional<TChildProcess> child = Shell("exec sleep 30");
  ASSERT_TRUE(child) << Why;
  EXPECT_EQ(child->WaitFor(50ms), std::nullopt);
  EXPECT_EQ(child->Kill(), 128 + 9);  // SIGKILL, as a shell reports it
  // The status must still be there after Kill() has returned it, even with no time to wait.
  EXPECT_EQ(child->WaitFor(0ms), 128 + 9);
}

TEST_F(ChildProcess, AProgramThatIsNotThereSaysWhy) {
  EXPECT_FALSE(TChildProcess::Start(Folder / "missing", {}, Folder / "out", Folder / "err", Why));
  EXPECT_EQ(Why, "No such file or directory");
}

// As a shell looks a program up: the first folder that holds it as a file that can be run.
TEST_F(ChildProcess, AProgramOnThePathIsTheFirstThatCanBeRun) {
  for (const char* folder : {"none", "plain", "first", "second"}) {
    std::filesystem::create_directory(Folder / folder);
  }
  // A file made by a stream has no execute permission, so the lookup has to pass over it.
  std::ofstream(Folder / "plain" / "tool") << "not a program\n";
  // A folder usually has its execute bits set, so a check of permissions alone would take this one
  // for a program.
  std::filesystem::create_directory(Folder / "none" / "tool");
  for (const char* folder : {"first", "second"}) {
    // copy_file() carries the permissions over, so both copies can be run and the order in PATH
    // decides.
    std::filesystem::copy_file("/bin/true", Folder / folder / "tool");
  }
  const char* before = std::getenv("PATH");
  const std::string saved = before ? before : "";
  const std::string path = (Folder / "none").string() + ":" + (Folder / "plain").string() + ":" +
                           (Folder / "first").string() + ":" + (Folder / "second").string();
  setenv("PATH", path.c_str(), 1);
  const std::optional<std::filesystem::path> found = ProgramOnPath("tool");
  const std::optional<std::filesystem::path> missing = ProgramOnPath("no-such-tool");
  // PATH belongs to the whole process, so it is put back before the expectations are checked.
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(found, Folder / "first" / "tool");
  EXPECT_EQ(missing, std::nullopt);
}

TEST(RunningProgram, FolderHoldsThisProgram) {
  EXPECT_TRUE(std::filesystem::exists(RunningProgramFolder() / "platform_test"));
}

}  // namespace
}  // namespace qnf
