/*
 * Checks that what the window keeps in its settings survives a restart and reaches the commands. A
 * restart is played by destroying the window and building another in the same process, with
 * QSettings as the link between the two. The update tests set a value, run an update against the
 * simulator and compare its trace, or the trace file the window wrote, with what should have gone
 * out. Settings meant for a window's start have to be written before it is built, while the entry
 * guard is picked up by the next command.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fstream>
#include <string>
#include <vector>

#include "qt-window/support/ControllerFixture.h"
#include "support/ImageFiles.h"
#include "support/ScratchFolder.h"
#include "support/TraceLines.h"
#include "support/WorkingFolder.h"

namespace {

using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;

// Two MCUs waiting in their boot loaders, type 1 (raw code 0x00): a quick, complete update.
qnf::sim::SimulatorConfig TwoMcuBootLoader() {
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

// The image is 0x5000 bytes with 40 bytes of data from 0x200, and its byte at 0x2 is 0x00, the
// same value as the simulator's ModelByte above.
std::vector<std::uint8_t> TwoMcuImage() {
  return MostlyErasedImage(0x5000, 0x200, 40, 0x2, 0x00);
}

// The bytes of every "sent" line of a trace, in order.
std::vector<std::string> SentDatagrams(const QString& tracePath) {
  std::ifstream trace(QFile::encodeName(tracePath).toStdString());
  std::vector<std::string> sent;
  for (std::string line; std::getline(trace, line);) {
    // Lines that are no datagram parse to nothing and are skipped, and so are datagrams of another
    // direction; only the bytes of sent ones are kept.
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
  // The first window is gone before the second is built, so whatever the second shows has to come
  // from the stored settings.
  Window.reset();

  Window = std::make_unique<TfUpdate>();
  EXPECT_EQ(Window->eIPAddress->text(), "127.0.0.9");
  EXPECT_TRUE(Window->cbUsingVeldrisWiFiDongle->isChecked());
  EXPECT_EQ(Window->ePGMFileName->text(), "/images/fw.QNF");
  EXPECT_TRUE(Window->btPGMLoad->isEnabled()) << "a remembered image can be programmed at once";
  EXPECT_EQ(Window->ControllerAddress(), "127.0.0.9") << "and the engine reads the same";
  EXPECT_TRUE(Window->DongleTicked());
}

// `WiFiUpdate fw.QNF` names the file in the folder it was started from; a later start from
// another folder must not open another file of that name.
TEST_F(WindowSettingsTest, AnImageNamedRelativelyIsKeptByItsWholeName) {
  const ScratchFolder first, second;
  const auto storedImage = [] {
    return QSettings().value("Window/Image").toString().toStdString();
  };
  // Reads through the fixture's Window at each call, so the same lambda serves the first window
  // and the one that replaces it.
  const auto fileBox = [this] { return Window->ePGMFileName->text().toStdString(); };
  std::string firstImage;
  {
    // The window of the first start is also destroyed inside this block, while the first folder is
    // still the working folder. The expected name is built from current_path() rather than
    // first.Path(), because the system may report a folder reached through a link under another
    // name.
    const WorkingFolder startedIn(first.Path());
    firstImage = (std::filesystem::current_path() / "fw.QNF").string();
    Window = std::make_unique<TfUpdate>();
    Window->OpenImage(*qnf::window::ImageFromArguments({"WiFiUpdate", "fw.QNF"}));
    EXPECT_EQ(fileBox(), firstImage);
    EXPECT_EQ(storedImage(), firstImage);
    Window.reset();
  }
  const WorkingFolder startedIn(second.Path());
  Window = std::make_unique<TfUpdate>();
  EXPECT_EQ(fileBox(), firstImage) << "the file of the first start";
  EXPECT_EQ(storedImage(), firstImage);

  // Typed by hand, a relative name is kept by its whole name as well.
  Window->ePGMFileName->setText("./images/../typed.QNF");
  // The "." and the "images/.." cancel out, so the name kept is the working folder plus typed.QNF,
  // though no images folder was made.
  EXPECT_EQ(storedImage(), (std::filesystem::current_path() / "typed.QNF").string());
}

TEST_F(WindowSettingsTest, SupportValuesAreWrittenOutWithTodaysDefaultsAndTakeEffect) {
  // The fixture's window already exists here and the test has written neither key, so the values
  // read next were put there by the program.
  QSettings settings;
  EXPECT_EQ(settings.value("Controller/DefaultAddress").toString(),
            QString::fromLatin1(kDefaultControllerAddress.data()));
  EXPECT_EQ(settings.value("Controller/EntryGuard").toString(), "ENTR");

  // A default address of its own, for a window that has never been given one.
  settings.remove("Window/Address");
  settings.setValue("Controller/DefaultAddress", "127.0.0.7");
  settings.sync();
  Window = std::make_unique<TfUpdate>();
  EXPECT_EQ(Window->eIPAddress->text(), "127.0.0.7");
}

TEST_F(WindowSettingsTest, TheConfiguredEntryGuardGoesIntoEveryEntryCommand) {
  StartController(TwoMcuBootLoader());
  // Set after the fixture built its window, so the update can send it only if the guard is read
  // when the command runs.
  QSettings().setValue("Controller/EntryGuard", "GRD1");
  ImageFiles images;
  Window->ePGMFileName->setText(QString::fromStdString(images.Write("g.QNF", TwoMcuImage())));
  ASSERT_TRUE(Click(Window->btPGMLoad));
  EXPECT_EQ(Status(), "Update Complete. Turn off power.");
  std::vector<std::string> entries;
  for (const auto& entry : Sim->Trace()) {
    if (entry.Bytes.starts_with(":Q")) entries.push_back(entry.Bytes);
  }
  // One entry command for each MCU, in order: ":Q", the digit 1 or 2, the four guard characters
  // and a carriage return.
  EXPECT_EQ(entries, (std::vector<std::string>{":Q1GRD1\r", ":Q2GRD1\r"}));
}

TEST_F(WindowSettingsTest, AMalformedEntryGuardIsRefusedBeforeAnythingIsSent) {
  // Characters outside ASCII must not turn into valid ones on the way ('?' for the euro sign);
  // the engine's refusal of every other malformed guard is tested on the engine.
  const QString guards[] = {QString("GR") + QChar(0xC9) + "D", QString("GR") + QChar(0x20AC) + "D"};
  // Both guards are four characters long, so only the character outside ASCII can get them
  // refused. 0xC9 would fit in one Latin-1 byte and 0x20AC would not, which covers both ways a
  // conversion could go wrong.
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
    // The next round compares the whole list of texts, so this round's refusal must not be left in
    // it.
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
  QSettings().setValue("Controller/EntryGuard", "GRD1");
  ASSERT_TRUE(Click(Window->btPGMLoad));
  ASSERT_EQ(Status(), "Update Complete. Turn off power.");

  const QString path = Window->LastTracePath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).absolutePath().startsWith(qEnvironmentVariable("XDG_STATE_HOME")))
      << path.toStdString();
  std::vector<std::string> heard;
  for (const auto& entry : Sim->Trace()) heard.push_back(entry.Bytes);
  // The simulator's list holds what arrived, the file's what the window says it sent; they must
  // agree in content, order and number.
  EXPECT_EQ(SentDatagrams(path), heard);

  // Support reads what ran with which inputs first, and how it ended last.
  std::vector<std::string> lines;
  std::ifstream trace(QFile::encodeName(path).toStdString());
  std::string format;
  std::getline(trace, format);
  EXPECT_EQ(format, "WiFiUpdate trace format 2");
  // Cuts each line after its time stamp, so that "12 ms  command update" leaves "command update";
  // the 5 is the length of " ms  ". The format line was read before the loop and is not in the
  // list.
  for (std::string line; std::getline(trace, line);)
    lines.push_back(line.substr(line.find(" ms  ") + 5));
  // Stops the test on a short trace, since the iterator ranges below reach eight lines in from the
  // front and three back from the end.
  ASSERT_GT(lines.size(), 10u);
  // The image's sha256sum beside its size.
  const std::vector<std::string> header{
      "command update",
      "image \"" + image + "\", 20480 bytes",
      "image sha256 "
      "4c453af2f72b7547f1eaaae36309446ac7d3fc66da7c0f53c54b2579d443a949",
      "address \"127.0.0.1\"",
      "dongle ticked",
      "entry guard \"GRD1\""};
  EXPECT_EQ(lines[0], "version 1.89.0.0");
  // Takes the six lines with index 2 to 7. Index 1 is left out of the comparison, and 20480 in the
  // expected text is the image's 0x5000 bytes.
  EXPECT_EQ(std::vector(lines.begin() + 2, lines.begin() + 8), header);
  const std::vector<std::string> outcome{
      "outcome complete", "last status \"Update Complete. Turn off power.\"", "last box none"};
  EXPECT_EQ(std::vector(lines.end() - 3, lines.end()), outcome);
}

}  // namespace
