#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Images.h"
#include "Messages.h"
#include "ResponseProbe.h"
#include "ScreenPixels.h"
#include "WindowFixture.h"
#include "WindowRegistry.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

// The dongle's pieces leave at least this far apart, the engine's pause less the clock's grain.
constexpr double kPieceGapSeconds = 0.19;
constexpr std::wstring_view kUpdateFailed =
    L"Firmware update failed. Cycle power to motor controller and try again!";

struct UpdateCase {
  const char* Name;
  const TProfile* Profile;
  std::size_t DataLength;
  const wchar_t* ImageFolder;
  // Ticked in the window, and a dongle on the simulated link.
  bool Dongle;
  std::size_t DatagramsPerBlock;  // as the controller receives a block
  const wchar_t* Fault;           // the simulator's --fault, if any
  // The reply comes too late: the update fails, and its box's details say so.
  bool TooLate = false;
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
  *out << c.Name;
}

// The late reply and the dongle's pauses between the pieces of a block are waits of the engine,
// during which the window answers as ever. A block's reply is waited for 2 s.
// clang-format off
const UpdateCase kUpdates[] = {
    {.Name = "Profile0B",                     .Profile = &kProfile0B, .DataLength = 0x3400,
     .ImageFolder = L"images",       .Dongle = false, .DatagramsPerBlock = 1, .Fault = nullptr},
    {.Name = "LateBlockReply",                .Profile = &kProfile0B, .DataLength = 0x200,
     .ImageFolder = L"images",       .Dongle = false, .DatagramsPerBlock = 1,
     .Fault = L"block:2:delay:1500"},
    {.Name = "BlockReplyTooLate",             .Profile = &kProfile0B, .DataLength = 0x200,
     .ImageFolder = L"images",       .Dongle = false, .DatagramsPerBlock = 1,
     .Fault = L"block:2:delay:2200", .TooLate = true},
    // The dongle passes 128 characters at a time on to the boot loader's serial line.
    {.Name = "Type6ThroughTheDongle",         .Profile = &kProfile2F, .DataLength = 512,
     .ImageFolder = L"images",       .Dongle = true,  .DatagramsPerBlock = 8, .Fault = nullptr},
    {.Name = "FolderNamedOutsideTheCodePage", .Profile = &kProfile0B, .DataLength = 0x3400,
     .ImageFolder = L"Прошивка 固件", .Dongle = false, .DatagramsPerBlock = 1, .Fault = nullptr},
};
// clang-format on

class UpdateTest : public WindowFixture, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, ProgramsTheImageAndShowsTheOutcome) {
  const UpdateCase& c = GetParam();
  auto options = BootLoaderOptions(*c.Profile);
  if (c.Dongle) options.push_back(L"--dongle");
  if (c.Fault) options.insert(options.end(), {L"--fault", c.Fault});
  StartSimulator(options);
  const auto image = ImageOf(*c.Profile, c.DataLength);
  const auto path = WriteImage(std::filesystem::path(c.ImageFolder) / L"image.QNF", image);
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  // The name goes in as UTF-16, as typed.
  Window->Type(kPGMFileName, path.native());
  if (c.Dongle) Window->Click(kUsingDongle);
  ASSERT_EQ(Window->Checked(kUsingDongle), c.Dongle);
  EXPECT_FALSE(Window->Visible(kProgress)) << "no progress bar while idle";

  bool barShown = false;
  {
    TResponseProbe probe(Window->Control(kPrompt));
    Window->Click(kPGMLoad);
    ASSERT_TRUE(WaitFor([&] {
      barShown = barShown || Window->Visible(kProgress);
      return Ended(kUpdateComplete) || !Window->Dialogs().empty();
    }));
    EXPECT_LT(probe.Longest(), kResponsive) << probe.Report();
  }
  if (c.TooLate) {
    ASSERT_EQ(Window->Dialogs().size(), 1u);
    const HWND box = Window->Dialogs().front();
    EXPECT_EQ(ReadMessageBox(box).Text, kUpdateFailed);
    const std::optional<std::wstring> details = OpenDetails(box);
    ASSERT_TRUE(details);
    EXPECT_TRUE(
        details->starts_with(L"MCU 1, block 2 of 8 (image offset 0xC40): no reply within 2 s."))
        << testing::PrintToString(*details);
    CloseMessageBox(box);
    ASSERT_TRUE(WaitForEnd(L"")) << testing::PrintToString(Window->Status());
    return;
  }
  ASSERT_TRUE(Window->Dialogs().empty())
      << testing::PrintToString(ReadMessageBox(Window->Dialogs().front()).Text);
  EXPECT_TRUE(barShown) << "the progress bar shows while programming";
  EXPECT_EQ(SettledStatusColor(kStatusLime), ColorText(kStatusLime));
  EXPECT_TRUE(Window->Enabled(kPGMLoad));

  Simulator->Stop();
  ExpectFlashed(*c.Profile, image, Simulator->Flash());
  std::vector<TReceived> blocks;
  std::ranges::copy_if(Simulator->Received(), std::back_inserter(blocks),
                       [](const TReceived& r) { return r.Kind == "block"; });
  ASSERT_EQ(blocks.size(), c.DataLength / c.Profile->BlockSize * c.DatagramsPerBlock);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].Length, 2 * c.Profile->BlockSize / c.DatagramsPerBlock) << i;
    if (i % c.DatagramsPerBlock != 0) {
      EXPECT_GE(blocks[i].Seconds - blocks[i - 1].Seconds, kPieceGapSeconds) << "piece " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdateTest, testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.Name); });

using UpdateFailureTest = WindowFixture;

// A click puts the focus on the button, disabling the button moves it on to the dongle box; once
// the command has ended it is back on the button, so that a Space meant for it does not tick the
// dongle box.
TEST_F(UpdateFailureTest, TheFocusIsBackOnTheButtonThatStartedTheCommand) {
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, (Folder / L"missing.QNF").native());
  Window->Click(kPGMLoad);
  const HWND box = WaitForDialog();
  ASSERT_TRUE(box);
  EXPECT_EQ(ReadMessageBox(box).Text, L"File open error.");
  CloseMessageBox(box);
  ASSERT_TRUE(WaitForEnd(L"")) << testing::PrintToString(Window->Status());
  EXPECT_TRUE(
      WaitFor([&] { return Window->Focus() == Window->Control(kPGMLoad); }, milliseconds(1000)))
      << "focus on control " << GetDlgCtrlID(Window->Focus());
}

// The box reads as ever; its details, opened with its own button, say which block failed, with
// both checksums, and where the trace of the update is.
TEST_F(UpdateFailureTest, AChecksumFailureShowsRedUntilItsBoxIsClosed) {
  auto options = BootLoaderOptions(kProfile0B);
  options.insert(options.end(), {L"--fault", L"block:3:wrong-checksum"});
  StartSimulator(options);
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x3400));
  const auto tracesBefore = TracesIn(TraceFolder());
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);

  const HWND box = WaitForDialog();
  ASSERT_TRUE(box);
  EXPECT_EQ(Window->Status(), L"Checksum error.");
  EXPECT_EQ(SettledStatusColor(kStatusRed), ColorText(kStatusRed)) << "red while the box is open";
  const TMessageBox read = ReadMessageBox(box);
  EXPECT_EQ(read.Title, L"Error");
  EXPECT_EQ(read.Text, kUpdateFailed);
  EXPECT_EQ(IconShown(box, kIconLimit), TBoxIcon::Error);

  const std::optional<std::wstring> details = OpenDetails(box);
  ASSERT_TRUE(details);
  // The simulator flips the lowest bit of the checksum it computed.
  const std::wregex checksums(
      LR"(MCU 1, block 3 of 208 \(image offset 0xC80\): the boot loader reported checksum )"
      LR"(0x([0-9A-F]{8}), expected 0x([0-9A-F]{8})\.\n\nThe trace of this command: (.*))");
  std::wsmatch parts;
  ASSERT_TRUE(std::regex_match(*details, parts, checksums)) << testing::PrintToString(*details);
  EXPECT_EQ(std::stoul(parts[1].str(), nullptr, 16) ^ std::stoul(parts[2].str(), nullptr, 16), 1u);
  std::vector<std::filesystem::path> added;
  std::ranges::set_difference(TracesIn(TraceFolder()), tracesBefore, std::back_inserter(added));
  EXPECT_EQ(added, std::vector<std::filesystem::path>{std::filesystem::path(parts[3].str())});

  CloseMessageBox(box);
  ASSERT_TRUE(WaitForEnd(L""));
  const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(SettledStatusColor(buttonFace), ColorText(buttonFace));
  EXPECT_TRUE(Window->Dialogs().empty());
}

// Update clicked while the last update's power cycle is watched asks first, in the system's box
// with Yes and No, No the default: No lets the watching go on, Yes programs the controller again.
TEST_F(WindowFixture, UpdateWhileTheWatchingRunsAsksFirst) {
  WriteSetting(L"Controller", L"ConfirmSeconds", L"60");
  auto options = BootLoaderOptions(kProfile0B);
  // Never power-cycled within the test: it waits in its boot loader.
  options.insert(options.end(), {L"--power-cycle", L"60000:1000"});
  StartSimulator(options);
  const auto path = WriteImage(L"image.QNF", ImageOf(kProfile0B, 0x100));
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Type(kPGMFileName, path.native());
  Window->Click(kPGMLoad);
  const auto watching = [&] {
    return Window->Visible(kConfirmation) && Window->Text(kConfirmation).ends_with(L" left)");
  };
  ASSERT_TRUE(WaitFor(watching)) << testing::PrintToString(Window->Text(kConfirmation));

  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    Window->ClickLater(kPGMLoad);
    const HWND box = WaitForDialog();
    ASSERT_TRUE(box);
    const TMessageBox read = ReadMessageBox(box);
    EXPECT_EQ(read.Title, L"Update again?");
    EXPECT_NE(read.Text.find(L"has not been confirmed yet"), std::wstring::npos);
    EXPECT_NE(read.Text.find(L"Update it again now?"), std::wstring::npos);
    ASSERT_TRUE(GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO));
    EXPECT_FALSE(GetDlgItem(box, IDOK));
    EXPECT_TRUE(Send(GetDlgItem(box, IDNO), WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON)
        << "No is the default";
    EXPECT_FALSE(Send(GetDlgItem(box, IDYES), WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    Send(GetDlgItem(box, answer), BM_CLICK);
    if (answer == IDNO) {
      Sleep(1500);
      EXPECT_EQ(Window->Status(), kUpdateComplete) << "nothing programmed again";
      EXPECT_TRUE(watching()) << "the watching goes on";
    }
  }
  // Yes: the watching ends and the update runs again, to its end and a watching of its own.
  ASSERT_TRUE(WaitFor([&] { return Window->Status().ends_with(L"% of MCU 1"); }))
      << testing::PrintToString(Window->Status());
  ASSERT_TRUE(WaitFor([&] { return watching() && Window->Status() == kUpdateComplete; }));
  Window->Close();
  EXPECT_TRUE(Window->WaitForExit(kCloseLimit)) << "a close ends the watching, then the window";
}

}  // namespace
}  // namespace qnf::driver
