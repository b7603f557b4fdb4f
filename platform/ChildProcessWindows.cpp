#include <windows.h>

#include <algorithm>

#include "platform/ChildProcess.h"
#include "platform/SystemErrorText.h"
#include "platform/WideText.h"

namespace qnf {
namespace {

// The longest path GetModuleFileNameW is asked for; Windows' own limit for long paths.
constexpr DWORD kLongestPath = 32768;

// One word of a command line as the C runtime's parser reads it back: quoted when it holds a
// space, a tab or a quote or is empty, a quote escaped, and the backslashes before a quote or the
// closing quote doubled.
std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// A file the child writes its output into; inheritable, as only these handles are.
HANDLE OutputFile(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A job whose processes are killed when its last handle closes: the child's job, whose handle
// this process holds until the child has ended, and the system closes when this process ends,
// however it ends. None when the system makes none.
HANDLE JobEndingWithThisProcess() {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

std::string LastErrorText() {
  return SystemErrorText(
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

}  // namespace

std::optional<TChildProcess> TChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& out,
                                                  const std::filesystem::path& err,
                                                  std::string& why) {
  std::wstring line = QuotedWord(program.wstring());
  for (const std::string& argument : arguments) {
    const std::optional<std::wstring> wide = WideFromUtf8(argument);
    if (!wide) {
      why = "an argument is not UTF-8";
      return std::nullopt;
    }
    line += L" " + QuotedWord(*wide);
  }
  const HANDLE output = OutputFile(out);
  const HANDLE error = OutputFile(err);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::optional<TChildProcess> child;
  if (output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE ||
      input == INVALID_HANDLE_VALUE) {
    why = LastErrorText();
  } else {
    // Only the three handles are handed down: the command's socket and trace stay this process's.
    HANDLE handed[] = {input, output, error};
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    PROCESS_INFORMATION process{};
    if (::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                    sizeof handed, nullptr, nullptr)) {
      startup.lpAttributeList = attributes;
      // Started suspended, so that it runs no instruction outside the job that ends it with
      // this process.
      if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                           EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                           nullptr, nullptr, &startup.StartupInfo, &process)) {
        HANDLE job = JobEndingWithThisProcess();
        // Without the job (a system that refuses a nested one) it still runs; this process ends
        // it on every way out but its own sudden death.
        if (job && !::AssignProcessToJobObject(job, process.hProcess)) {
          ::CloseHandle(job);
          job = nullptr;
        }
        ::ResumeThread(process.hThread);
        ::CloseHandle(process.hThread);
        child.emplace(TChildProcess(reinterpret_cast<std::intptr_t>(process.hProcess),
                                    reinterpret_cast<std::intptr_t>(job)));
      } else {
        why = LastErrorText();
      }
      ::DeleteProcThreadAttributeList(attributes);
    } else {
      why = LastErrorText();
    }
  }
  for (const HANDLE handle : {output, error, input}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  return child;
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : Handle(other.Handle), Job(other.Job), Status(other.Status) {
  other.Handle = kEnded;
  other.Job = 0;
}

TChildProcess::~TChildProcess() {
  if (Handle != kEnded) Kill();
}

std::optional<int> TChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (Handle == kEnded) return Status;
  const HANDLE process = reinterpret_cast<HANDLE>(Handle);
  if (::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
    return std::nullopt;
  }
  DWORD code = 0;
  Status = ::GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
  ::CloseHandle(process);
  Handle = kEnded;
  CloseJob();
  return Status;
}

int TChildProcess::Kill() {
  if (Handle == kEnded) return Status;
  const HANDLE process = reinterpret_cast<HANDLE>(Handle);
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  Status = ::GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
  ::CloseHandle(process);
  Handle = kEnded;
  CloseJob();
  return Status;
}

void TChildProcess::CloseJob() {
  if (Job != 0) ::CloseHandle(reinterpret_cast<HANDLE>(Job));
  Job = 0;
}

std::filesystem::path RunningProgramFolder() {
  std::wstring path(kLongestPath, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  if (length == 0 || length >= kLongestPath) return {};
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

std::optional<std::filesystem::path> ProgramOnPath(std::string_view name) {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring folders(size, L'\0');
  folders.resize(::GetEnvironmentVariableW(L"PATH", folders.data(), size));
  const std::optional<std::wstring> wideName = WideFromUtf8(name);
  if (!wideName) return std::nullopt;
  for (std::size_t from = 0; from < folders.size();) {
    const std::size_t semicolon = std::min(folders.find(L';', from), folders.size());
    const std::wstring folder = folders.substr(from, semicolon - from);
    from = semicolon + 1;
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / *wideName;
    std::error_code unknown;
    if (std::filesystem::is_regular_file(candidate, unknown)) return candidate;
  }
  return std::nullopt;
}

}  // namespace qnf
