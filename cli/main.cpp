// wifiupdate-cli: the engine on the command line, for scripts and for updates without a window.

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/HelpText.h"
#include "cli/ManyControllers.h"
#include "cli/Refusal.h"
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "platform/Translation.h"

int main(int argc, char** argv) {
  using namespace qnf::cli;
  const std::vector<std::string> programWords = ProgramWords(argc, argv);
  const std::vector<std::string_view> words(programWords.begin(), programWords.end());
  // Before any text is composed: the refusal of the words themselves is in the language too.
  qnf::UseLanguage(AskedLanguage(words).value_or(qnf::SystemLanguage()));
  const auto parsed = ParseArguments(words);
  if (const auto* refusal = std::get_if<UsageError>(&parsed)) {
    return RefuseCommandLine(*refusal);
  }
  const Arguments& arguments = std::get<Arguments>(parsed);
  // JSON is read by programs: its values, the texts of its errors among them, are English.
  if (arguments.Json) qnf::UseLanguage(qnf::Language::English);
  if (arguments.Command == Action::Help) {
    WriteText(stdout, HelpText());
    return 0;
  }
  if (arguments.Command == Action::ProgramVersion) {
    WriteText(stdout, ProgramVersionText());
    return 0;
  }
  // Two or more controllers: a run of their own, beside that of one, which stays as it was.
  if (!arguments.MoreAddresses.empty()) return RunManyControllers(arguments);
  return CommandOf(arguments.Command)->Run(arguments);
}
