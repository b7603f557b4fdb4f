#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/ConsoleFrontEnd.h"
#include "cli/HistoryReports.h"
#include "cli/JsonReports.h"
#include "cli/Reports.h"
#include "cli/TextColumns.h"
#include "cli/TraceComparison.h"
#include "platform/Translation.h"
#include "update/ImageFit.h"
#include "update/ModelListing.h"
#include "update/ModelTable.h"
#include "update/ProgrammingPlan.h"

namespace qnf::cli {
namespace {

TEST(TextColumns, CountTheColumnsATerminalGivesEachCharacter) {
  struct Case {
    std::string_view Text;
    std::size_t Width;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\u00E9", 4},              // precomposed: two bytes, one column
      {"cafe\u0301", 4},             // a combining accent takes no column
      {"\u7248\u672C", 4},           // Chinese: two columns each
      {"\u7248\u672C\uFF1A1.0", 9},  // a full-width colon is wide too
      {"\uFF21\uFF22", 4},           // full-width Latin letters
      {"50\u00A0%", 4},              // a no-break space is one
      {"a\xFF"
       "b",
       3},              // a byte that is no UTF-8 takes one
      {"\xE7\x89", 2},  // a character cut short: its bytes one each
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.Text), c.Width) << c.Text;
}

TEST(TextColumns, CutByColumnsNeverInsideACharacter) {
  struct Case {
    std::string_view Text;
    std::size_t Columns;
    std::string_view Cut;
  };
  const Case cases[] = {
      {"abcdef", 4, "abcd"},
      {"\u4E2D\u6587\u5B57", 5, "\u4E2D\u6587"},  // half a Chinese character is none
      {"\u4E2D\u6587\u5B57", 6, "\u4E2D\u6587\u5B57"},
      {"ab\u4E2D", 3, "ab"},
      {"e\u0301x", 1, "e\u0301"},  // the accent stays with its letter
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToWidth(c.Text, c.Columns), c.Cut) << c.Text;
}

TEST(TextColumns, ChineseCellsLineUpByTheirColumns) {
  const std::vector<std::vector<std::string>> rows{
      {"\u65F6\u95F4", "\u578B\u53F7", "\u7ED3\u679C"},
      {"2026-12-16", "0x0B", "complete"},
      {"\u4ECA\u5929", "\u7535\u673A\u63A7\u5236\u5668", "-"}};
  EXPECT_EQ(AlignedColumns(rows),
            "\u65F6\u95F4        \u578B\u53F7        \u7ED3\u679C\n"
            "2026-12-16  0x0B        complete\n"
            "\u4ECA\u5929        \u7535\u673A\u63A7\u5236\u5668  -\n");
  // A least width holds a column wider than its cells; a wider cell widens it all the same.
  const std::size_t least[] = {12, 2};
  EXPECT_EQ(AlignedColumns(std::span(rows).first(2), least),
            "\u65F6\u95F4          \u578B\u53F7  \u7ED3\u679C\n"
            "2026-12-16    0x0B  complete\n");
}

// The columns a line's text takes, counted apart from the code under test: each character one,
// a Chinese ideograph or full-width form two.
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const bool wide =
        byte == 0xE4 || byte == 0xE5 || byte == 0xE6 || byte == 0xE7 || byte == 0xE8 ||
        byte == 0xE9 ||
        (byte == 0xEF && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC);
    columns += wide ? 2 : 1;
  }
  return columns;
}

// The columns at which each cell of a table's line starts, cells being apart by two spaces or
// more.
std::vector<std::size_t> CellStarts(const std::string& line) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = line.find("  "); at != std::string::npos; at = line.find("  ", at)) {
    const std::size_t next = line.find_first_not_of(' ', at);
    if (next == std::string::npos) break;
    starts.push_back(Columns(line.substr(0, next)));
    at = next;
  }
  return starts;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::vector<UpdateRecord> TwoRecords() {
  UpdateRecord first;
  first.Time = "2026-12-16T18:32:29+01:00";
  first.Label = "L3";
  first.Address = "127.0.0.2";
  first.Model = "0x0B";
  first.Image = "fw-2.QNF";
  first.VersionBefore = "1.88";
  first.VersionAfter = "1.89";
  first.Outcome = "complete";
  first.DurationSeconds = 42.25;
  UpdateRecord second = first;
  second.Label.reset();
  second.VersionAfter.reset();
  second.Outcome = "stopped";
  return {first, second};
}

TEST(HistoryTable, ItsColumnsLineUpUnderChineseHeadings) {
  const InLanguage chinese(Language::ChineseSimplified);
  const std::vector<std::string> lines = Lines(HistoryTable(TwoRecords()));
  ASSERT_EQ(lines.size(), 3u);
  // The headings are translated; the records' own values are not.
  EXPECT_TRUE(lines[0].starts_with("\u65F6\u95F4")) << lines[0];
  EXPECT_NE(lines[1].find("complete"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(CellStarts(line), CellStarts(lines[1])) << line;
  }
}

// An image of model 0x00's size whose model byte fits model 0x00 and not 0x02, which has the
// same size.
std::vector<std::uint8_t> ImageOfModelZero() {
  const ProgrammingProfile& profile = model_table::kProfiles.front().Profile;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(profile.FileLength), 0x5A);
  image[static_cast<std::size_t>(profile.IDAddress)] = 0x00;
  return image;
}

CheckedController CheckedModelZero(const std::vector<std::uint8_t>& image) {
  CheckedController controller;
  controller.RawModel = 0x80;
  controller.Model = 0x00;
  controller.Profile = model_table::kProfiles.front().Profile;
  controller.Plan = PlanProgramming(controller.Profile, image);
  controller.Dongle = true;
  controller.Sha256 = "0f1e2d3c";
  return controller;
}

// The words of the English text (runs of three letters or more, numbers and names with digits
// left out) that the translated text still has.
std::set<std::string> EnglishWordsLeft(const std::string& english, const std::string& translated,
                                       const std::set<std::string>& kept) {
  const auto words = [](const std::string& text) {
    std::set<std::string> found;
    std::string token;
    const auto end = [&] {
      bool letters = token.size() >= 3;
      for (const char c : token) letters = letters && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      if (letters) found.insert(token);
      token.clear();
    };
    for (const char c : text) {
      const bool part = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      if (part) {
        token += c;
      } else {
        end();
      }
    }
    end();
    return found;
  };
  const std::set<std::string> translatedWords = words(translated);
  std::set<std::string> left;
  for (const std::string& word : words(english)) {
    if (translatedWords.contains(word) && !kept.contains(word)) left.insert(word);
  }
  return left;
}

// What models prints of its own: the refusals' texts under it are the update's.
std::string ModelsReportOwnLines() {
  std::string own;
  for (const std::string& line : Lines(ModelsReport(ListModels()))) {
    if (!line.starts_with("    ")) own += line + "\n";
  }
  return own;
}

ReadTrace TraceOf(const std::string& reply, const std::string& status, const std::string& outcome) {
  const std::string text =
      "WiFiUpdate trace format 2\n       0.0 ms  version 1.89.0.0\n"
      "       0.1 ms  address \"127.0.0.2\"\n"
      "       1.0 ms  sent         4  3A 65 31 0D  |:e1\xC2\xB7|\n"
      "       2.0 ms  received     3  " +
      reply +
      "\n"
      "       3.0 ms  status \"" +
      status +
      "\"\n"
      "       4.0 ms  outcome " +
      outcome + "\n";
  auto read = ReadTraceText(text);
  EXPECT_TRUE(std::holds_alternative<ReadTrace>(read));
  return std::get<ReadTrace>(read);
}

// What a replay that went otherwise says of the differences: the datagrams, the outcome, the
// texts.
std::string ShownDifferences() {
  TraceAgreement agreement;
  const std::vector<TraceDifference> differences =
      CompareTraces(TraceOf("65 30 0D  |e0\xC2\xB7|", "1.3.0B", "complete"),
                    TraceOf("65 31 0D  |e1\xC2\xB7|", "1.3.0C", "stopped"), "127.0.0.2", agreement);
  EXPECT_EQ(differences.size(), 3u);
  std::string text;
  for (const TraceDifference& difference : differences) {
    text += difference.What + "\n";
    for (const std::string& line : difference.Shown) text += line + "\n";
  }
  return text;
}

std::string PrintedReports() {
  const std::vector<std::uint8_t> image = ImageOfModelZero();
  const ImageInspection fits = InspectImage(static_cast<std::int64_t>(image.size()), image);
  const ImageInspection misfit = InspectImage(1234, {});
  TracedDatagramLine sent;
  sent.Line = 57;
  sent.Direction = TracedDirection::Sent;
  sent.BytesKnown = true;
  sent.Bytes = {0x3A, 0x65, 0x31, 0x0D};
  TracedDatagramLine received = sent;
  received.Direction = TracedDirection::Received;
  received.Bytes.assign(140, 0x55);
  return ModelsReportOwnLines() + InspectionReport("fw-0.QNF", fits, "0f1e2d3c") +
         InspectionReport("fw-1.QNF", misfit, std::nullopt) + CheckReport(CheckedModelZero(image)) +
         HistoryTable(TwoRecords()) + ErrorLines("E1", "", "t1") + ErrorLines("E2", "", "") +
         ShownDatagram(sent) + "\n" + ShownDatagram(received, 100) + "\n" + ShownDifferences();
}

// A few representative outputs: every word of theirs is the language's, but for the names,
// the units and the words that scripts read (the history's outcomes, the option names).
TEST(TranslatedReports, LeaveNoEnglishWordInGermanOrChinese) {
  const std::string english = PrintedReports();
  ASSERT_NE(english.find("Ready to update."), std::string::npos);
  // German has "Codes" and "Flash" too; the traces' words ("status") and the outcomes' names
  // stay as support reads them in the trace.
  const std::set<std::string> kept{"MCU",   "MCUs",  "SHA",    "QNF",      "Codes",
                                   "Flash", "trace", "status", "complete", "stopped"};
  const Language languages[] = {Language::German, Language::ChineseSimplified};
  for (const Language language : languages) {
    const InLanguage in(language);
    const std::string translated = PrintedReports();
    // The history's outcomes and the option --trace are the program's words.
    std::set<std::string> left = EnglishWordsLeft(english, translated, kept);
    EXPECT_TRUE(left.empty()) << Info(language).Code << ": "
                              << nlohmann::json(std::vector(left.begin(), left.end())) << "\n"
                              << translated;
  }
}

TEST(TranslatedReports, DecimalsFollowTheLanguage) {
  using namespace std::chrono_literals;
  const InLanguage german(Language::German);
  EXPECT_EQ(DurationText(1940ms), "1,9 s");
  EXPECT_EQ(DurationText(182s), "3:02");
}

// Read by programs: the same bytes whatever the person's language.
TEST(TranslatedReports, JsonAndCsvStayEnglish) {
  const std::vector<std::uint8_t> image = ImageOfModelZero();
  const ImageInspection fits = InspectImage(static_cast<std::int64_t>(image.size()), image);
  const auto written = [&] {
    return HistoryCsv(TwoRecords()) + JsonLine(ModelsJson(ListModels())) +
           JsonLine(InspectionJson("fw-0.QNF", fits, "0f1e2d3c")) +
           JsonLine(CheckedControllerJson(CheckedModelZero(image)));
  };
  const std::string english = written();
  for (const Language language : {Language::German, Language::ChineseSimplified}) {
    const InLanguage in(language);
    EXPECT_EQ(written(), english) << Info(language).Code;
  }
}

// What the engine composes while a --json command runs is English; without --json it is the
// person's.
TEST(TranslatedReports, JsonCommandsComposeTheirTextsInEnglish) {
  const InLanguage german(Language::German);
  {
    const EnglishForJson english(true);
    EXPECT_EQ(Tr("Stopped."), "Stopped.");
  }
  {
    const EnglishForJson english(false);
    EXPECT_EQ(Tr("Stopped."), "Abgebrochen.");
  }
  const UserText text([] { return Tr("cannot open the trace file {1}", "t.log"); });
  EXPECT_EQ(TextFor(true, text), "cannot open the trace file t.log");
  EXPECT_EQ(TextFor(false, text),
            "Die Ablaufprotokoll-Datei t.log l\u00E4sst sich nicht \u00F6ffnen");
}

// In French the percent sign follows a no-break space: two bytes, one column, and the bar takes
// every column the terminal gives.
TEST(TranslatedReports, TheProgressBarFillsTheTerminalWhateverItsLettersBytes) {
  const InLanguage french(Language::French);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{std::tmpfile(), &std::fclose};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err{std::tmpfile(), &std::fclose};
  TConsoleFrontEnd frontEnd(Arguments{}, out.get(), err.get(), true);
  frontEnd.FollowTerminalWidth([] { return 40; });
  frontEnd.ShowProgress(0, 4);
  frontEnd.ShowProgress(2, 4);
  std::fflush(out.get());
  std::rewind(out.get());
  std::string text;
  for (int c; (c = std::fgetc(out.get())) != EOF;) text += static_cast<char>(c);
  const std::string last = text.substr(text.rfind('\r') + 1);
  // "[####...] 50 %  encore 0:01": the bar narrowed to what the figures leave of 39 columns.
  EXPECT_TRUE(last.starts_with("[#")) << last;
  EXPECT_NE(last.find("] 50\u00A0%  encore "), std::string::npos) << last;
  EXPECT_EQ(DisplayWidth(last), 39u) << last;
}

}  // namespace
}  // namespace qnf::cli
