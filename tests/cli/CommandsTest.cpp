#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "cli/HelpText.h"

namespace qnf::cli {
namespace {

// The first word of each line of `text` from `from` up to the next empty line, read after
// `lead` characters; lines indented further (a meaning wrapped) are passed over.
std::vector<std::string> FirstWords(const std::string& text, std::size_t from, std::size_t lead) {
  std::istringstream in(text.substr(from));
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line) && !line.empty();) {
    if (line.size() <= lead || line[lead] == ' ') continue;
    words.push_back(line.substr(lead, line.find(' ', lead) - lead));
  }
  return words;
}

// --help is written from the table of commands: a command left out of it, or one it names that
// the parser does not know, would send a person to the wrong word.
TEST(Commands, HelpListsExactlyTheTablesCommandsInItsOrder) {
  std::vector<std::string> table;
  for (const CommandRow& command : kCommands) table.emplace_back(command.Word);
  const std::string help = HelpText();

  // "Usage: wifiupdate-cli version ...", then the same indented, "--help | --version" last.
  const std::string usage = std::string("Usage: ") + kProgramName + " ";
  ASSERT_TRUE(help.starts_with(usage));
  std::vector<std::string> synopsis = FirstWords(help, 0, usage.size());
  ASSERT_FALSE(synopsis.empty());
  EXPECT_EQ(synopsis.back(), "--help");
  synopsis.pop_back();
  EXPECT_EQ(synopsis, table);

  const std::string commands = "\nCommands:\n";
  ASSERT_NE(help.find(commands), std::string::npos);
  EXPECT_EQ(FirstWords(help, help.find(commands) + commands.size(), 2), table);
}

}  // namespace
}  // namespace qnf::cli
