// The rules both windows share that need no window at all: settings keys and defaults, the
// progress bar's text, the standard error box's caption and text.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "protocol/FailureDetails.h"
#include "transport/ComPort.h"
#include "window/WindowFrontEnd.h"
#include "window/WindowLayout.h"
#include "window/WindowSettings.h"

namespace {

using namespace std::chrono;
using namespace qnf::window;

// Keeps the settings in a map, so a test can seed values before a TWindowSettings is built on it
// and look afterwards at what was written. The settings hold a reference to the test's store,
// which is why each test declares the store first.
class MemoryStore : public TSettingsStore {
 public:
  // A key never written gives nullopt, while a key holding an empty text gives that empty text, so
  // the two cases stay apart.
  std::optional<std::string> Read(std::string_view key) override {
    const auto found = Values.find(std::string(key));
    if (found == Values.end()) return std::nullopt;
    return found->second;
  }
  // A second write to the same key replaces the first, so the map shows only the latest value.
  void Write(std::string_view key, std::string_view value) override {
    Values[std::string(key)] = value;
  }
  std::map<std::string, std::string> Values;
};

TEST(WindowSettings, AFirstStartWritesTheSupportValuesOutAndKeepsWhatIsThere) {
  MemoryStore fresh;
  TWindowSettings first(fresh);
  // Nothing has been asked of the settings yet, so these values can only come from the
  // constructor. A missing key makes at() throw, which fails the test.
  EXPECT_EQ(fresh.Values.at("Controller/DefaultAddress"), kDefaultControllerAddress);
  EXPECT_EQ(fresh.Values.at("Controller/EntryGuard"), "ENTR");
  EXPECT_EQ(fresh.Values.count("Window/Address"), 0u) << "nothing typed yet";
  EXPECT_EQ(first.InitialAddress(), kDefaultControllerAddress);

  MemoryStore changed;
  // Seeded before the settings are built, because construction is the step that could overwrite
  // them.
  changed.Values = {{"Controller/DefaultAddress", "127.0.0.5"}, {"Controller/EntryGuard", "GRD1"}};
  TWindowSettings second(changed);
  EXPECT_EQ(second.InitialAddress(), "127.0.0.5") << "a support value is not overwritten";
  EXPECT_EQ(second.EntryGuard(), "GRD1");
  second.SetAddress("127.0.0.9");
  EXPECT_EQ(second.InitialAddress(), "127.0.0.9") << "what the user typed comes first";
}

TEST(WindowSettings, ATickIsReadAsEitherToolkitWritesIt) {
  // Case does not matter, but the whole text must match: a trailing space already makes it
  // unticked, as does any word other than those accepted.
  const std::pair<const char*, bool> cases[] = {{"true", true},   {"TRUE", true},  {"1", true},
                                                {"false", false}, {"0", false},    {"", false},
                                                {"yes", false},   {"true ", false}};
  for (const auto& [text, ticked] : cases) EXPECT_EQ(TickFromText(text), ticked) << text;

  MemoryStore store;
  TWindowSettings settings(store);
  settings.SetDongleTicked(true);
  EXPECT_TRUE(settings.DongleTicked());
  settings.SetDongleTicked(false);
  EXPECT_FALSE(settings.DongleTicked());
}

TEST(ProgressBarText, ShowsTheShareAndTheTimeLeftOnceThereIsAPace) {
  struct Case {
    int done, total;
    seconds elapsed;
    const char* text;
  };
  // The time left is the elapsed time scaled by what remains: 10 of 40 in 5 s leaves 30, so 5 * 30
  // / 10 = 15 s. For 1 of 2000 in 1 s it is 1999 s, shown as 33:19, while the share of 0.05% shows
  // as 0%. With nothing done there is no pace to divide by, so the time is left out.
  for (const Case c :
       {Case{0, 40, 0s, "0%"}, Case{10, 40, 5s, "25%  -  0:15 left"},
        Case{1, 3, 20s, "33%  -  0:40 left"}, Case{40, 40, 90s, "100%  -  0:00 left"},
        Case{1, 2000, 1s, "0%  -  33:19 left"}}) {
    EXPECT_EQ(ProgressBarText(c.done, c.total, c.elapsed), c.text) << c.done << " of " << c.total;
  }
}

TEST(ImageFromArguments, TakesTheFirstNameThatIsNoOption) {
  using Arguments = std::vector<std::string>;
  // The first argument is the program's own name and never the image. A bare "--" ends the
  // options, so a name after it may start with a dash; an empty argument names no file.
  const std::pair<Arguments, std::optional<std::string>> cases[] = {
      {{"WiFiUpdate"}, std::nullopt},
      {{"WiFiUpdate", "/images/fw.QNF"}, "/images/fw.QNF"},
      {{"WiFiUpdate", "--help-me", "C:\\Прошивка 固件\\fw.QNF", "b.QNF"},
       "C:\\Прошивка 固件\\fw.QNF"},
      {{"WiFiUpdate", "--", "-odd name.QNF"}, "-odd name.QNF"},
      {{"WiFiUpdate", "-x", ""}, std::nullopt},
  };
  for (const auto& [arguments, image] : cases) EXPECT_EQ(ImageFromArguments(arguments), image);
}

// Where the controls go once the toolkit has measured their text, at 96 and 144 DPI.
TEST(WindowLayout, LabelsGrowRatherThanClipAndCaptionsNeverTouchTheirBox) {
  struct Case {
    const char* name;
    ControlId id;
    // The measured text size, in pixels at the given DPI.
    int width, height, dpi;
    // Left, top, right and bottom, in pixels at that same DPI.
    Box box;
  };
  // A caption grows leftwards from a fixed right edge: 94 - 70 = 24. At 144 DPI that edge is 98 *
  // 1.5 - 4 * 1.5 = 141, and 141 - 105 = 36. A check box keeps its left edge instead: 98 + 190 =
  // 288. Edit boxes keep their designed width, hence the measured width of 0.
  const Case cases[] = {
      // Designed 32..99, in front of the file box at 98: it ends 4 pixels before the box.
      {"a caption that fits", kLabel1, 50, 13, 96, {32, 80, 94, 93}},
      {"a caption wider than designed", kLabel1, 70, 13, 96, {24, 80, 94, 93}},
      {"the same at 144 DPI", kLabel1, 105, 20, 144, {36, 120, 141, 140}},
      {"a caption with room to spare", kLabel3, 50, 13, 96, {32, 119, 88, 132}},
      {"a title keeps its centre", kLabel2, 357, 25, 96, {75, 10, 432, 35}},
      {"a check box grows to the right", kUsingDongle, 190, 17, 96, {98, 151, 288, 168}},
      {"a check box that fits", kUsingDongle, 150, 17, 96, {98, 151, 281, 168}},
      // An edit box's line in the middle of the designed box.
      {"an edit box's line", kIPAddress, 0, 19, 96, {98, 117, 389, 136}},
      {"the same at 144 DPI", kIPAddress, 0, 29, 144, {147, 175, 584, 204}},
      {"a line as tall as the box", kIPAddress, 0, 21, 96, {98, 116, 389, 137}},
      {"a button keeps its design", kPGMLoad, 90, 30, 96, {152, 217, 227, 242}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaidOutBox(Control(c.id), c.width, c.height, c.dpi), c.box) << c.name;
  }
}

TEST(StandardErrorBox, CaptionAndTextAsTheSystemShowsThem) {
  // The folder goes, with either kind of slash, then everything from the first dot of the name.
  // Letters after the first become lower case; the first stays as it is, as "my" shows.
  const std::pair<const char*, const char*> titles[] = {
      {"/opt/tool/WiFiUpdate", "Wifiupdate"},
      {"C:\\Program Files\\WiFiUpdate\\WiFiUpdate.exe", "Wifiupdate"},
      {"/usr/bin/my.Tool.bin", "my"}};
  for (const auto& [path, title] : titles) EXPECT_EQ(ApplicationTitle(path), title) << path;

  // A full stop is added after a letter, including one of several bytes, but not after an existing
  // stop or a closing bracket. An empty message stays empty.
  const std::pair<const char*, const char*> texts[] = {{"Host not found", "Host not found."},
                                                       {"Done.", "Done."},
                                                       {"(x)", "(x)"},
                                                       {"Pfad ungültig: ä", "Pfad ungültig: ä."},
                                                       {"", ""}};
  for (const auto& [message, shown] : texts) EXPECT_EQ(qnf::StandardErrorText(message), shown);
}

}  // namespace
