/*
 * Tells what a stream is connected to and writes text to it, once for Windows and once for other
 * systems. On Windows, WriteText sends UTF-16 straight to a console and uses the C library for
 * anything else; ConsoleOf makes that distinction for it and for the cursor and width queries.
 */
#include "cli/Terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/WideText.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qnf::cli {

#ifdef _WIN32

namespace {

// The console the stream writes to, or nothing for a pipe, a file or the NUL device.
HANDLE ConsoleOf(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for a handle that is not a console, which is the test here; _isatty would
  // accept the NUL device too.
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  return ::_isatty(::_fileno(stream)) != 0;
}

bool MovesCursor(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  if (!console || !::GetConsoleMode(console, &mode)) return false;
  // Asking can change the console: if escape sequences are off, this turns them on and leaves them
  // on.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE console = ConsoleOf(stream);
  if (!console || !::GetConsoleScreenBufferInfo(console, &info)) return 0;
  // Both edges are inclusive: 0 to 79 is 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteText(std::FILE* stream, std::string_view text) {
  if (const HANDLE console = ConsoleOf(stream)) {
    if (const std::optional<std::wstring> wide = WideFromUtf8(text)) {
      // What went out through the C library before goes first.
      std::fflush(stream);
      DWORD written = 0;
      ::WriteConsoleW(console, wide->data(), static_cast<DWORD>(wide->size()), &written, nullptr);
      return;
    }
  }
  // Also reached on a console when the text could not be converted to UTF-16.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

#else

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

bool MovesCursor(std::FILE* stream) {
  return IsTerminal(stream);
}

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

#endif

}  // namespace qnf::cli
