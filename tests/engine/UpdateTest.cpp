// "Update" through to a programmed controller: every profile byte for byte, through an echoing
// link, two MCUs in turn, an erased range and a read-only image.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/EngineFixture.h"

namespace {

using namespace engine_test;
using namespace std::chrono;
using qnf::sim::CommandKind;
using qnf::sim::ControllerMode;
using qnf::sim::SimulatorConfig;

// Compared with the front end's final status as a whole string, so a change of wording or
// punctuation fails each test here.
constexpr auto kComplete = "Update Complete. Turn off power.";

// A profile as the test knows it, written from the controller table independently of the tool:
// the model code the controller reports and where, the byte its image carries, its MCUs and
// boot-loader dialect, and the image's layout.
struct Profile {
  // Serves as the key for ProfileNamed and as the source of the test names, so no two rows may
  // share one.
  const char* Name;
  // May differ from ImageByte: the one-MCU type 1 controller reports 0x1A but takes an image
  // carrying 0x02.
  std::uint8_t RawCode;
  bool BootLoader;  // reported by the boot loader, else by the application
  std::uint8_t ImageByte;
  int Mcus;
  std::uint8_t LoaderType;
  std::size_t BlockSize;
  // FileLength may exceed FlashLength (0x5000 against 0x4000 for type 1) but must not fall below
  // it, because ExpectedFlash indexes the image by flash address.
  std::size_t FileLength, FlashLength, Start, IdAddress;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Profile's namespace.
// Without it a failing case would print the struct's raw bytes.
void PrintTo(const Profile& profile, std::ostream* out) {
  *out << profile.Name;
}

// clang-format off
const Profile kProfiles[] = {
    {.Name = "two MCUs, type 1", .RawCode = 0x00, .BootLoader = true,  .ImageByte = 0x00,
     .Mcus = 2, .LoaderType = 1, .BlockSize = 16,
     .FileLength = 0x5000,  .FlashLength = 0x4000,  .Start = 0x200,   .IdAddress = 0x2},
    {.Name = "one MCU, type 1",  .RawCode = 0x1A, .BootLoader = false, .ImageByte = 0x02,
     .Mcus = 1, .LoaderType = 1, .BlockSize = 16,
     .FileLength = 0x5000,  .FlashLength = 0x4000,  .Start = 0x200,   .IdAddress = 0x2},
    {.Name = "two MCUs, type 2", .RawCode = 0xB6, .BootLoader = true,  .ImageByte = 0x05,
     .Mcus = 2, .LoaderType = 2, .BlockSize = 64,
     .FileLength = 0x8000,  .FlashLength = 0x8000,  .Start = 0x600,   .IdAddress = 0xE},
    {.Name = "type 3",           .RawCode = 0xA2, .BootLoader = false, .ImageByte = 0xA3,
     .Mcus = 1, .LoaderType = 3, .BlockSize = 64,
     .FileLength = 0x8000,  .FlashLength = 0x8000,  .Start = 0x600,   .IdAddress = 0xE},
    {.Name = "type 5",           .RawCode = 0x07, .BootLoader = true,  .ImageByte = 0x07,
     .Mcus = 1, .LoaderType = 5, .BlockSize = 1024,
     .FileLength = 0x10000, .FlashLength = 0x10000, .Start = 0x1400,  .IdAddress = 0xFFE0},
    {.Name = "type 6, 0x09",     .RawCode = 0x09, .BootLoader = false, .ImageByte = 0x09,
     .Mcus = 1, .LoaderType = 6, .BlockSize = 512,
     .FileLength = 0x20000, .FlashLength = 0x20000, .Start = 0x7000,  .IdAddress = 0x6FFC},
    {.Name = "type 8",           .RawCode = 0x0B, .BootLoader = true,  .ImageByte = 0x0B,
     .Mcus = 1, .LoaderType = 8, .BlockSize = 64,
     .FileLength = 0x4000,  .FlashLength = 0x4000,  .Start = 0xC00,   .IdAddress = 0xBFC},
    {.Name = "type 6, 0x20",     .RawCode = 0x2F, .BootLoader = false, .ImageByte = 0x20,
     .Mcus = 1, .LoaderType = 6, .BlockSize = 512,
     .FileLength = 0x10000, .FlashLength = 0x10000, .Start = 0xC00,   .IdAddress = 0xBFC},
    {.Name = "type 6, 0x40",     .RawCode = 0xC5, .BootLoader = true,  .ImageByte = 0xC0,
     .Mcus = 1, .LoaderType = 6, .BlockSize = 512,
     .FileLength = 0x80000, .FlashLength = 0x80000, .Start = 0x10000, .IdAddress = 0x7FFC},
    {.Name = "type 6, 0x88",     .RawCode = 0x0E, .BootLoader = false, .ImageByte = 0x8A,
     .Mcus = 1, .LoaderType = 6, .BlockSize = 512,
     .FileLength = 0x20000, .FlashLength = 0x20000, .Start = 0x6000,  .IdAddress = 0x5FFC},
};
// clang-format on

const Profile& ProfileNamed(std::string_view name) {
  // The name must match a row exactly: the iterator is dereferenced directly.
  return *std::find_if(std::begin(kProfiles), std::end(kProfiles),
                       [name](const Profile& p) { return p.Name == name; });
}

// Keeps the leading zero, high digit first: 0x07 gives "07" and 0xB6 gives "B6".
std::string HexPair(std::uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

class UpdateTest : public EngineTest {
 protected:
  SimulatorConfig ControllerFor(const Profile& profile) {
    SimulatorConfig config;
    config.Mode = profile.BootLoader ? ControllerMode::BootLoader : ControllerMode::Application;
    config.ModelByte = profile.RawCode;
    // The same code goes into the version reply and into ModelByte, so the two agree: 0xB6 makes
    // the text "0103B6".
    config.VersionReply = qnf::sim::VersionReplyFor("0103" + HexPair(profile.RawCode));
    config.McuCount = profile.Mcus;
    config.LoaderType = profile.LoaderType;
    config.StartOffset = static_cast<std::uint32_t>(profile.Start);
    config.FlashSize = profile.FlashLength;
    return config;
  }

  // The five extra bytes make the data end inside a block. Three 16-byte blocks and 5 bytes are 53
  // bytes, so a fourth, mostly erased block has to be sent too.
  std::vector<std::uint8_t> ImageFor(const Profile& profile, std::size_t dataBlocks = 3) {
    return MostlyErasedImage(profile.FileLength, profile.Start, dataBlocks * profile.BlockSize + 5,
                             profile.IdAddress, profile.ImageByte);
  }

  // The controller must be running, and any front end hook set, before this call. The tests read
  // the outcome as soon as it returns.
  void UpdateWith(const std::string& path) {
    FrontEnd.FileName = path;
    Update();
  }

  // What the controller's flash must hold after programming `image`.
  static std::vector<std::uint8_t> ExpectedFlash(const Profile& profile,
                                                 const std::vector<std::uint8_t>& image) {
    // The search for the last data byte skips the flash's final four bytes, so data found only
    // there does not lengthen the programmed range.
    std::size_t end = profile.FlashLength - 4;
    while (end > 0 && image[end - 1] == 0xFF) --end;
    // Rounds up to a whole block. With type 1, a last data byte at 0x234 gives an end of 0x235,
    // which becomes 0x240.
    end = (end + profile.BlockSize - 1) / profile.BlockSize * profile.BlockSize;
    // An erased range still costs one block. For type 8 the search stops at the model byte at
    // 0xBFC and rounds to 0xC00, which is Start itself, so this raises the end to 0xC40.
    end = std::max(end, profile.Start + profile.BlockSize);
    // Whatever lies outside the programmed range must stay erased, including addresses below Start
    // where the image itself may hold bytes.
    std::vector<std::uint8_t> flash(profile.FlashLength, 0xFF);
    for (std::size_t i = profile.Start; i < end; ++i) {
      // Type 1 boot loaders never see 0xFF at odd addresses: it is sent as 0x3F.
      flash[i] = (profile.LoaderType == 1 && i % 2 == 1 && image[i] == 0xFF) ? 0x3F : image[i];
    }
    return flash;
  }

  // Each MCU is held to the same expected flash, since both receive the one image. The size
  // assertion comes first because mismatch walks the flash for the full expected length. A failed
  // assertion leaves only this helper, not the calling test.
  void ExpectProgrammed(const Profile& profile, const std::vector<std::uint8_t>& image) {
    const auto expected = ExpectedFlash(profile, image);
    for (int mcu = 1; mcu <= profile.Mcus; ++mcu) {
      const auto flash = Sim->Flash(mcu);
      ASSERT_GE(flash.size(), expected.size());
      const auto mismatch = std::mismatch(expected.begin(), expected.end(), flash.begin());
      EXPECT_EQ(mismatch.first, expected.end()) << "MCU " << mcu << " differs at offset 0x"
                                                << std::hex << (mismatch.first - expected.begin());
      // A simulated flash larger than the profile's must be untouched past the profile's end.
      EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(expected.size()), flash.end(),
                              [](auto b) { return b == 0xFF; }));
    }
  }

  // Nothing held once the command has ended: the port and the image closed, the controls back.
  void ExpectIdleAfterwards() {
    EXPECT_FALSE(Engine.UDPPort.Enabled());
    EXPECT_EQ(Images.OpenInFolder(), 0) << "the image file is closed";
    // The controls must come back as the very last event, so a status or box shown after them
    // fails here.
    EXPECT_EQ(FrontEnd.Events.back(), "enable");
    EXPECT_TRUE(FrontEnd.ControlsGivenBack());
  }

  ImageFiles Images;
};

// The parameter's base first, as in every engine table: behind the engine's megabyte of buffer it
// would lie further from the object's start than UndefinedBehaviorSanitizer believes a base can.
class EveryProfile : public ::testing::WithParamInterface<Profile>, public UpdateTest {};

TEST_P(EveryProfile, ProgramsEveryMcuByteForByte) {
  const Profile& profile = GetParam();
  StartController(ControllerFor(profile));
  const auto image = ImageFor(profile);
  const auto start = steady_clock::now();
  UpdateWith(Images.Write("image.QNF", image));
  // The duration is printed for information only, so a slow machine cannot fail the test.
  std::printf("[ update ] %-18s %.2f s\n", profile.Name,
              duration<double>(steady_clock::now() - start).count());
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
  EXPECT_EQ(FrontEnd.Status, kComplete);
  EXPECT_EQ(FrontEnd.Colour, "colour:lime");
  ExpectProgrammed(profile, image);
  for (int mcu = 1; mcu <= profile.Mcus; ++mcu) EXPECT_EQ(Sim->Mcu(mcu).Finishes, 1u);
  ExpectIdleAfterwards();
}

// Every dialect once, the type-1 and type-6 ones by one profile each.
std::vector<Profile> OneProfilePerDialect() {
  std::vector<Profile> profiles;
  for (const Profile& profile : kProfiles) {
    // Picks rows by code, leaving "one MCU, type 1" here and "type 6, 0x20" below. If either code
    // changes in the table, its dialect drops out of this list unnoticed.
    if (profile.LoaderType == 1 && profile.RawCode != 0x1A) continue;
    if (profile.LoaderType == 6 && profile.RawCode != 0x2F) continue;
    profiles.push_back(profile);
  }
  return profiles;
}

// A suite of its own, so that it can be instantiated with the shorter list.
class EveryDialect : public ::testing::WithParamInterface<Profile>, public UpdateTest {};

TEST_P(EveryDialect, ProgramsThroughAnEchoingLink) {
  const Profile& profile = GetParam();
  auto config = ControllerFor(profile);
  config.Echo = true;
  StartController(config);
  const auto image = ImageFor(profile, 2);
  UpdateWith(Images.Write("echo.QNF", image));
  EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
  EXPECT_EQ(FrontEnd.Status, kComplete);
  // The test turns on only the simulator's echo and never sets this flag itself.
  EXPECT_TRUE(Engine.SimpleBusMode);
  ExpectProgrammed(profile, image);
}

// Profile names contain spaces and commas, which GoogleTest does not accept in test names, hence
// the conversion. The converted names must still differ from one another.
std::string ProfileTestName(const ::testing::TestParamInfo<Profile>& info) {
  return TestNameOf(info.param.Name);
}

INSTANTIATE_TEST_SUITE_P(Update, EveryProfile, ::testing::ValuesIn(kProfiles), ProfileTestName);
INSTANTIATE_TEST_SUITE_P(Update, EveryDialect, ::testing::ValuesIn(OneProfilePerDialect()),
                         ProfileTestName);

TEST_F(UpdateTest, TwoMcusAreEnteredFirstThenProgrammedInTurn) {
  const Profile& profile = ProfileNamed("two MCUs, type 1");
  StartController(ControllerFor(profile));
  // 128 bytes from the start: eight type-1 blocks per MCU.
  auto image = MostlyErasedImage(profile.FileLength, profile.Start, 128, profile.IdAddress,
                                 profile.ImageByte);
  // Makes the 128th byte certain not to be 0xFF. Otherwise trailing erased bytes could be trimmed
  // and fewer than eight blocks sent.
  image[profile.Start + 127] = 0x00;
  UpdateWith(Images.Write("two.QNF", image));
  ASSERT_EQ(FrontEnd.Status, kComplete);

  std::vector<std::string> programming;
  bool afterDetection = false;
  for (const auto& entry : Sim->Trace()) {
    // Stays true from the first entry command on, so the detection traffic before it is left out.
    afterDetection = afterDetection || entry.Kind == CommandKind::Entry;
    if (afterDetection && entry.Kind != CommandKind::Block) programming.push_back(entry.Bytes);
    if (afterDetection && entry.Kind == CommandKind::Block) {
      // A run of blocks is recorded once. back() has an element here because the entry command
      // that set the flag was itself pushed.
      if (programming.back() != "block") programming.push_back("block");
    }
  }
  // Both entry commands precede either "P" command, and MCU 2 is selected only after the "X" that
  // ends MCU 1. The counts below check how many blocks each "block" stands for.
  const std::vector<std::string> expected{":Q1ENTR\r", "UUUUU....", ":Q2ENTR\r", "UUUUU....", ".",
                                          ".",         "P1.",       "block",     "X",         ".",
                                          ".",         "P2.",       "block",     "X"};
  EXPECT_EQ(programming, expected);
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 8u);
  EXPECT_EQ(Sim->Mcu(2).BlocksAccepted, 8u);

  std::vector<std::string> progress;
  for (const std::string& text : FrontEnd.Statuses()) {
    if (text.find(" of MCU ") != std::string::npos) progress.push_back(text);
  }
  std::vector<std::string> expectedProgress;
  for (int mcu : {1, 2}) {
    // Eight blocks make steps of 12.5%, with halves rounded to the even number: 12.5 shows as 12,
    // 37.5 as 38, 62.5 as 62 and 87.5 as 88.
    for (int p : {12, 25, 38, 50, 62, 75, 88, 100}) {
      expectedProgress.push_back(std::to_string(p) + "% of MCU " + std::to_string(mcu));
    }
  }
  EXPECT_EQ(progress, expectedProgress);
  ExpectProgrammed(profile, image);

  // One share for both MCUs: from none to all once, never backwards, a figure for every block.
  std::vector<std::pair<int, int>> shares;
  // Sixteen is eight blocks for each of two MCUs. The first block of MCU 2 therefore reports 9 of
  // 16, while the status text starts again at 12%.
  for (int done = 0; done <= 16; ++done) shares.emplace_back(done, 16);
  EXPECT_EQ(FrontEnd.Progress, shares);
}

TEST_F(UpdateTest, AnErasedRangeStillSendsOneBlockAndShowsFullProgress) {
  const Profile& profile = ProfileNamed("type 8");  // the model byte lies below the range
  StartController(ControllerFor(profile));
  const auto image =
      MostlyErasedImage(profile.FileLength, profile.Start, 0, profile.IdAddress, profile.ImageByte);
  // Checks the test's own premise. A profile whose model byte lies inside the range, such as type
  // 5 with 0xFFE0, would not give an erased one.
  ASSERT_TRUE(std::all_of(image.begin() + static_cast<long>(profile.Start), image.end(),
                          [](auto b) { return b == 0xFF; }));
  UpdateWith(Images.Write("erased.QNF", image));
  EXPECT_EQ(FrontEnd.Status, kComplete);
  EXPECT_EQ(Sim->Mcu(1).BlocksAccepted, 1u);
  const auto statuses = FrontEnd.Statuses();
  // With a single block the first figure is also the last, so 100% must still be shown.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "100% of MCU 1"), statuses.end());
}

TEST_F(UpdateTest, AReadOnlyImageProgramsAndIsNeverWritten) {
  const Profile& profile = ProfileNamed("one MCU, type 1");
  StartController(ControllerFor(profile));
  const auto image = ImageFor(profile);
  const std::string path = Images.Write("readonly.QNF", image);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // Taken after the file is written and its permissions are set, so only the update itself could
  // change it.
  const auto modified = std::filesystem::last_write_time(path);
  // Permission bits do not stop root, so look at how the file is held while it is open.
  std::vector<std::string> accessModes;
  // Samples the open handles at each status the update shows, which is why the hook is set before
  // the update starts.
  FrontEnd.OnStatus = [&](std::string_view) {
    for (const int mode : Images.AccessModesInFolder()) {
      // Compared as a whole value because O_RDONLY is zero on Linux and cannot be tested as a bit.
      accessModes.push_back(mode == O_RDONLY ? "read-only" : "writable");
    }
  };
  UpdateWith(path);
  // Read whole before anything is sent: no handle of it, writable or not, outlives the reading.
  EXPECT_TRUE(accessModes.empty()) << accessModes.front();
  EXPECT_TRUE(FrontEnd.Boxes.empty()) << FrontEnd.Boxes.front().Event;
  EXPECT_EQ(FrontEnd.Status, kComplete);
  ExpectProgrammed(profile, image);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

}  // namespace
