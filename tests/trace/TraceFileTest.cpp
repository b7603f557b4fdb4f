// A trace handed to replay is a customer's file: anything but a regular file of a trace's size is
// refused before it is read, at once, whatever it is.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <variant>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/Translation.h"
#include "trace/TraceReading.h"

namespace qnf {
namespace {

namespace fs = std::filesystem;

// Far longer than a refusal takes; a reader blocked past it is released by the test itself.
constexpr std::chrono::seconds kPrompt{3};

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder =
        fs::temp_directory_path() /
        ("trace-file-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  // Why the file was refused, or "read"; a read still blocked after kPrompt fails the test.
  std::string Read(const fs::path& file) {
    std::packaged_task<std::string()> task([file] {
      const auto read = ReadTraceFile(file);
      if (const auto* refused = std::get_if<TraceUnreadable>(&read)) return refused->Reason;
      return std::string("read");
    });
    auto result = task.get_future();
    std::thread reader(std::move(task));
    if (result.wait_for(kPrompt) != std::future_status::ready) {
      ADD_FAILURE() << file << " still not refused after " << kPrompt.count() << " s";
#ifndef _WIN32
      // A FIFO's open waits for a writer: be one for a moment, so that the reader ends.
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
#endif
    }
    reader.join();
    return result.get();
  }

  fs::path Folder;
};

TEST_F(TraceFile, ReadsARegularFileAndRefusesWhatIsNoneOrTooLarge) {
  const fs::path trace = Folder / "update.log";
  std::ofstream(trace) << "WiFiUpdate trace format 2\n       0.0 ms  version 1.90.0.0\n";
  EXPECT_EQ(Read(trace), "read");
  EXPECT_EQ(Read(Folder / "gone.log"), "no such file");

  // Sparse: as large as it says, without the disk or the memory.
  const fs::path huge = Folder / "huge.log";
  std::ofstream{huge};
  fs::resize_file(huge, kLargestTraceBytes + 1);
  EXPECT_EQ(Read(huge),
            "it is 67108865 bytes, far larger than any trace the tool writes "
            "(67108864 bytes at most)");
}

// In the language in use, the numbers where they belong; the system's words as it gives them.
TEST_F(TraceFile, RefusesInTheLanguageInUse) {
  const InLanguage german(Language::German);
  // Read here, not on Read's thread, whose language is its own.
  const auto reason = [](const fs::path& file) {
    const auto read = ReadTraceFile(file);
    const auto* refused = std::get_if<TraceUnreadable>(&read);
    return refused ? refused->Reason : std::string("read");
  };
  EXPECT_EQ(reason(Folder / "gone.log"), "Datei nicht gefunden");
  const fs::path huge = Folder / "huge.log";
  std::ofstream{huge};
  fs::resize_file(huge, kLargestTraceBytes + 1);
  EXPECT_EQ(reason(huge),
            "Die Datei ist 67108865 Byte gro\u00DF, weit gr\u00F6\u00DFer als jedes "
            "Ablaufprotokoll des Programms (h\u00F6chstens 67108864 Byte)");
#ifndef _WIN32
  EXPECT_EQ(reason("/dev/zero"),
            "Die Datei l\u00E4sst sich nicht \u00F6ffnen: Keine regul\u00E4re Datei");
#endif
}

#ifndef _WIN32
TEST_F(TraceFile, RefusesADeviceOrAFifoAtOnce) {
  const fs::path fifo = Folder / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Read(fifo), "it cannot be opened: Not a regular file");
  EXPECT_EQ(Read("/dev/zero"), "it cannot be opened: Not a regular file");
}
#endif

}  // namespace
}  // namespace qnf
