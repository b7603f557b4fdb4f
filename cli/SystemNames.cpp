/*
 * Fetches the command line's words as UTF-8 and turns such a word into a path: on Windows by way
 * of UTF-16, elsewhere by taking the words as they are.
 */
#include "cli/SystemNames.h"

#ifdef _WIN32
#include <windows.h>
// Needs windows.h first.
#include <shellapi.h>

#include <memory>

#include "platform/WideText.h"
#endif

namespace qnf::cli {

#ifdef _WIN32

std::vector<std::string> ProgramWords(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  std::vector<std::string> utf8;
  // If the split fails, words is null and the list stays empty; otherwise the loop skips word 0,
  // the program's name.
  for (int i = 1; words && i < count; ++i) utf8.push_back(Utf8FromWide(words.get()[i]));
  return utf8;
}

std::optional<std::filesystem::path> FilePathOf(const std::string& name) {
  std::optional<std::wstring> wide = WideFromUtf8(name);
  if (!wide) return std::nullopt;
  return std::filesystem::path(std::move(*wide));
}

#else

std::vector<std::string> ProgramWords(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::filesystem::path> FilePathOf(const std::string& name) {
  return std::filesystem::path(name);
}

#endif

}  // namespace qnf::cli
