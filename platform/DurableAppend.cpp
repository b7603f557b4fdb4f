#include "platform/DurableAppend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace qnf {
namespace {

[[noreturn]] void RaiseFileError(int error) {
  throw std::system_error(error, std::generic_category());
}

struct Descriptor {
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  int Fd = -1;
};

// A file just made is only found again after a power loss once its folder's entry is on the disk
// too. Best effort: the line itself is already there.
void SyncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  Descriptor dir;
  dir.Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.Fd >= 0) ::fsync(dir.Fd);
}

}  // namespace

void AppendLineDurably(const std::filesystem::path& file, std::string_view line) {
  // Without waiting: a FIFO would hold the open until something reads it.
  Descriptor out;
  out.Fd =
      ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (out.Fd < 0) RaiseFileError(errno);
  struct stat info {};
  if (::fstat(out.Fd, &info) != 0) RaiseFileError(errno);
  if (S_ISDIR(info.st_mode)) RaiseFileError(EISDIR);
  if (!S_ISREG(info.st_mode)) RaiseFileError(EINVAL);

  std::string text;
  if (info.st_size > 0) {
    char last = '\n';
    ssize_t got = 0;
    do {
      got = ::pread(out.Fd, &last, 1, info.st_size - 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0) RaiseFileError(errno);
    if (got == 1 && last != '\n') text += '\n';
  }
  text += line;

  // A regular file takes the whole line in one write; a short one (a full disk) goes on where
  // it stopped, still at the end.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(out.Fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(out.Fd) != 0) RaiseFileError(errno);
  if (info.st_size == 0) SyncFolderOf(file);
}

}  // namespace qnf
