// The trace file's open and read, the one place the trace library meets the system.

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/Translation.h"
#include "trace/TraceReading.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qnf {
namespace {

constexpr std::string_view kNotARegularFile = N_("Not a regular file");

// The system's words, without the line end and full stop Windows puts after them.
std::string Worded(const std::error_code& error) {
  std::string text = error.message();
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

TraceUnreadable CannotOpen(std::string_view why) {
  return {Tr("it cannot be opened: {1}", why)};
}

TraceUnreadable TooLarge(std::int64_t size) {
  return {Tr("it is {1} bytes, far larger than any trace the tool writes ({2} bytes at most)", size,
             kLargestTraceBytes)};
}

TraceUnreadable CannotRead(const std::error_code& error) {
  return {Tr("it cannot be read: {1}", Worded(error))};
}

#ifdef _WIN32

class Handle {
 public:
  explicit Handle(HANDLE handle) : Value(handle) {}
  ~Handle() {
    if (Value != INVALID_HANDLE_VALUE) ::CloseHandle(Value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE operator*() const { return Value; }

 private:
  HANDLE Value;
};

std::error_code LastError() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::variant<std::string, TraceUnreadable> Contents(const std::filesystem::path& file) {
  // A trace being written by a running command is shared for writing too.
  const Handle opened(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (*opened == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return TraceUnreadable{std::string(Tr("no such file"))};
    }
    return CannotOpen(Worded({static_cast<int>(error), std::system_category()}));
  }
  // Devices (NUL, COM1) and pipes are no trace, and a read of one may wait on its other end.
  if (::GetFileType(*opened) != FILE_TYPE_DISK) return CannotOpen(Tr(kNotARegularFile));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(*opened, &size)) return CannotRead(LastError());
  if (size.QuadPart > kLargestTraceBytes) return TooLarge(size.QuadPart);
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD read = 0;
    if (!::ReadFile(*opened, text.data() + done, static_cast<DWORD>(text.size() - done), &read,
                    nullptr)) {
      return CannotRead(LastError());
    }
    if (read == 0) break;
    done += read;
  }
  text.resize(done);
  return text;
}

#else

class Descriptor {
 public:
  explicit Descriptor(int fd) : Value(fd) {}
  ~Descriptor() {
    if (Value >= 0) ::close(Value);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int operator*() const { return Value; }

 private:
  int Value;
};

std::error_code LastError() {
  return {errno, std::generic_category()};
}

std::variant<std::string, TraceUnreadable> Contents(const std::filesystem::path& file) {
  // Without waiting: a FIFO or a device would otherwise hold the open until something answers.
  // For a regular file the flag changes nothing.
  const Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (*opened < 0) {
    if (errno == ENOENT) return TraceUnreadable{std::string(Tr("no such file"))};
    return CannotOpen(Worded(LastError()));
  }
  struct stat info {};
  if (::fstat(*opened, &info) != 0) return CannotRead(LastError());
  if (S_ISDIR(info.st_mode)) return CannotOpen(Worded({EISDIR, std::generic_category()}));
  if (!S_ISREG(info.st_mode)) return CannotOpen(Tr(kNotARegularFile));
  if (info.st_size > kLargestTraceBytes) return TooLarge(info.st_size);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(*opened, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CannotRead(LastError());
    if (n == 0) break;  // shortened while read: what is there is the trace
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

#endif

}  // namespace

std::variant<ReadTrace, TraceUnreadable> ReadTraceFile(const std::filesystem::path& file) {
  auto contents = Contents(file);
  if (auto* refused = std::get_if<TraceUnreadable>(&contents)) return std::move(*refused);
  return ReadTraceText(std::get<std::string>(contents));
}

}  // namespace qnf
