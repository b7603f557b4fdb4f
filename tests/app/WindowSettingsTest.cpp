/*
 * Checks what outlives a single command or window: the stored settings and the trace files. The
 * window tests change QSettings, then either build a new window or click the programming button,
 * and compare the result with the window's fields, the commands the simulator heard and the trace
 * on disk. Settings are shared by every QSettings object in the process, which is how a value
 * written here reaches the window. The last test needs no window and drives the trace folder's
 * clean-up directly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ControllerFixture.h"
#include "support/ImageFiles.h"
#include "support/TraceLines.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;

// Two MCUs waiting in their boot loaders, type 1 (raw code 0x00): a quick, complete update.
qnf::sim::SimulatorConfig TwoMcuBootLoader() {
  // The model byte and the start offset must agree with TwoMcuImage below, which carries 0x00 as
  // its model byte and starts its data at 0x200.
  qnf::sim::SimulatorConfig config;
  config.WakeReply = ".";
  config.Mode = ControllerMode::BootLoader;
  config.ModelByte = 0x00;
  config.McuCount = 2;
  config.LoaderType = 1;
  config.StartOffset = 0x200;
  config.FlashSize = 0x4000;
  return config;
}

// A file of 0x5000 = 20480 bytes, the size the trace test expects in its header, with 40 bytes of
// data from 0x200 and the model byte at 0x2.
std::vector<std::uint8_t> TwoMcuImage() {
  return MostlyErasedImage(0x5000, 0x200, 40, 0x2, 0x00);
}

// The bytes of every "sent" line of a trace, in order.
std::vector<std::string> SentDatagrams(const QString& tracePath) {
  // A trace that cannot be opened gives an empty list rather than an error, so callers must
  // compare against something that is not empty.
  std::ifstream trace(QFile::encodeName(tracePath).toStdString());
  std::vector<std::string> sent;
  for (std::string line; std::getline(trace, line);) {
    const auto datagram = ParseDatagramLine(line);
    if (datagram && datagram->Direction == "sent") sent.push_back(datagram->Bytes);
  }
  return sent;
}

using WindowSettingsTest = ControllerFixture;

TEST_F(WindowSettingsTest, TheAddressTheDongleTickAndTheImageSurviveARestart) {
  Window->eIPAddress->setText("127.0.0.9");
  Window->cbUsingVeldrisWiFiDongle->setChecked(true);
  Window->ePGMFileName->setText("/images/fw.QNF");
  // The old window is destroyed before the new one is built, so whatever it remembers must be in
  // the settings by now; nothing can pass from one to the other in memory.
  Window.reset();

  Window = std::make_unique<TfUpdate>();
  EXPECT_EQ(Window->eIPAddress->text(), "127.0.0.9");
  EXPECT_TRUE(Window->cbUsingVeldrisWiFiDongle->isChecked());
  EXPECT_EQ(Window->ePGMFileName->text(), "/images/fw.QNF");
  EXPECT_TRUE(Window->btPGMLoad->isEnabled()) << "a remembered image can be programmed at once";
  EXPECT_EQ(Window->ControllerAddress(), "127.0.0.9") << "and the engine reads the same";
  EXPECT_TRUE(Window->DongleTicked());
}

TEST_F(WindowSettingsTest, SupportValuesAreWrittenOutWithTodaysDefaultsAndTakeEffect) {
  // The window the fixture has already built must have stored these defaults; nothing in this test
  // writes them before they are read.
  QSettings settings;
  EXPECT_EQ(settings.value("Controller/DefaultAddress").toString(),
            QString::fromLatin1(kDefaultControllerAddress.data()));
  EXPECT_EQ(settings.value("Controller/EntryGuard").toString(), "ENTR");

  // A default address of its own, for a window that has never been given one.
  settings.remove("Window/Address");
  settings.setValue("Controller/DefaultAddress", "127.0.0.7");
  settings.sync();
  // The new window is built before the assignment destroys the old one, so nothing the old one
  // might store on its way out can bring back the removed address first.
  Window = std::make_unique<TfUpdate>();
  EXPECT_EQ(Window->eIPAddress->text(), "127.0.0.7");
}

TEST_F(WindowSettingsTest, TheConfiguredEntryGuardGoesIntoEveryEntryCommand) {
  StartController(TwoMcuBootLoader());
  // Stored after the window exists, so the test also requires that the guard is read when a
  // command runs and not just once at start-up.
  QSettings().setValue("Controller/EntryGuard", "GRD1");
  ImageFiles images;
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("g.QNF", TwoMcuImage())));
  ASSERT_TRUE(Click(Window->btPGMLoad));
  EXPECT_EQ(Status(), "Update Complete. Turn off power.");
  std::vector<std::string> entries;
  for (const auto& entry : Sim->Trace()) {
    if (entry.Bytes.starts_with(":Q")) entries.push_back(entry.Bytes);
  }
  // One entry command per MCU, in order: ":Q", the MCU's number, the four guard characters and a
  // carriage return.
  EXPECT_EQ(entries, (std::vector<std::string>{":Q1GRD1\r", ":Q2GRD1\r"}));
}

TEST_F(WindowSettingsTest, AMalformedEntryGuardIsRefusedBeforeAnythingIsSent) {
  // Characters outside ASCII must not turn into valid ones on the way ('?' for the euro sign).
  const QString guards[] = {"GRD",
                            "GRD12",
                            "GR\tD",
                            QString("GR") + QChar(0xC9) + "D",
                            QString("GR") + QChar(0x20AC) + "D",
                            ""};
  for (const QString& guard : guards) {
    SCOPED_TRACE(guard.toStdString());
    StartController(TwoMcuBootLoader());
    QSettings().setValue("Controller/EntryGuard", guard);
    ImageFiles images;
    Window->ePGMFileName->setText(QString::fromStdString(images.Write("g.QNF", TwoMcuImage())));
    ASSERT_TRUE(Click(Window->btPGMLoad));
    EXPECT_EQ(Boxes.texts(), QStringList{"The boot loader entry guard must be exactly four "
                                         "printable ASCII characters."});
    EXPECT_TRUE(Sim->Trace().empty()) << "nothing sent";
    EXPECT_EQ(images.OpenInFolder(), 0);
    EXPECT_TRUE(Window->btVersion->isEnabled());
    // The comparison above wants exactly one text, so a box left from this round would fail the
    // next one.
    Boxes.Clear();
    Sim->Stop();
  }
}

TEST_F(WindowSettingsTest, EachCommandLeavesATraceOfExactlyWhatWentOut) {
  StartController(TwoMcuBootLoader());
  ImageFiles images;
  const std::string image = images.Write("t.QNF", TwoMcuImage());
  Window->ePGMFileName->setText(QString::fromStdString(image));
  Window->cbUsingVeldrisWiFiDongle->setChecked(true);
  // A guard other than the default "ENTR" shows that the trace records the value in use, not a
  // fixed text.
  QSettings().setValue("Controller/EntryGuard", "GRD1");
  ASSERT_TRUE(Click(Window->btPGMLoad));
  ASSERT_EQ(Status(), "Update Complete. Turn off power.");

  const QString path = Window->LastTracePath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).absolutePath().startsWith(qEnvironmentVariable("XDG_STATE_HOME")))
      << path.toStdString();
  std::vector<std::string> heard;
  // The simulator's record is the independent witness: the trace must list the same datagrams,
  // byte for byte and in the same order.
  for (const auto& entry : Sim->Trace()) heard.push_back(entry.Bytes);
  EXPECT_EQ(SentDatagrams(path), heard);

  // Support reads what ran with which inputs first, and how it ended last.
  std::vector<std::string> lines;
  std::ifstream trace(QFile::encodeName(path).toStdString());
  // Each line starts with a time that changes from run to run; cutting after the five characters
  // of " ms  " leaves text that can be compared.
  for (std::string line; std::getline(trace, line);)
    lines.push_back(line.substr(line.find(" ms  ") + 5));
  // Must stay an assertion that ends the test: the iterator ranges below reach seven lines from
  // the start and three from the end, and would leave a shorter vector.
  ASSERT_GT(lines.size(), 10u);
  const std::vector<std::string> header{"command update", "image \"" + image + "\", 20480 bytes",
                                        "address \"127.0.0.1\"", "dongle ticked",
                                        "entry guard \"GRD1\""};
  EXPECT_EQ(lines[0], "version 1.89.0.0");
  EXPECT_EQ(std::vector(lines.begin() + 2, lines.begin() + 7), header);
  const std::vector<std::string> outcome{
      "outcome complete", "last status \"Update Complete. Turn off power.\"", "last box none"};
  EXPECT_EQ(std::vector(lines.end() - 3, lines.end()), outcome);
}

// The newest traces stay, as many as the limit on their number and on their bytes allows.
TEST(CommandTraceFolder, KeepsOnlyTheNewest) {
  struct Case {
    const char* name;
    int count;
    int kept;
    std::uintmax_t keptBytes;
    std::size_t noteBytes;  // each trace's own bulk
    int expectKept;
  };
  using qnf::window::TCommandTraces;
  // In the first row the number decides: 52 traces, 50 stay. In the second the bytes do: two
  // traces of a little over 10000 fit into 25000, a third would pass 30000. In the third even one
  // trace exceeds 5000, yet the newest must stay.
  const Case cases[] = {
      {"fifty, by number", 52, TCommandTraces::kKept, TCommandTraces::kKeptBytes, 0, 50},
      {"two, by size", 5, TCommandTraces::kKept, 25000, 10000, 2},
      {"one larger than the limit, alone", 3, TCommandTraces::kKept, 5000, 10000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::filesystem::path> made;
    {
      // The inner scope destroys the trace keeper before the folder is listed, so the checks see
      // its final state.
      TCommandTraces traces(folder.path().toStdString(), c.kept, c.keptBytes);
      for (int i = 0; i < c.count; ++i) {
        // The names tell the traces' order by their milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        traces.Start({"version", "", std::nullopt, "127.0.0.1", false, "ENTR"});
        // Start hooks the new trace into the global UDPPort, and the note below is written through
        // that pointer, so a null one must end the test here.
        ASSERT_NE(UDPPort.Trace, nullptr);
        UDPPort.Trace->Note(std::string(c.noteBytes, 'x'));
        traces.Finish({"version-shown", "1.3.40", ""});
        // Paths are collected in the order of creation, which the check of the newest below relies
        // on.
        made.push_back(traces.LastPath());
      }
    }
    const QStringList left = QDir(folder.path()).entryList({"*.log"}, QDir::Files);
    EXPECT_EQ(left.size(), c.expectKept);
    for (std::size_t i = 0; i < made.size(); ++i) {
      // With five made and two kept, i = 3 gives 3 + 2 >= 5 and stays, while i = 2 gives 4 and
      // must be gone. Adding on the left avoids an unsigned subtraction that could wrap.
      const bool newest = i + static_cast<std::size_t>(c.expectKept) >= made.size();
      EXPECT_EQ(std::filesystem::exists(made[i]), newest) << i;
    }
  }
}

}  // namespace
