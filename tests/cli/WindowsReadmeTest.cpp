// The README that Windows users get beside the programs, as the build makes it from the
// documentation: it must name everything the real program's --help lists, so that the two cannot
// drift apart.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliProcess.h"

namespace qnf::cli::test {
namespace {

// What --help lists, read from its own text.
struct HelpLists {
  std::vector<std::string> Commands;     // "version", "update", ...
  std::vector<std::string> Options;      // "--address", "-h", "--help", ...
  std::vector<std::string> StatusNames;  // "version-shown", "complete", ...
};

HelpLists ListsOf(const std::string& help) {
  enum class Part { Other, Commands, Options, Statuses } part = Part::Other;
  const std::regex command(R"(^  ([a-z]+)\b.*)");
  const std::regex options(R"(^  (-[-a-z]*)(?:, (-[-a-z]*))?[ =].*)");
  const std::regex status(R"(^ +[0-9]+  ([a-z-]+) .*)");
  HelpLists lists;
  std::istringstream lines(help);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (line == "Commands:") {
      part = Part::Commands;
    } else if (line == "Options:") {
      part = Part::Options;
    } else if (line == "Exit statuses:") {
      part = Part::Statuses;
    } else if (line.empty()) {
      part = Part::Other;
    } else if (part == Part::Commands && std::regex_match(line, match, command)) {
      lists.Commands.push_back(match[1]);
    } else if (part == Part::Options && std::regex_match(line, match, options)) {
      // "-h" and "--", the end of the options, are parts of every long option's name.
      for (std::size_t i = 1; i < match.size(); ++i) {
        if (match[i].matched && match[i].length() > 2) lists.Options.push_back(match[i]);
      }
    } else if (part == Part::Statuses && std::regex_match(line, match, status)) {
      lists.StatusNames.push_back(match[1]);
    }
  }
  return lists;
}

TEST(WindowsReadme, NamesEveryCommandOptionAndExitStatusOfTheProgramsHelp) {
  const CliResult help = RunCli({"--help"});
  ASSERT_EQ(help.Status, 0);
  const HelpLists lists = ListsOf(help.Out);
  // The reading of --help itself: a help text laid out anew must not make this test vacuous.
  ASSERT_GE(lists.Commands.size(), 5u) << help.Out;
  ASSERT_GE(lists.Options.size(), 7u) << help.Out;
  ASSERT_GE(lists.StatusNames.size(), 15u) << help.Out;

  const std::string readme = ReadFile(QNF_WINDOWS_README);
  ASSERT_FALSE(readme.empty()) << QNF_WINDOWS_README;
  const auto names = [&readme](const std::string& text) {
    return readme.find(text) != std::string::npos;
  };
  for (const std::string& command : lists.Commands) {
    EXPECT_TRUE(names("wifiupdate-cli " + command)) << "no command " << command;
  }
  for (const std::string& option : lists.Options) {
    EXPECT_TRUE(names(option)) << "no option " << option;
  }
  for (const std::string& name : lists.StatusNames) {
    EXPECT_TRUE(names(name)) << "no exit status " << name;
  }
}

}  // namespace
}  // namespace qnf::cli::test
