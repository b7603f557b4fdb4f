#include "platform/SystemErrorText.h"

#ifdef _WIN32
#include <asio/error.hpp>
#include <string_view>
// After Asio's, which bring the socket headers that must come first.
#include <windows.h>

#include "platform/WideText.h"
#endif

namespace qnf {

#ifdef _WIN32

namespace {

struct LocalMemory {
  ~LocalMemory() { ::LocalFree(Text); }
  wchar_t* Text = nullptr;
};

}  // namespace

std::string SystemErrorText(const std::error_code& ec) {
  if (ec.category() != std::system_category() && ec.category() != asio::system_category()) {
    return ec.message();
  }
  const auto code = static_cast<DWORD>(ec.value());
  LocalMemory buffer;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer.Text), 0, nullptr);
  std::wstring_view text(buffer.Text ? buffer.Text : L"", buffer.Text ? length : 0);
  // The system's texts end in a line break, some with a space before it.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return "Windows error " + std::to_string(code);
  return Utf8FromWide(text);
}

#else

std::string SystemErrorText(const std::error_code& ec) {
  return ec.message();
}

#endif

}  // namespace qnf
