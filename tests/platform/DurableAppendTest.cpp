// Appending a line durably, on Linux and, in the Windows unit tests, under Wine.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/DurableAppend.h"
#include "tests/support/ScratchFolder.h"

namespace qnf {
namespace {

std::string Read(const std::filesystem::path& file) {
  // Binary mode keeps Windows from turning "\r\n" into "\n", which would hide a line ending the
  // append got wrong.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST(AppendLineDurably, AppendsWholeLinesAndStartsAfterACutShortLineOnALineOfItsOwn) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    const char* after;
  };
  // An empty file has no line to end, so it gets no leading newline. "one\ntw" lacks its last
  // newline, so one is added first: "tw" stays a broken line and "new" stands whole on the next.
  const Case cases[] = {
      {"a new file", nullptr, "new\n"},
      {"an empty file", "", "new\n"},
      {"after whole lines", "one\ntwo\n", "one\ntwo\nnew\n"},
      {"after a line cut short", "one\ntw", "one\ntw\nnew\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const std::filesystem::path file = folder.Path() / "history.jsonl";
    if (c.before) Write(file, c.before);
    AppendLineDurably(file, "new\n");
    EXPECT_EQ(Read(file), c.after);
  }
}

TEST(AppendLineDurably, RefusesWhatIsNoRegularFileWithTheSystemsCode) {
  const ScratchFolder folder;
  EXPECT_THROW(AppendLineDurably(folder.Path(), "new\n"), std::system_error);
  try {
    // The parent folder is what is missing here: the append may create the file but not the
    // folder.
    AppendLineDurably(folder.Path() / "missing" / "history.jsonl", "new\n");
    FAIL() << "appended in a folder that does not exist";
  } catch (const std::system_error& error) {
#ifdef _WIN32
    // Error codes are equal when both value and category match, so each platform's branch names
    // the category expected there, the system's on Windows and the generic one elsewhere.
    EXPECT_EQ(error.code(), std::error_code(ERROR_PATH_NOT_FOUND, std::system_category()));
#else
    EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
#endif
  }
}

}  // namespace
}  // namespace qnf
