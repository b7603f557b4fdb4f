#include "ChildProcess.h"

#include <stdexcept>

#include "platform/WideText.h"

namespace qnf::driver {
namespace {

// A console program gets no window on the display, which could cover the window under test.
constexpr DWORD kCreation = CREATE_NO_WINDOW;
constexpr std::chrono::milliseconds kKillWait{5000};
constexpr std::chrono::milliseconds kAttachLimit{10000};
constexpr std::chrono::milliseconds kAttachRetry{50};

[[noreturn]] void Fail(std::string_view what, const std::filesystem::path& program) {
  throw std::runtime_error(std::string(what) + " " + Utf8FromWide(program.native()) +
                           ": Windows error " + std::to_string(GetLastError()));
}

// The Ctrl+C that stops a child reaches the driver too, on the console it borrows.
BOOL WINAPI KeepRunning(DWORD) {
  return TRUE;
}

struct HandleCloser {
  HANDLE Handle;
  ~HandleCloser() {
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
  }
};

}  // namespace

std::wstring QuotedArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  // Backslashes are literal except before a quote, where they and the quote are escaped.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

TChildProcess::TChildProcess(const std::filesystem::path& program,
                             const std::vector<std::wstring>& arguments,
                             const std::filesystem::path& log) {
  std::wstring commandLine = QuotedArgument(program.native());
  for (const auto& argument : arguments) commandLine += L' ' + QuotedArgument(argument);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HandleCloser output{INVALID_HANDLE_VALUE};
  if (!log.empty()) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Shared, so that the driver reads the log while the program still writes it.
    output.Handle = CreateFileW(log.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output.Handle == INVALID_HANDLE_VALUE) Fail("cannot create the log of", program);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output.Handle;
    startup.hStdError = output.Handle;
  }
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !log.empty(),
                      kCreation, nullptr, nullptr, &startup, &Info)) {
    Fail("cannot start", program);
  }
}

TChildProcess::~TChildProcess() {
  Kill();
  CloseHandle(Info.hThread);
  CloseHandle(Info.hProcess);
}

bool TChildProcess::WaitForExit(std::chrono::milliseconds limit) const {
  return WaitForSingleObject(Info.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

DWORD TChildProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(Info.hProcess, &code);
  return code;
}

void TChildProcess::SendCtrlC() const {
  // A Ctrl+C goes to every process on a console: borrow the child's for the moment. A handler,
  // not the ignore flag, keeps the driver running, since programs started later would inherit
  // the flag.
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  FreeConsole();
  // Wine's console server may be slow to let a second process on a loaded machine: try again
  // for a while before calling it a failure.
  const auto deadline = std::chrono::steady_clock::now() + kAttachLimit;
  while (!AttachConsole(Info.dwProcessId)) {
    const DWORD error = GetLastError();
    if (std::chrono::steady_clock::now() > deadline || WaitForExit(kAttachRetry)) {
      AttachConsole(ATTACH_PARENT_PROCESS);
      throw std::runtime_error("cannot attach to the console of process " +
                               std::to_string(Info.dwProcessId) + ": Windows error " +
                               std::to_string(error));
    }
  }
  const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  FreeConsole();
  AttachConsole(ATTACH_PARENT_PROCESS);
  if (!sent) throw std::runtime_error("cannot send Ctrl+C");
}

void TChildProcess::Kill() {
  if (WaitForExit(std::chrono::milliseconds(0))) return;
  TerminateProcess(Info.hProcess, 1);
  WaitForExit(kKillWait);
}

}  // namespace qnf::driver
