/*
 * Runs word lists through ParseArguments and AskedLanguage and compares what comes back with
 * tables of expected results. Rows in kParsed must give an Arguments equal to the expected one as
 * a whole, rows in kRefused a UsageError with exactly the given message and Json flag, and rows in
 * kAsked a language or none. One value-parameterized test reads each table, and a row's Name
 * becomes part of the test's name. The last test stands apart because it parses while another
 * language is in use. The word lists start after the program's own name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/Arguments.h"

namespace qnf::cli {
namespace {

// Takes a vector so that the last test can pass a braced list and the table tests their Words. The
// views point into string literals, which live as long as the program, so a result may outlast the
// vector made for the call.
std::variant<Arguments, UsageError> Parse(std::vector<std::string_view> words) {
  return ParseArguments(words);
}

// The expected result of an update with nothing else asked for. Fields not set here keep the
// defaults of Arguments, so a row that uses this also claims that the parse left them alone.
Arguments Update(std::string image, std::string address) {
  Arguments arguments;
  arguments.Command = Action::Update;
  arguments.Image = std::move(image);
  arguments.Address = std::move(address);
  return arguments;
}

// The counterpart of Update for a command without an image: Image keeps its default, so the
// comparison would also catch an operand stored by mistake.
Arguments Version(std::string address) {
  Arguments arguments;
  arguments.Command = Action::Version;
  arguments.Address = std::move(address);
  return arguments;
}

// One accepted command line. Expected holds the complete result rather than the fields of
// interest, so a row has to name each field that its words move away from the default.
struct ParsedCase {
  const char* Name;
  std::vector<std::string_view> Words;
  Arguments Expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ParsedCase. Without it the listing would show the raw bytes of the struct.
void PrintTo(const ParsedCase& c, std::ostream* out) {
  *out << c.Name;
}

// Serves the commands that have no helper of their own. An image or address left out stays an
// empty string, as for inspect, which has an image and no address.
Arguments Of(Action command, std::string image = {}, std::string address = {}) {
  Arguments arguments;
  arguments.Command = command;
  arguments.Image = std::move(image);
  arguments.Address = std::move(address);
  return arguments;
}

// Works on its own copy and returns it, so that a row can state its whole expectation in one
// expression. The plain function pointer takes only lambdas without captures, hence the constants
// written inside them.
Arguments With(Arguments arguments, void (*change)(Arguments&)) {
  change(arguments);
  return arguments;
}

// Some rows settle which reading wins. In "--entry-guard=E= 1" only the first '=' separates,
// leaving the four characters "E= 1" as the value. After "--" the word "-fw.QNF" is an image and
// not an option. For "update --bogus -h" a default Arguments is expected: neither the unknown
// option nor the update survives a request for help. With --version in place of -h the result is
// ProgramVersion, again in spite of --bogus and without the missing image being reported.
const ParsedCase kParsed[] = {
    {"Version", {"version", "--address", "127.0.0.7"}, Version("127.0.0.7")},
    // Pasted with what surrounds it; the history and the trace's title get the address alone.
    {"PastedAddress", {"version", "--address", " \t127.0.0.7\r\n"}, Version("127.0.0.7")},
    {"UpdateWithEveryOption",
     {"update", "fw.QNF", "--address", "ctl.local", "--dongle", "--entry-guard", "Ab3!", "--trace",
      "t.txt"},
     With(Update("fw.QNF", "ctl.local"),
          [](Arguments& a) {
            // A flag takes no word after it, so the --entry-guard that follows --dongle is still
            // read as an option.
            a.Dongle = true;
            // Kept exactly as typed, upper and lower case included.
            a.EntryGuard = "Ab3!";
            // The value of --trace goes to TraceFile. Trace is another field, which holds the
            // operand of replay.
            a.TraceFile = "t.txt";
          })},
    {"OptionsFirstAndWithEquals",
     {"--address=127.0.0.7", "--entry-guard=E= 1", "update", "fw.QNF"},
     With(Update("fw.QNF", "127.0.0.7"), [](Arguments& a) { a.EntryGuard = "E= 1"; })},
    {"ImageAfterEndOfOptions",
     {"update", "--address", "h", "--", "-fw.QNF"},
     Update("-fw.QNF", "h")},
    {"HelpWinsOverEverything", {"update", "--bogus", "-h"}, Arguments{}},
    {"HelpAlone", {"--help"}, Arguments{}},
    {"ProgramVersionWinsOverTheRest",
     {"update", "--bogus", "--version"},
     Of(Action::ProgramVersion)},
    {"CheckAsJson",
     {"check", "fw.QNF", "--address", "h", "--dongle", "--json"},
     With(Of(Action::Check, "fw.QNF", "h"),
          [](Arguments& a) {
            // The same flag as for update; check takes an address too and refuses to go without
            // one.
            a.Dongle = true;
            a.Json = true;
          })},
    {"InspectNeedsNoAddress", {"inspect", "fw.QNF"}, Of(Action::Inspect, "fw.QNF")},
    {"UpdateConfirmedAsJson",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--json"},
     With(Update("fw.QNF", "h"),
          [](Arguments& a) {
            a.Confirm = true;
            a.Json = true;
          })},
    {"UpdateConfirmedWithItsWait",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--confirm-wait=45"},
     With(Update("fw.QNF", "h"),
          [](Arguments& a) {
            a.Confirm = true;
            // The bare number on the command line counts seconds. From 1 to 3600 is accepted, as
            // the refusals of 0 and 3601 below show.
            a.ConfirmWait = std::chrono::seconds(45);
          })},
    {"UpdateExpectingTheSameVersion",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--expect-same-version"},
     With(Update("fw.QNF", "h"),
          [](Arguments& a) {
            // Both flags have to be given: --expect-same-version does not switch on --confirm but
            // is refused without it.
            a.Confirm = true;
            a.ExpectSameVersion = true;
          })},
    {"ModelsAsJson",
     {"--json", "models"},
     With(Of(Action::Models), [](Arguments& a) { a.Json = true; })},
    {"UpdateWithALabel",
     {"update", "fw.QNF", "--address", "h", "--label", "Van \"B\", left"},
     With(Update("fw.QNF", "h"), [](Arguments& a) { a.Label = "Van \"B\", left"; })},
    {"History", {"history"}, Of(Action::History)},
    {"TheLastRecordsAsCsv",
     {"history", "--last=12", "--csv"},
     With(Of(Action::History),
          [](Arguments& a) {
            // Any whole number from 1 on will do; 0, -2 and "2x" are among the refusals.
            a.Last = 12;
            a.Csv = true;
          })},
    {"Replay",
     {"replay", "t.trace"},
     With(Of(Action::Replay), [](Arguments& a) { a.Trace = "t.trace"; })},
    // The address of the simulated controller and the replay's own trace, beside its own options.
    // Several controllers, each address trimmed as the only one is.
    {"SeveralAddresses",
     {"update", "fw.QNF", "--address", "127.0.0.2", "--address= 127.0.0.3\n", "--address",
      "ctl.local", "--jobs", "2"},
     With(Update("fw.QNF", "127.0.0.2"),
          [](Arguments& a) {
            a.MoreAddresses = {"127.0.0.3", "ctl.local"};
            // Fewer jobs than addresses is fine: the upper limit here would be 3, the one in
            // Address plus the two in MoreAddresses.
            a.Jobs = 2;
          })},
    {"JobsAsManyAsAddresses",
     {"check", "fw.QNF", "--address", "a", "--address", "b", "--jobs=2"},
     With(Of(Action::Check, "fw.QNF", "a"),
          [](Arguments& a) {
            a.MoreAddresses = {"b"};
            // The limit itself is allowed: two addresses permit 2 jobs, while 3 for two addresses
            // is refused in kRefused.
            a.Jobs = 2;
          })},
    // One at a time is what a single address does anyway.
    {"OneJobForOneAddress",
     {"version", "--address", "a", "--jobs", "1"},
     With(Version("a"), [](Arguments& a) { a.Jobs = 1; })},
    // The language is main's to use; the parse only checks it.
    {"LanguageAnywhere", {"--language", "de", "models"}, Of(Action::Models)},
    {"LanguageAsALocale", {"models", "--language=zh-Hans"}, Of(Action::Models)},
    {"ReplayWithEverything",
     {"replay", "--image", "fw.QNF", "t.trace", "--address", "127.0.0.2", "--trace", "r.trace",
      "--simulator=sim"},
     With(Of(Action::Replay),
          [](Arguments& a) {
            // The operand is found between the options, after --image has taken "fw.QNF" as its
            // value.
            a.Trace = "t.trace";
            // For replay the image comes from an option, as the operand is already the trace. For
            // update, check and inspect it is the operand, and update refuses --image.
            a.Image = "fw.QNF";
            // Optional for replay, as the row with the trace alone shows, and limited to one: a
            // second --address is refused.
            a.Address = "127.0.0.2";
            // Must differ from Trace in this row, or a parse that mixed up the two fields would
            // pass.
            a.TraceFile = "r.trace";
            a.Simulator = "sim";
          })},
};

// Holds no state; it exists to tie TEST_P to the row type and to give the suite its name.
class ParsedArguments : public ::testing::TestWithParam<ParsedCase> {};

TEST_P(ParsedArguments, GiveWhatWasAskedFor) {
  const auto result = Parse(GetParam().Words);
  // Has to stop the test, since std::get in the next line would throw on the other alternative.
  // The message on the right is evaluated only when the assertion fails, and then the variant does
  // hold a UsageError.
  ASSERT_TRUE(std::holds_alternative<Arguments>(result)) << std::get<UsageError>(result).Message;
  EXPECT_EQ(std::get<Arguments>(result), GetParam().Expected);
}

// The row's Name replaces GoogleTest's running number at the end of the test name. Names must
// therefore be unique within the table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, ParsedArguments, ::testing::ValuesIn(kParsed),
                         [](const auto& info) { return std::string(info.param.Name); });

// One refused command line. The text is compared in full, so a change of wording in the parser has
// to be repeated here.
struct RefusedCase {
  const char* Name;
  std::vector<std::string_view> Words;
  const char* Message;
  // Follows from --json being among the words, wherever it stands: "models --trace t.txt --json"
  // is refused for its --trace and still sets it. Even "--json=yes", itself the mistake, counts as
  // asking for JSON.
  bool Json = false;  // the refusal is to be answered in JSON
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.Name;
}

// Near neighbours differ on purpose. A blank only address is "required", while "--address=" or a
// blank second one "needs a value". Addresses are compared after trimming and with all earlier
// ones, so " a " repeats "a" although "b" stands between them. "E\xC3\xA9R" is four bytes long and
// would pass a check of length alone; it is refused because two of them are not ASCII. The "-2"
// after --last is taken as its value and not as an unknown option, so the message can speak of the
// number.
const RefusedCase kRefused[] = {
    {"Nothing", {}, "no command given: version, update, check, inspect, models, history or replay"},
    {"UnknownCommand",
     {"flash", "--address", "h"},
     "unknown command 'flash': version, update, check, inspect, models, history or replay"},
    {"MissingAddress", {"version", "--dongle"}, "--address is required"},
    {"BlankAddress", {"version", "--address", " \n"}, "--address is required"},
    {"EmptyAddress", {"version", "--address="}, "--address needs a value"},
    {"AddressWithoutValue", {"version", "--address"}, "--address needs a value"},
    {"AddressTwice",
     {"version", "--address", "a", "--address", "b", "--address", " a "},
     "--address 'a' is given twice"},
    {"BlankFurtherAddress",
     {"version", "--address", "a", "--address", " "},
     "--address needs a value"},
    {"NoJobs",
     {"version", "--address", "a", "--address", "b", "--jobs", "0"},
     "--jobs '0' is not a whole number from 1 to 2, the number of addresses"},
    {"MoreJobsThanAddresses",
     {"version", "--address", "a", "--address", "b", "--jobs", "3"},
     "--jobs '3' is not a whole number from 1 to 2, the number of addresses"},
    {"JobsNotANumber",
     {"version", "--address", "a", "--address", "b", "--jobs", "all"},
     "--jobs 'all' is not a whole number from 1 to 2, the number of addresses"},
    {"JobsTwice",
     {"version", "--address", "a", "--address", "b", "--jobs", "1", "--jobs", "2"},
     "--jobs is given twice"},
    {"JobsWithoutAController",
     {"models", "--jobs", "1"},
     "models talks to no controller: --jobs does not apply"},
    {"ReplayOfSeveral",
     {"replay", "t.trace", "--address", "127.0.0.2", "--address", "127.0.0.3"},
     "replay takes one --address"},
    {"UnknownOption", {"version", "--address", "h", "-v"}, "unknown option '-v'"},
    {"DongleWithValue", {"version", "--address", "h", "--dongle=yes"}, "--dongle takes no value"},
    {"MissingImage", {"update", "--address", "h"}, "update needs the IMAGE to program"},
    {"TwoImages", {"update", "a.QNF", "b.QNF", "--address", "h"}, "unexpected 'b.QNF'"},
    {"VersionWithImage", {"version", "a.QNF", "--address", "h"}, "unexpected 'a.QNF'"},
    {"GuardTooShort",
     {"version", "--address", "h", "--entry-guard", "ENT"},
     "--entry-guard 'ENT' is not exactly four printable ASCII characters"},
    {"GuardTooLong",
     {"version", "--address", "h", "--entry-guard", "ENTRY"},
     "--entry-guard 'ENTRY' is not exactly four printable ASCII characters"},
    {"GuardWithATab",
     {"version", "--address", "h", "--entry-guard", "EN\tR"},
     "--entry-guard 'EN\\tR' is not exactly four printable ASCII characters"},
    {"GuardOfFourBytesNotAscii",
     {"version", "--address", "h", "--entry-guard", "E\xC3\xA9R"},
     "--entry-guard 'E\\xC3\\xA9R' is not exactly four printable ASCII characters"},
    {"EmptyTrace", {"version", "--address", "h", "--trace="}, "--trace needs a value"},
    {"CheckWithoutImage", {"check", "--address", "h"}, "check needs the IMAGE to check"},
    {"CheckWithoutAddress", {"check", "fw.QNF", "--json"}, "--address is required", true},
    {"InspectWithAnAddress",
     {"inspect", "fw.QNF", "--address", "h"},
     "inspect talks to no controller: --address does not apply"},
    {"ModelsWithATrace",
     {"models", "--trace", "t.txt", "--json"},
     "models talks to no controller: --trace does not apply",
     true},
    {"ModelsWithAnOperand", {"models", "x"}, "unexpected 'x'"},
    {"ConfirmForAnotherCommand",
     {"version", "--address", "h", "--confirm"},
     "--confirm is for update"},
    {"ConfirmWaitAlone",
     {"update", "fw.QNF", "--address", "h", "--confirm-wait", "30"},
     "--confirm-wait needs --confirm"},
    {"ConfirmWaitNotANumber",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--confirm-wait", "2m"},
     "--confirm-wait '2m' is not a whole number of seconds from 1 to 3600"},
    {"ConfirmWaitZero",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--confirm-wait=0"},
     "--confirm-wait '0' is not a whole number of seconds from 1 to 3600"},
    {"ConfirmWaitOverAnHour",
     {"update", "fw.QNF", "--address", "h", "--confirm", "--confirm-wait", "3601"},
     "--confirm-wait '3601' is not a whole number of seconds from 1 to 3600"},
    {"ConfirmWithValue",
     {"update", "fw.QNF", "--address", "h", "--confirm=yes"},
     "--confirm takes no value"},
    {"ExpectSameVersionWithoutConfirm",
     {"update", "fw.QNF", "--address", "h", "--expect-same-version"},
     "--expect-same-version needs --confirm"},
    {"LabelForAnotherCommand",
     {"check", "fw.QNF", "--address", "h", "--label", "van"},
     "--label is for update"},
    {"EmptyLabel", {"update", "fw.QNF", "--address", "h", "--label="}, "--label needs a value"},
    {"LastForAnotherCommand", {"models", "--last", "3"}, "--last is for history"},
    {"CsvForAnotherCommand", {"inspect", "fw.QNF", "--csv"}, "--csv is for history"},
    {"HistoryTalksToNoController",
     {"history", "--address", "h"},
     "history talks to no controller: --address does not apply"},
    {"JsonAndCsv", {"history", "--json", "--csv"}, "--json and --csv exclude each other", true},
    {"LastOfNone", {"history", "--last", "0"}, "--last '0' is not a whole number from 1 on"},
    {"LastNegative", {"history", "--last", "-2"}, "--last '-2' is not a whole number from 1 on"},
    {"LastNotANumber", {"history", "--last", "2x"}, "--last '2x' is not a whole number from 1 on"},
    {"JsonWithValue", {"models", "--json=yes"}, "--json takes no value", true},
    {"ReplayWithoutTrace", {"replay", "--image", "fw.QNF"}, "replay needs the TRACE to replay"},
    {"ReplayTwoTraces", {"replay", "a.trace", "b.trace"}, "unexpected 'b.trace'"},
    {"ImageOptionForUpdate",
     {"update", "fw.QNF", "--address", "h", "--image", "fw.QNF"},
     "--image is for replay"},
    {"SimulatorForVersion",
     {"version", "--address", "h", "--simulator", "s"},
     "--simulator is for replay"},
    {"ReplayWithAnEntryGuard",
     {"replay", "t.trace", "--entry-guard", "ENTR"},
     "replay talks to no controller: --entry-guard does not apply"},
    {"ReplayAsJson",
     {"replay", "t.trace", "--json"},
     "--json is for version, update, check, inspect, models and history",
     true},
    {"UnknownLanguage",
     {"models", "--language", "xx"},
     "unknown language 'xx': en, de, fr, es or zh_CN"},
    {"TraditionalChinese",
     {"models", "--language=zh_TW"},
     "unknown language 'zh_TW': en, de, fr, es or zh_CN"},
    {"LanguageWithoutCode", {"models", "--language"}, "--language needs a value"},
    {"LanguageTwice",
     {"models", "--language", "de", "--language", "fr"},
     "--language is given twice"},
};

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArguments, SayWhyInOneLine) {
  const auto result = Parse(GetParam().Words);
  // Ends the test if the line was accepted after all, before std::get could throw.
  ASSERT_TRUE(std::holds_alternative<UsageError>(result));
  // Covers the escaping as well: the tab in the entry guard comes back as a backslash and a "t",
  // which keeps the message on one line.
  EXPECT_EQ(std::get<UsageError>(result).Message, GetParam().Message);
  EXPECT_EQ(std::get<UsageError>(result).Json, GetParam().Json);
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusedArguments, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.Name); });

// One search for the language alone. No value in Asked stands for "not given" as well as for
// "given but unusable".
struct AskedCase {
  const char* Name;
  std::vector<std::string_view> Words;
  std::optional<Language> Asked;
};

void PrintTo(const AskedCase& c, std::ostream* out) {
  *out << c.Name;
}

// AskedLanguage refuses nothing: the unknown "xx" and a missing code both give no language, and
// complaining about them is left to ParseArguments. It passes over "--bogus" and goes on looking,
// but stops at "--", after which "--language" is an operand. Codes are matched loosely:
// "de_AT.UTF-8" is German despite its region and encoding, and "zh-Hans" is simplified Chinese.
const AskedCase kAsked[] = {
    {"None", {"models"}, std::nullopt},
    {"Separate", {"models", "--language", "fr"}, Language::French},
    {"WithEquals", {"--language=de_AT.UTF-8", "frob"}, Language::German},
    {"BeforeAnyCheck", {"--bogus", "--language", "zh-Hans"}, Language::ChineseSimplified},
    {"UnknownCode", {"models", "--language", "xx"}, std::nullopt},
    {"WithoutCode", {"models", "--language"}, std::nullopt},
    {"AfterTheEndOfOptions", {"models", "--", "--language", "de"}, std::nullopt},
};

class AskedLanguages : public ::testing::TestWithParam<AskedCase> {};

// Read before the parse, so that the parse's refusals are in it.
TEST_P(AskedLanguages, AreFoundBeforeTheParse) {
  // Compares optionals, so a language found where none is expected fails just as a wrong one does.
  EXPECT_EQ(AskedLanguage(GetParam().Words), GetParam().Asked);
}

INSTANTIATE_TEST_SUITE_P(Arguments, AskedLanguages, ::testing::ValuesIn(kAsked),
                         [](const auto& info) { return std::string(info.param.Name); });

// A refusal in JSON is read by a program; the same refusal without --json by a person.
TEST(Arguments, RefuseInTheLanguageInUseButInEnglishForJson) {
  // Needs a name: an unnamed object would be destroyed at the end of this statement, before either
  // parse.
  const InLanguage german(Language::German);
  const auto told = Parse({"history", "--last", "0"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(told));
  // The escapes are the low opening and high closing quotation marks of German, so the quoting is
  // translated along with the words.
  EXPECT_EQ(std::get<UsageError>(told).Message, "--last \u201E0\u201C ist keine ganze Zahl ab 1");
  // The same mistake with German still in use; --json is the only difference, so it alone accounts
  // for the English text.
  const auto json = Parse({"history", "--last", "0", "--json"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(json));
  EXPECT_EQ(std::get<UsageError>(json).Message, "--last '0' is not a whole number from 1 on");
}

}  // namespace
}  // namespace qnf::cli
