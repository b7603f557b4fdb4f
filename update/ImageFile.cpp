#include "update/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/SystemErrorText.h"

namespace {

// what() is the system's reason alone: a text given besides the code would come before it.
[[noreturn]] void RaiseFileError(int error) {
  throw std::system_error(error, std::generic_category());
}

int Descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

bool ImageFile::Open(const std::string& path) {
  Close();
  Failure.clear();
  const auto failed = [this](std::string reason) {
    Failure = std::move(reason);
    return false;
  };
  const auto systemReason = [](int error) {
    return qnf::SystemErrorText(std::error_code(error, std::generic_category()));
  };
  // Without waiting: a FIFO or a device would otherwise hold the open until something answers,
  // and no stop reaches a thread blocked in the system. An image is a regular file, and for one
  // the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(systemReason(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(systemReason(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return failed(S_ISDIR(info.st_mode) ? systemReason(EISDIR) : std::string(kNotARegularFile));
  }
  Handle = fd;
  return true;
}

void ImageFile::Close() {
  if (Handle != kClosed) ::close(Descriptor(Handle));
  Handle = kClosed;
}

std::int64_t ImageFile::Size() const {
  struct stat info {};
  if (::fstat(Descriptor(Handle), &info) != 0) RaiseFileError(errno);
  return static_cast<std::int64_t>(info.st_size);
}

void ImageFile::ReadFromStart(std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(Descriptor(Handle), into.data() + done, into.size() - done,
                              static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError(errno);
    if (n == 0) throw std::system_error(EIO, std::generic_category(), "Read beyond end of file");
    done += static_cast<std::size_t>(n);
  }
}
