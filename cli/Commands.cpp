#include "cli/Commands.h"

#include <vector>

namespace qnf::cli {
namespace {

// The words of the rows that `picked` takes, the last two joined by `lastJoin`.
std::string WordList(bool (*picked)(const CommandRow&), std::string_view lastJoin) {
  std::vector<std::string_view> words;
  for (const CommandRow& row : kCommands) {
    if (picked(row)) words.push_back(row.Word);
  }
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? lastJoin : std::string_view(", ");
    list += words[i];
  }
  return list;
}

}  // namespace

std::string CommandWords() {
  return WordList([](const CommandRow&) { return true; }, " or ");
}

std::string JsonCommandWords() {
  return WordList([](const CommandRow& row) { return row.TakesJson; }, " and ");
}

}  // namespace qnf::cli
