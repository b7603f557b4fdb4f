#include "cli/Commands.h"

#include <vector>

namespace qnf::cli {
namespace {

// `words` joined by the list's comma, the last two by `lastTwo` ("{1} or {2}").
std::string Listed(std::span<const std::string_view> words, std::string_view lastTwo) {
  std::string head;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    // TRANSLATORS: between the words of a list, "version, update, check or replay".
    if (i > 0) head += TrIn("list", ", ");
    head += words[i];
  }
  if (words.size() < 2) return words.empty() ? std::string() : std::string(words.front());
  return Filled(lastTwo, {head, words.back()});
}

std::vector<std::string_view> WordsOf(bool (*picked)(const CommandRow&)) {
  std::vector<std::string_view> words;
  for (const CommandRow& row : kCommands) {
    if (picked(row)) words.push_back(row.Word);
  }
  return words;
}

}  // namespace

std::string OneOf(std::span<const std::string_view> words) {
  // TRANSLATORS: the end of a list of choices: {1} is all but the last word, {2} the last.
  return Listed(words, Tr("{1} or {2}"));
}

std::string AllOf(std::span<const std::string_view> words) {
  // TRANSLATORS: the end of a list of all its words: {1} is all but the last word, {2} the last.
  return Listed(words, Tr("{1} and {2}"));
}

std::string CommandWords() {
  return OneOf(WordsOf([](const CommandRow&) { return true; }));
}

std::string JsonCommandWords() {
  return AllOf(WordsOf([](const CommandRow& row) { return row.TakesJson; }));
}

}  // namespace qnf::cli
