// Linux only: this program carries its own fsync and fdatasync, which the durable append reaches
// before the C library's, so that a test can see what each sync was asked to put on the disk, or
// have the disk refuse it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/DurableAppend.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One sync asked for while a test watched: of which file or folder, and what it held then.
struct Sync {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Folder = false;
  std::string Content;     // a file's, as it stood when its sync was asked for
  bool FileThere = false;  // a folder's: whether the watched file was in it yet
};

// Only the test's own thread appends while these are set.
bool Watching = false;
std::filesystem::path WatchedFile;
std::vector<Sync> Syncs;
int RefuseWith = 0;  // the error every sync gives, 0: none

std::string ContentOf(int fd) {
  // Through /proc, so that a descriptor opened for writing alone reads too.
  std::ifstream in("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Notes the sync; false when it is to be refused.
bool Note(int fd) {
  if (!Watching) return true;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    Sync sync;
    sync.Device = info.st_dev;
    sync.Inode = info.st_ino;
    sync.Folder = S_ISDIR(info.st_mode);
    if (S_ISREG(info.st_mode)) sync.Content = ContentOf(fd);
    if (sync.Folder) sync.FileThere = std::filesystem::exists(WatchedFile);
    Syncs.push_back(std::move(sync));
  }
  if (RefuseWith == 0) return true;
  errno = RefuseWith;
  return false;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  return Note(fd) ? real(fd) : -1;
}

// The file's data alone is as good for the line.
extern "C" int fdatasync(int fd) {
  using Fdatasync = int (*)(int);
  static const auto real = reinterpret_cast<Fdatasync>(dlsym(RTLD_NEXT, "fdatasync"));
  return Note(fd) ? real(fd) : -1;
}

namespace qnf {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Same(const Sync& sync, const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == sync.Device &&
         info.st_ino == sync.Inode;
}

// Appends with every sync noted, and refused with `refuseWith` when it is not 0.
void WatchedAppend(const fs::path& file, const std::string& line, int refuseWith = 0) {
  Syncs.clear();
  WatchedFile = file;
  RefuseWith = refuseWith;
  Watching = true;
  struct Stop {
    ~Stop() {
      Watching = false;
      RefuseWith = 0;
    }
  } stop;
  AppendLineDurably(file, line);
}

// A line appended is on the disk when the append returns: the file was synced after its last
// write, and a file just made was found again in its folder, synced after the file was there.
TEST(AppendLineDurably, SyncsTheFileAfterItsLastWriteAndTheFolderOfANewFile) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    bool folderSync;     // the folder's entry must be synced too
  };
  const Case cases[] = {
      {"a new file", nullptr, true},
      {"after whole lines", "one\n", false},
      {"after a line cut short", "one\ntw", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    const fs::path file = folder.Path() / "history.jsonl";
    if (c.before) std::ofstream(file, std::ios::binary) << c.before;

    WatchedAppend(file, "new\n");

    const std::string after = Read(file);
    const Sync* lastOfFile = nullptr;
    bool folderSynced = false;
    for (const Sync& sync : Syncs) {
      if (!sync.Folder && Same(sync, file)) lastOfFile = &sync;
      if (sync.Folder && Same(sync, folder.Path()) && sync.FileThere) folderSynced = true;
    }
    ASSERT_NE(lastOfFile, nullptr) << "the file was never synced";
    EXPECT_EQ(lastOfFile->Content, after) << "the file was last synced before its last write";
    if (c.folderSync) {
      EXPECT_TRUE(folderSynced) << "the new file's folder was not synced after the file was made";
    }
  }
}

// A sync the disk refuses leaves the line unsure, which the caller must hear of.
TEST(AppendLineDurably, ReportsASyncThatFailedWithTheSystemsCode) {
  const ScratchFolder folder;
  const fs::path file = folder.Path() / "history.jsonl";
  std::ofstream(file, std::ios::binary) << "one\n";
  try {
    WatchedAppend(file, "new\n", EIO);
    FAIL() << "the append returned although its sync failed";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
  }
}

}  // namespace
}  // namespace qnf
