#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ResponseProbe.h"
#include "ScreenPixels.h"
#include "WindowFixture.h"
#include "support/TraceLines.h"
#include "window/WindowDesign.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;
using namespace qnf::window;

constexpr milliseconds kTraceLimit{3000};

std::vector<TracedDatagram> DatagramsIn(const std::filesystem::path& trace) {
  std::vector<TracedDatagram> datagrams;
  std::ifstream in(trace, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (auto datagram = ParseDatagramLine(line)) datagrams.push_back(*datagram);
  }
  return datagrams;
}

struct VersionCase {
  const char* Name;
  const wchar_t* Fault;  // the simulator's --fault, if any
  // The reply comes too late: the box shown, the status line left empty.
  const wchar_t* Box = nullptr;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.Name;
}

class VersionQueryTest : public WindowFixture, public testing::WithParamInterface<VersionCase> {};

// Digits 011223 read as "1.18.23": hexadecimal pairs written in decimal.
TEST_P(VersionQueryTest, ShowsTheVersionAnswersMeanwhileAndLeavesATrace) {
  const VersionCase& c = GetParam();
  std::vector<std::wstring> options{L"--version-digits", L"011223", L"--wake-reply", L"."};
  if (c.Fault) options.insert(options.end(), {L"--fault", c.Fault});
  StartSimulator(options);
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  const auto tracesBefore = TracesIn(TraceFolder());
  {
    TResponseProbe probe(Window->Control(kPrompt));
    Window->Click(kVersion);
    if (c.Box) {
      const HWND box = WaitForDialog();
      ASSERT_TRUE(box);
      EXPECT_EQ(ReadMessageBox(box).Text, c.Box);
      CloseMessageBox(box);
    }
    const std::wstring_view shown = c.Box ? L"" : L"1.18.23";
    ASSERT_TRUE(WaitForEnd(shown)) << "status: " << testing::PrintToString(Window->Status());
    EXPECT_LT(probe.Longest(), kResponsive) << probe.Report();
  }
  EXPECT_TRUE(Window->Dialogs().empty());
  const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(SettledStatusColor(buttonFace), ColorText(buttonFace));

  std::vector<std::filesystem::path> added;
  std::ranges::set_difference(TracesIn(TraceFolder()), tracesBefore, std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(added[0].filename().native().ends_with(L"-version.log")) << added[0];
  if (c.Box) return;
  // The trace is complete once the command's end has reached the window's thread.
  std::vector<TracedDatagram> datagrams;
  const auto reply = [&] {
    datagrams = DatagramsIn(added[0]);
    const auto asked = std::ranges::find_if(datagrams, [](const TracedDatagram& d) {
      return d.Direction == "sent" && d.Bytes == ":e1\r";
    });
    return std::any_of(asked, datagrams.end(), [](const TracedDatagram& d) {
      return d.Direction == "received" && d.Bytes.find("011223") != std::string::npos;
    });
  };
  EXPECT_TRUE(WaitFor(reply, kTraceLimit))
      << "the version command and its reply after it; " << datagrams.size() << " datagrams traced";
}

// A byte beyond ASCII in the reply is a character of its own: the status line shows it rather
// than nothing at all.
using VersionByteTest = WindowFixture;

TEST_F(VersionByteTest, AByteBeyondAsciiIsShownAsItsCharacter) {
  StartSimulator({L"--version-digits", L"031A\\xE95", L"--wake-reply", L"."});
  StartWindow();
  Window->Type(kIPAddress, L"127.0.0.1");
  Window->Click(kVersion);
  EXPECT_TRUE(
      WaitForEnd(L"3.26.\u00E9"
                 L"5"))
      << testing::PrintToString(Window->Status());
}

// The late reply comes inside the wait for it, at detection and at the query; just outside it at
// the query, it is no reply. Each is waited for 1 s.
const VersionCase kReplies[] = {
    {"Prompt", nullptr},
    {"Late", L"version:0:delay:800"},
    {"TooLate", L"version:2:delay:1200",
     L"The motor controller did not answer the version request."},
};

INSTANTIATE_TEST_SUITE_P(Replies, VersionQueryTest, testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qnf::driver
