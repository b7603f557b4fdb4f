// The engine in the person's language, against the simulator: the front-end is given the texts in
// German, while the trace, the history and the command's result, which programs and support read,
// keep the English ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Translation.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/ScratchFolder.h"
#include "update/UpdateHistory.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;
using qnf::CommandOutcome;

// Fixture that runs the engine with German texts and gives each test a trace and a history file in
// its own scratch folder. The language is set by a free function, not on the engine, so it would
// carry over into later tests if TearDown did not put English back.
class InGerman : public EngineTest {
 protected:
  void SetUp() override {
    qnf::UseLanguage(qnf::Language::German);
    Request.Trace = Folder.Path() / "update.trace";
    Request.TraceTitle = "update";
    Request.History = Folder.Path() / "history.jsonl";
  }
  void TearDown() override {
    qnf::UseLanguage(qnf::Language::English);
    EngineTest::TearDown();
  }

  std::string TraceText() const {
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
    // so the tests also search the trace for English lines that must be there; the search for
    // German alone would pass on nothing.
    std::ifstream in(*Request.Trace, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The trace holds no word of the person's language.
  void ExpectNoGermanIn(const std::string& trace) {
    // Pieces chosen so that the English texts do not match: "Byte (" is found in "100 Byte (0x64)"
    // but not in "100 bytes (0x64)", and "Datei" also covers "Dateiname".
    for (const char* german : {"Bitte", "Steuerung", "Datei", "Byte (", "Läuft", "noch "}) {
      EXPECT_EQ(trace.find(german), std::string::npos) << german << " in the trace:\n" << trace;
    }
  }

 public:
  // Public, as are the members below, because the Arrange functions of kRefusals are not members
  // of the fixture and reach it from outside.
  void RestartController(qnf::sim::SimulatorConfig config) { StartController(std::move(config)); }

  ScratchFolder Folder;
  ImageFiles Images;
};

// Compares whole texts, not parts of them.
bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

TEST_F(InGerman, AnUpdateAndItsWatchingShowGermanAndRecordEnglish) {
  qnf::sim::SimulatorConfig config = TwoMcuApplication();
  // The two times add up to 1.8 s, well inside the 8 s of ConfirmWait below, so the new version
  // can be seen before the watching ends.
  config.PowerCycleAfterUpdate = {300ms, 1500ms, true, {}};
  StartController(config);
  FrontEnd.FileName = Images.Write("image.QNF", TwoMcuImage());
  Request.ConfirmWait = 8s;
  Update();
  ASSERT_EQ(Result.Outcome, CommandOutcome::Confirmed) << Result.LastBoxDetails;

  // What the person read.
  const std::vector<std::string> shown = FrontEnd.Statuses();
  EXPECT_TRUE(Holds(shown, "Verbindung zu einer Motorsteuerung wird hergestellt ..."));
  EXPECT_TRUE(Holds(shown, "Bitte warten..."));
  // The German text has a no-break space before the percent sign, where the trace below has
  // "100%". An ordinary space here would not match.
  EXPECT_TRUE(Holds(shown, "100\u00A0% von MCU 2"));
  EXPECT_EQ(FrontEnd.Status, "Aktualisierung abgeschlossen. Schalten Sie die Stromversorgung aus.");
  ASSERT_FALSE(FrontEnd.Confirmations.empty());
  EXPECT_EQ(FrontEnd.Confirmations.front(),
            "Schalten Sie die Steuerung aus und wieder ein: Dann startet die neue Firmware.");
  EXPECT_EQ(FrontEnd.Confirmations.back(), "Läuft jetzt mit 1.4.04 (vorher 1.3.04).");
  ASSERT_FALSE(FrontEnd.TimeLeftRows.empty());
  // The search stops before the last digit because the first row may come a moment late: with 8 s
  // to wait, both 0:08 and 0:07 fit.
  EXPECT_NE(FrontEnd.TimeLeftRows.front().find(" (noch 0:0"), std::string::npos)
      << FrontEnd.TimeLeftRows.front();

  // What programs and support read.
  EXPECT_EQ(Result.LastStatus, "Update Complete. Turn off power.");
  ASSERT_FALSE(Result.Confirmations.empty());
  EXPECT_EQ(Result.Confirmations.front(),
            "Turn the controller off, then on: its new firmware starts then.");
  EXPECT_EQ(Result.Confirmations.back(), "Now running 1.4.04 (was 1.3.04).");
  const std::string trace = TraceText();
  // These are the English counterparts of the texts checked above, and the 8 s is the ConfirmWait
  // set before the update.
  for (const char* line :
       {"status \"Wait...\"", "status \"100% of MCU 2\"", "watching the power cycle for 8 s",
        "confirmation \"Now running 1.4.04 (was 1.3.04).\"",
        "last status \"Update Complete. Turn off power.\""}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << " not in the trace:\n" << trace;
  }
  ExpectNoGermanIn(trace);
  const qnf::HistoryReading history = qnf::ReadUpdateHistory(*Request.History);
  // The update and the watching after it make one record together. The assertion also guards the
  // index below.
  ASSERT_EQ(history.Records.size(), 1u);
  EXPECT_EQ(history.Records[0].Outcome, "confirmed");
}

// A refusal or a failure: its box and details in German on the screen, in English in the result
// and the trace.
struct Refused {
  const char* Name;
  // Runs after the test has started a two-MCU controller and named a fitting image, so a case
  // changes only the one thing that makes the command fail.
  std::function<void(InGerman&, qnf::EngineRequest&, RecordingFrontEnd&)> Arrange;
  CommandOutcome Outcome;
  // Starts with "box:" or "standard:", the kind of box. Box below holds the English text without
  // such a prefix.
  std::string ShownBox;      // as the front-end records it
  std::string ShownDetails;  // the details' start
  std::string Box;
  std::string Details;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refused.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refused& refused, std::ostream* out) {
  *out << refused.Name;
}

class GermanRefusal : public InGerman, public ::testing::WithParamInterface<Refused> {};

TEST_P(GermanRefusal, IsShownInGermanAndKeptInEnglish) {
  const Refused& refused = GetParam();
  StartController(TwoMcuApplication());
  FrontEnd.FileName = Images.Write("image.QNF", TwoMcuImage());
  refused.Arrange(*this, Request, FrontEnd);
  Update();
  EXPECT_EQ(Result.Outcome, refused.Outcome) << qnf::OutcomeName(Result.Outcome);
  ASSERT_EQ(FrontEnd.Boxes.size(), 1u);
  EXPECT_EQ(FrontEnd.Boxes[0].Event, refused.ShownBox);
  // Only the start is compared, so a case can stop before details it does not pin down. An empty
  // ShownDetails accepts whatever the details say.
  EXPECT_TRUE(FrontEnd.Boxes[0].Details.starts_with(refused.ShownDetails))
      << FrontEnd.Boxes[0].Details;
  EXPECT_EQ(Result.LastBox, refused.Box);
  EXPECT_TRUE(Result.LastBoxDetails.starts_with(refused.Details)) << Result.LastBoxDetails;
  const std::string trace = TraceText();
  // The quotes on both sides make this match the whole text of the box, not a part of a longer
  // one.
  EXPECT_NE(trace.find("\"" + refused.Box + "\""), std::string::npos) << trace;
  // The trace gives each line of the details a line of its own.
  const std::string firstLine = refused.Details.substr(0, refused.Details.find('\n'));
  // "wrong size" is cut at its line break; "entry guard" has none, so find gives npos and substr
  // keeps it all. The search has no closing quote, since Details may end in the middle of a line.
  // "conversion error" has no details and skips it.
  if (!firstLine.empty()) {
    EXPECT_NE(trace.find("details \"" + firstLine), std::string::npos) << trace;
  }
  ExpectNoGermanIn(trace);
}

// clang-format off
const Refused kRefusals[] = {
    {.Name = "wrong size",
     .Arrange = [](InGerman& test, qnf::EngineRequest&, RecordingFrontEnd& frontEnd) {
       // 100 bytes, 0x64, against the 32768 that the controller takes: both numbers appear in the
       // details expected below.
       frontEnd.FileName = test.Images.Write("short.QNF", std::vector<std::uint8_t>(100, 0xFF));
     },
     .Outcome = CommandOutcome::WrongFileSize,
     .ShownBox = "box:Keine gültige Firmware-Datei für eine Motorsteuerung.",
     .ShownDetails = "Die Datei hat 100 Byte (0x64); die Steuerung, Modell 0x04, nimmt nur Firmware-Dateien von genau 32768 Byte (0x8000).\nKein Modell,",
     .Box = "Not a valid motor controller firmware file.",
     .Details = "The file has 100 bytes (0x64); the controller, model 0x04, takes images of exactly 32768 bytes (0x8000).\nNo model"},
    {.Name = "entry guard",
     .Arrange = [](InGerman&, qnf::EngineRequest& request, RecordingFrontEnd&) { request.EntryGuard = "AB"; },
     .Outcome = CommandOutcome::InvalidEntryGuard,
     .ShownBox = "box:Die Einstiegskennung des Bootloaders muss aus genau vier druckbaren ASCII-Zeichen bestehen.",
     .ShownDetails = "Die geltende Einstiegskennung ist \"AB\" (die Einstellung",
     .Box = "The boot loader entry guard must be exactly four printable ASCII characters.",
     .Details = "The entry guard in force is \"AB\" (the setting"},
    // The standard error box: the tool's own failure, not a system's.
    {.Name = "file name too long",
     .Arrange = [](InGerman&, qnf::EngineRequest&, RecordingFrontEnd& frontEnd) {
       frontEnd.FileName = std::string(300, 'a');
     },
     .Outcome = CommandOutcome::SystemError,
     .ShownBox = "standard:Ungültiger Dateiname",
     .ShownDetails = "Der Dateiname hat 300 Zeichen; erlaubt sind höchstens 259.",
     .Box = "Invalid filename",
     .Details = "The file's name has 300 characters; the longest taken has 259."},
    // A model code that is no number: the controller's characters in the tool's sentence.
    {.Name = "conversion error",
     .Arrange = [](InGerman& test, qnf::EngineRequest&, RecordingFrontEnd&) {
       qnf::sim::SimulatorConfig config = TwoMcuApplication();
       // The last two characters are the model code, read as hexadecimal. G is no such digit, so
       // the conversion fails and its message quotes "$G1".
       config.VersionReply = qnf::sim::VersionReplyFor("0100G1");
       test.RestartController(config);
     },
     .Outcome = CommandOutcome::SystemError,
     .ShownBox = "standard:'$G1' ist kein gültiger ganzzahliger Wert",
     .ShownDetails = "",
     .Box = "'$G1' is not a valid integer value",
     .Details = ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Language, GermanRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return TestNameOf(info.param.Name); });

}  // namespace
}  // namespace engine_test
