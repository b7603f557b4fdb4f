/*
 * Runs whole updates through the window against a simulated controller and compares the flash of
 * the MCUs byte for byte with what the image should leave there. A Row of kRows feeds both sides:
 * ControllerFor turns it into a simulator configuration, ImageFor into a firmware file and
 * ExpectedFlash into the expected contents. Update clicks the button, after which ExpectProgrammed
 * and ExpectIdleAfterwards check the result. Further tests look at the order of commands for two
 * MCUs, the progress figures, an erased image and a read-only file.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QProgressBar>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/ControllerFixture.h"
#include "support/ImageFiles.h"

namespace {

using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::Fault;
using qnf::sim::FaultAction;

// A profile as the test knows it, written from the controller table independently of the tool.
struct Row {
  const char* name;
  // The code the controller reports; the file carries imageByte, which may differ, such as 0x02
  // for the controller 0x1A.
  std::uint8_t rawCode;
  bool bootLoader;
  std::uint8_t imageByte;
  int mcus;
  std::size_t fileLength, flashLength, start, idAddress;
  std::uint8_t loaderType;
  std::size_t blockSize;
};

// Tests below pick rows 0, 1 and 6 by index, so a new row belongs at the end.
const Row kRows[] = {
    {"two MCUs, type 1", 0x00, true, 0x00, 2, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"one MCU, type 1", 0x1A, false, 0x02, 1, 0x5000, 0x4000, 0x200, 0x2, 1, 16},
    {"two MCUs, type 2", 0xB6, true, 0x05, 2, 0x8000, 0x8000, 0x600, 0xE, 2, 64},
    {"type 3", 0xA2, false, 0xA3, 1, 0x8000, 0x8000, 0x600, 0xE, 3, 64},
    {"type 5", 0x07, true, 0x07, 1, 0x10000, 0x10000, 0x1400, 0xFFE0, 5, 1024},
    {"type 6, 0x09", 0x09, false, 0x09, 1, 0x20000, 0x20000, 0x7000, 0x6FFC, 6, 512},
    {"type 8", 0x0B, true, 0x0B, 1, 0x4000, 0x4000, 0xC00, 0xBFC, 8, 64},
    {"type 6, 0x20", 0x2F, false, 0x20, 1, 0x10000, 0x10000, 0xC00, 0xBFC, 6, 512},
    {"type 6, 0x40", 0xC5, true, 0xC0, 1, 0x80000, 0x80000, 0x10000, 0x7FFC, 6, 512},
    {"type 6, 0x88", 0x0E, false, 0x8A, 1, 0x20000, 0x20000, 0x6000, 0x5FFC, 6, 512},
};

std::string HexPair(std::uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

class UpdateTest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    QObject::connect(Window.get(), &TfUpdate::StatusChanged,
                     [this](const QString& text) { Statuses << text; });
  }

  // The row's code goes into both ModelByte and the version reply, so the controller reports the
  // same model in either mode; code 0x1A makes the version "01031A".
  qnf::sim::SimulatorConfig ControllerFor(const Row& row) {
    auto config = QuickController();
    config.Mode = row.bootLoader ? ControllerMode::BootLoader : ControllerMode::Application;
    config.ModelByte = row.rawCode;
    config.VersionReply = qnf::sim::VersionReplyFor("0103" + HexPair(row.rawCode));
    config.McuCount = row.mcus;
    config.LoaderType = row.loaderType;
    config.StartOffset = static_cast<std::uint32_t>(row.start);
    config.FlashSize = row.flashLength;
    return config;
  }

  // The five extra bytes make the data end inside a block: type 1 with three blocks gets 3 * 16 +
  // 5 = 53 bytes, so a fourth, partly filled block is needed.
  std::vector<std::uint8_t> ImageFor(const Row& row, std::size_t dataBlocks = 3) {
    return MostlyErasedImage(row.fileLength, row.start, dataBlocks * row.blockSize + 5,
                             row.idAddress, row.imageByte);
  }

  void Update(const std::string& path) {
    Window->ePGMFileName->setText(QString::fromStdString(path));
    ASSERT_TRUE(Click(Window->btPGMLoad));
  }

  // What the controller's flash must hold after programming `image`.
  static std::vector<std::uint8_t> ExpectedFlash(const Row& row, std::vector<std::uint8_t> image) {
    // The last four bytes of the flash do not count in the search for the end of the data. With
    // the last byte that is not 0xFF at 0x234 and blocks of 16, end is 0x235 and rounds up to
    // 0x240. In the type-5 row the model byte at 0xFFE0 pulls the end up to 0x10000, so the erased
    // middle is programmed as well.
    std::size_t end = row.flashLength - 4;
    while (end > 0 && image[end - 1] == 0xFF) --end;
    end = (end + row.blockSize - 1) / row.blockSize * row.blockSize;
    // An image that is erased from the start on still gets one block: for type 8 the search stops
    // at 0xC00 or below, and the end becomes 0xC40.
    end = std::max(end, row.start + row.blockSize);
    std::vector<std::uint8_t> flash(row.flashLength, 0xFF);
    for (std::size_t i = row.start; i < end; ++i) {
      // Type 1 boot loaders never see 0xFF at odd addresses: it is sent as 0x3F.
      flash[i] = (row.loaderType == 1 && i % 2 == 1 && image[i] == 0xFF) ? 0x3F : image[i];
    }
    return flash;
  }

  void ExpectProgrammed(const Row& row, const std::vector<std::uint8_t>& image) {
    const auto expected = ExpectedFlash(row, image);
    for (int mcu = 1; mcu <= row.mcus; ++mcu) {
      const auto flash = Sim->Flash(mcu);
      // std::mismatch takes just the start of the second range, so a shorter flash would be read
      // past its end. A longer one is allowed if the rest is still erased.
      ASSERT_GE(flash.size(), expected.size());
      const auto mismatch = std::mismatch(expected.begin(), expected.end(), flash.begin());
      EXPECT_EQ(mismatch.first, expected.end()) << "MCU " << mcu << " differs at offset 0x"
                                                << std::hex << (mismatch.first - expected.begin());
      EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(expected.size()), flash.end(),
                              [](auto b) { return b == 0xFF; }));
    }
  }

  void ExpectIdleAfterwards(bool updateEnabled = true) {
    EXPECT_FALSE(UDPPort.Enabled());
    EXPECT_EQ(Images.OpenInFolder(), 0) << "the image file is closed";
    EXPECT_TRUE(Window->btVersion->isEnabled());
    EXPECT_TRUE(Window->btSelectPGMFile->isEnabled());
    EXPECT_TRUE(Window->ePGMFileName->isEnabled());
    EXPECT_EQ(Window->btPGMLoad->isEnabled(), updateEnabled);
    EXPECT_FALSE(Window->Busy());
  }

  QStringList Statuses;
  ImageFiles Images;
};

TEST_F(UpdateTest, EveryProfileProgramsEveryMcuByteForByte) {
  // The window stays the same from row to row while the simulator is started anew, so a state left
  // behind by one profile would show in the next.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    StartController(ControllerFor(row));
    const auto image = ImageFor(row);
    const auto start = steady_clock::now();
    Update(Images.Write("image.QNF", image));
    std::printf("[ update ] %-18s %.2f s\n", row.name,
                duration<double>(steady_clock::now() - start).count());
    EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join("|").toStdString();
    EXPECT_EQ(Status(), "Update Complete. Turn off power.");
    EXPECT_EQ(Window->StatusColor(), clLime);
    ExpectProgrammed(row, image);
    for (int mcu = 1; mcu <= row.mcus; ++mcu) EXPECT_EQ(Sim->Mcu(mcu).Finishes, 1u);
    ExpectIdleAfterwards();
    Sim->Stop();
  }
}

TEST_F(UpdateTest, EveryDialectProgramsThroughAnEchoingLink) {
  for (const Row& row : kRows) {
    // These two lines keep one row per loader type: 0x1A for type 1, 0x2F for type 6, and the
    // single rows of the others.
    if (row.rawCode != 0x1A && row.loaderType == 1) continue;
    if (row.loaderType == 6 && row.rawCode != 0x2F) continue;
    SCOPED_TRACE(row.name);
    auto config = ControllerFor(row);
    config.Echo = true;
    StartController(config);
    const auto image = ImageFor(row, 2);
    Update(Images.Write("echo.QNF", image));
    EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join("|").toStdString();
    EXPECT_EQ(Status(), "Update Complete. Turn off power.");
    EXPECT_TRUE(Engine().SimpleBusMode);
    ExpectProgrammed(row, image);
    Sim->Stop();
  }
}

TEST_F(UpdateTest, TwoMcusAreEnteredFirstThenProgrammedInTurn) {
  const Row& row = kRows[0];
  StartController(ControllerFor(row));
  // 128 bytes from the start: eight type-1 blocks per MCU.
  auto image = MostlyErasedImage(row.fileLength, row.start, 128, row.idAddress, row.imageByte);
  // A last byte of 0xFF would count as erased flash and could shorten the data; 0x00 fixes it at
  // 128 / 16 = 8 blocks.
  image[row.start + 127] = 0x00;
  // Every figure the bar shows, as a share of the whole update, and whether it is in view at
  // each progress text.
  std::vector<int> bar;
  QObject::connect(Window->pbProgress, &QProgressBar::valueChanged,
                   [&](int value) { bar.push_back(value * 100 / Window->pbProgress->maximum()); });
  int barHidden = 0;
  QObject::connect(Window.get(), &TfUpdate::StatusChanged, [&](const QString& text) {
    if (text.contains(" of MCU ") && !Window->pbProgress->isVisible()) ++barHidden;
  });
  Update(Images.Write("two.QNF", image));
  ASSERT_EQ(Status(), "Update Complete. Turn off power.");
  EXPECT_FALSE(Window->pbProgress->isVisible()) << "hidden once no update runs";

  std::vector<std::string> programming;
  bool afterDetection = false;
  for (const auto& entry : Sim->Trace()) {
    // What comes before the first entry command is detection and is left out. A run of block
    // datagrams is recorded as one "block"; back() is valid there because the entry command itself
    // has been pushed first.
    afterDetection = afterDetection || entry.Kind == CommandKind::Entry;
    if (afterDetection && entry.Kind != CommandKind::Block) programming.push_back(entry.Bytes);
    if (afterDetection && entry.Kind == CommandKind::Block) {
      if (programming.back() != "block") programming.push_back("block");
    }
  }
  const std::vector<std::string> expected{":Q1ENTR\r", "UUUUU....", ":Q2ENTR\r", "UUUUU....", ".",
                                          ".",         "P1.",       "block",     "X",         ".",
                                          ".",         "P2.",       "block",     "X"};
  EXPECT_EQ(programming, expected);
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 8u);
  EXPECT_EQ(Sim->Mcu(2).BlocksAccepted, 8u);

  QStringList progress;
  for (const QString& s : Statuses) {
    if (s.contains(" of MCU ")) progress << s;
  }
  QStringList expectedProgress;
  for (int mcu : {1, 2}) {
    // Eight blocks give steps of 12.5, and halves go to the even number, so 12.5 shows as 12 but
    // 37.5 as 38. The bar's figures below are cut off instead: 6 of 16 blocks is 37.5 and gives
    // 37.
    for (int p : {12, 25, 38, 50, 62, 75, 88, 100}) {
      expectedProgress << QString("%1% of MCU %2").arg(p).arg(mcu);
    }
  }
  EXPECT_EQ(progress, expectedProgress);
  ExpectProgrammed(row, image);

  // One bar for both MCUs: from 0 to 100 once, never backwards, a figure for every block.
  const std::vector<int> expectedBar{0,  6,  12, 18, 25, 31, 37, 43, 50,
                                     56, 62, 68, 75, 81, 87, 93, 100};
  EXPECT_EQ(bar, expectedBar);
  EXPECT_EQ(barHidden, 0);
}

TEST_F(UpdateTest, AnErasedRangeStillSendsOneBlockAndShowsFullProgress) {
  const Row& row = kRows[6];  // type 8: the model byte lies below the programmed range
  StartController(ControllerFor(row));
  const auto image = MostlyErasedImage(row.fileLength, row.start, 0, row.idAddress, row.imageByte);
  // Guards the test's own premise: with data in the programmed range, the single block expected
  // below would say nothing about an erased one.
  ASSERT_TRUE(std::all_of(image.begin() + static_cast<long>(row.start), image.end(),
                          [](auto b) { return b == 0xFF; }));
  Update(Images.Write("erased.QNF", image));
  EXPECT_EQ(Status(), "Update Complete. Turn off power.");
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 1u);
  EXPECT_TRUE(Statuses.contains("100% of MCU 1")) << Statuses.join("|").toStdString();
}

TEST_F(UpdateTest, AReadOnlyImageProgramsAndIsNeverWritten) {
  const Row& row = kRows[1];
  StartController(ControllerFor(row));
  const auto image = ImageFor(row);
  const std::string path = Images.Write("readonly.QNF", image);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto modified = std::filesystem::last_write_time(path);
  // Permission bits do not stop root, so look at how the file is held while it is open.
  QStringList accessModes;
  // Status changes arrive while the update holds the file, which makes them a moment to look at
  // its open mode.
  QObject::connect(Window.get(), &TfUpdate::StatusChanged, [&] {
    for (const int mode : Images.AccessModesInFolder()) {
      accessModes << (mode == O_RDONLY ? "read-only" : "writable");
    }
  });
  Update(path);
  // Without a sample the next check would pass on an empty list.
  EXPECT_FALSE(accessModes.isEmpty());
  EXPECT_FALSE(accessModes.contains("writable")) << accessModes.join(",").toStdString();
  EXPECT_TRUE(Boxes.boxes().empty()) << Boxes.texts().join("|").toStdString();
  EXPECT_EQ(Status(), "Update Complete. Turn off power.");
  ExpectProgrammed(row, image);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

}  // namespace
