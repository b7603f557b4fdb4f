// The rules both windows share that need no window at all: settings keys and defaults, the
// progress bar's text, the standard error box's caption and text.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "protocol/FailureDetails.h"
#include "tests/window-rules/MemoryStore.h"
#include "transport/ComPort.h"
#include "window/Accessibility.h"
#include "window/WindowFrontEnd.h"
#include "window/WindowLayout.h"
#include "window/WindowSettings.h"

namespace {

using namespace std::chrono;
using namespace qnf::window;

// Building TWindowSettings is what writes the defaults into the store, so each half fills its
// store first and constructs second. The first half starts from an empty store, the second from
// one that support has already edited.
TEST(WindowSettings, AFirstStartWritesTheSupportValuesOutAndKeepsWhatIsThere) {
  MemoryStore fresh;
  TWindowSettings first(fresh);
  EXPECT_EQ(fresh.Values.at("Controller/DefaultAddress"), kDefaultControllerAddress);
  EXPECT_EQ(fresh.Values.at("Controller/EntryGuard"), "ENTR");
  // The typed address has its own key, apart from the default one, and stays absent until
  // SetAddress. Counting the key leaves the map as it is, where operator[] would add an empty
  // entry.
  EXPECT_EQ(fresh.Values.count("Window/Address"), 0u) << "nothing typed yet";
  EXPECT_EQ(first.InitialAddress(), kDefaultControllerAddress);

  MemoryStore changed;
  changed.Values = {{"Controller/DefaultAddress", "127.0.0.5"}, {"Controller/EntryGuard", "GRD1"}};
  TWindowSettings second(changed);
  EXPECT_EQ(second.InitialAddress(), "127.0.0.5") << "a support value is not overwritten";
  EXPECT_EQ(second.EntryGuard(), "GRD1");
  second.SetAddress("127.0.0.9");
  EXPECT_EQ(second.InitialAddress(), "127.0.0.9") << "what the user typed comes first";
}

TEST(WindowSettings, ATickIsReadAsEitherToolkitWritesIt) {
  // Both "true" and "TRUE" count, as does "1". Text is taken as it stands: "true " with its
  // trailing space is no tick, and neither is an empty value.
  const std::pair<const char*, bool> cases[] = {{"true", true},   {"TRUE", true},  {"1", true},
                                                {"false", false}, {"0", false},    {"", false},
                                                {"yes", false},   {"true ", false}};
  for (const auto& [text, ticked] : cases) EXPECT_EQ(TickFromText(text), ticked) << text;

  MemoryStore store;
  TWindowSettings settings(store);
  // Setting true and then false on one store means a getter that returned a fixed value would fail
  // one of the two checks.
  settings.SetDongleTicked(true);
  EXPECT_TRUE(settings.DongleTicked());
  settings.SetDongleTicked(false);
  EXPECT_FALSE(settings.DongleTicked());
}

// A progress text is announced when it enters another quarter or another MCU: 3 to 24 stays within
// the first quarter and is silent, 24 to 25 would cross, and 99 to 100 does. Other texts are
// announced when they change, except that an empty one is silent.
TEST(Accessibility, AScreenReaderHearsEachNewStatusButNotEveryBlock) {
  struct Case {
    const char* last;
    const char* now;
    bool announced;
  };
  // The last two rows hold texts that miss the progress pattern by one character, "x" for the
  // number and a space at the end. They are treated as plain statuses, so the quarter rule does
  // not silence the change from 5% to 6%.
  for (const Case c : {
           Case{"", "Trying to connect to a motor controller ...", true},
           Case{"Wait...", "Wait...", false},
           Case{"Wait...", "", false},
           Case{"Wait...", "3% of MCU 1", true},
           Case{"3% of MCU 1", "24% of MCU 1", false},
           Case{"3% of MCU 1", "25% of MCU 1", true},
           Case{"99% of MCU 1", "100% of MCU 1", true},
           Case{"100% of MCU 1", "1% of MCU 2", true},
           Case{"50% of MCU 2", "74% of MCU 2", false},
           Case{"74% of MCU 2", "Checksum error.", true},
           Case{"x% of MCU 1", "5% of MCU 1", true},
           Case{"5% of MCU 1", "6% of MCU 1 ", true},
       }) {
    EXPECT_EQ(WorthAnnouncing(c.last, c.now), c.announced) << c.last << " -> " << c.now;
  }
  // The accessible name leaves out the share done, so it stays the same while the bar moves. The
  // MCU is added when there is more than one: Mcu 1 of Mcus 1 gives the bare name, 2 of 2 gets the
  // suffix.
  EXPECT_EQ(ProgressName({}), "Firmware update");
  EXPECT_EQ(ProgressName({.Done = 1, .Total = 4, .Text = "", .Mcu = 1, .Mcus = 1}),
            "Firmware update");
  EXPECT_EQ(ProgressName({.Done = 3, .Total = 4, .Text = "", .Mcu = 2, .Mcus = 2}),
            "Firmware update, MCU 2 of 2");
}

// The colon may be the ASCII one, one with a space before it as in French, or the full-width
// U+FF1A; the space goes with it. A single ampersand marks the mnemonic and is dropped, while a
// doubled one stands for a real ampersand, so "R&&D:" becomes "R&D". A lone ampersand leaves an
// empty name.
TEST(CaptionName, IsTheCaptionWithoutItsColonAndMnemonic) {
  for (const auto& [caption, name] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"Firmware File:", "Firmware File"},
           {"&IP Address:", "IP Address"},
           {"Fichier du firmware :", "Fichier du firmware"},
           {"\u56FA\u4EF6\u6587\u4EF6\uFF1A", "\u56FA\u4EF6\u6587\u4EF6"},
           {"R&&D:", "R&D"},
           {"&", ""},
       }) {
    EXPECT_EQ(CaptionName(caption), name) << caption;
  }
}

// The time left is the elapsed time multiplied by what remains and divided by what is done: 10 of
// 40 in 5 s gives 5 * 30 / 10 = 15 s. With nothing done there is no pace to divide by, so the text
// is the share alone.
TEST(ProgressBarText, ShowsTheShareAndTheTimeLeftOnceThereIsAPace) {
  struct Case {
    // Shares round down, so 1 of 3 is 33% and 1 of 2000 is 0%. That last row still shows a time,
    // 1999 s as 33:19, because the condition is that something is done, not that the percentage
    // has left zero.
    int done, total;
    seconds elapsed;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {.done = 0,  .total = 40,   .elapsed = 0s,  .text = "0%"},
      {.done = 10, .total = 40,   .elapsed = 5s,  .text = "25%  -  0:15 left"},
      {.done = 1,  .total = 3,    .elapsed = 20s, .text = "33%  -  0:40 left"},
      {.done = 40, .total = 40,   .elapsed = 90s, .text = "100%  -  0:00 left"},
      {.done = 1,  .total = 2000, .elapsed = 1s,  .text = "0%  -  33:19 left"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBarText(c.done, c.total, c.elapsed), c.text) << c.done << " of " << c.total;
  }
}

// The first entry is the program itself and is skipped. Entries with a leading dash are options
// until a bare "--", after which even "-odd name.QNF" is a file name. An empty argument is no
// name, and of two names the first wins.
TEST(ImageFromArguments, TakesTheFirstNameThatIsNoOption) {
  using Arguments = std::vector<std::string>;
  // The optional keeps "no image given" apart from a path. The row with spaces, Cyrillic and
  // Chinese characters checks that a path comes back unchanged.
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
  // The measured size is already in pixels at the row's DPI, while the design is in 96 DPI pixels
  // and gets scaled: the box edge 98 becomes 147 at 144 DPI, and 389 becomes 583.5, rounded up to
  // 584.
  struct Case {
    const char* name;
    ControlId id;
    int width, height, dpi;
    Box box;  // left, top, right, bottom
  };
  // clang-format off
  const Case cases[] = {
      // Designed 32..99, in front of the file box at 98: it ends 4 pixels before the box.
      {.name = "a caption that fits",            .id = kLabel1,
       .width = 50,  .height = 13, .dpi = 96,  .box = {32, 80, 94, 93}},
      {.name = "a caption wider than designed",  .id = kLabel1,
       .width = 70,  .height = 13, .dpi = 96,  .box = {24, 80, 94, 93}},
      {.name = "the same at 144 DPI",            .id = kLabel1,
       .width = 105, .height = 20, .dpi = 144, .box = {36, 120, 141, 140}},
      {.name = "a caption with room to spare",   .id = kLabel3,
       .width = 50,  .height = 13, .dpi = 96,  .box = {32, 119, 88, 132}},
      {.name = "a title keeps its centre",       .id = kLabel2,
       .width = 357, .height = 25, .dpi = 96,  .box = {75, 10, 432, 35}},
      {.name = "a check box grows to the right", .id = kUsingDongle,
       .width = 190, .height = 17, .dpi = 96,  .box = {98, 151, 288, 168}},
      {.name = "a check box that fits",          .id = kUsingDongle,
       .width = 150, .height = 17, .dpi = 96,  .box = {98, 151, 281, 168}},
      // An edit box's line in the middle of the designed box.
      {.name = "an edit box's line",             .id = kIPAddress,
       .width = 0,   .height = 19, .dpi = 96,  .box = {98, 117, 389, 136}},
      {.name = "the same at 144 DPI",            .id = kIPAddress,
       .width = 0,   .height = 29, .dpi = 144, .box = {147, 175, 584, 204}},
      {.name = "a line as tall as the box",      .id = kIPAddress,
       .width = 0,   .height = 21, .dpi = 96,  .box = {98, 116, 389, 137}},
      {.name = "a button keeps its design",      .id = kPGMLoad,
       .width = 90,  .height = 30, .dpi = 96,  .box = {152, 217, 227, 242}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A caption that outgrows its design keeps its right edge and moves its left one: at width 70
    // it runs from 94 - 70 = 24. A check box keeps its left edge instead, 98 + 190 = 288. The
    // button row ignores the measured size, since LaidOutButtons sizes buttons.
    EXPECT_EQ(LaidOutBox(Control(c.id), c.width, c.height, c.dpi), c.box) << c.name;
  }
}

// Buttons sized to a longer translation: file box 98..389, Browse 395..464, Update 152..227 and
// MC Version 258..333 as designed, 31 pixels between the two.
TEST(WindowLayout, ButtonsGrowToTheirTextAndNeverOverlap) {
  struct Case {
    const char* name;
    // These are the widths the translated texts need, in pixels at the row's DPI. A width below
    // the designed one, 0 included, leaves the button at its design.
    int browse, update, version, dpi;
    // Browse may reach 502 at 96 DPI. At width 120 it therefore starts at 382, and the file box
    // ends at 376 to keep the designed 6 pixel gap.
    int fileRight;
    Box browseBox, updateBox, versionBox;
  };
  // clang-format off
  const Case cases[] = {
      {.name = "texts that fit keep the design", .browse = 50, .update = 60, .version = 70, .dpi = 96,
       .fileRight = 389, .browseBox = {395, 74, 464, 99}, .updateBox = {152, 217, 227, 242},
       .versionBox = {258, 217, 333, 242}},
      {.name = "Browse grows to the right",      .browse = 90, .update = 0,  .version = 0,  .dpi = 96,
       .fileRight = 389, .browseBox = {395, 74, 485, 99}, .updateBox = {152, 217, 227, 242},
       .versionBox = {258, 217, 333, 242}},
      {.name = "then to the left, the file box giving way",
                                                 .browse = 120, .update = 0, .version = 0, .dpi = 96,
       .fileRight = 376, .browseBox = {382, 74, 502, 99}, .updateBox = {152, 217, 227, 242},
       .versionBox = {258, 217, 333, 242}},
      {.name = "a wider pair moves apart",       .browse = 0,  .update = 105, .version = 125, .dpi = 96,
       .fileRight = 389, .browseBox = {395, 74, 464, 99}, .updateBox = {117, 217, 222, 242},
       .versionBox = {253, 217, 378, 242}},
      {.name = "the same at 144 DPI",            .browse = 0,  .update = 158, .version = 188, .dpi = 144,
       .fileRight = 584, .browseBox = {593, 111, 696, 149}, .updateBox = {176, 326, 334, 363},
       .versionBox = {380, 326, 568, 363}},
      {.name = "kept inside the window",         .browse = 0,  .update = 0,   .version = 320, .dpi = 96,
       .fileRight = 389, .browseBox = {395, 74, 464, 99}, .updateBox = {76, 217, 151, 242},
       .versionBox = {182, 217, 502, 242}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Update and MC Version first grow about their own centres, then share any missing gap. Widths
    // 105 and 125 give 137..242 and 233..358, which is 40 short of the 31 pixel gap, so each moves
    // 20: 117..222 and 253..378. If the pair then passes 502, both shift left together, as in the
    // last row.
    const ButtonsLayout layout = LaidOutButtons(c.browse, c.update, c.version, c.dpi);
    EXPECT_EQ(layout.FileBox.Right, c.fileRight) << c.name;
    EXPECT_EQ(layout.Browse, c.browseBox) << c.name;
    EXPECT_EQ(layout.Update, c.updateBox) << c.name;
    EXPECT_EQ(layout.Version, c.versionBox) << c.name;
    // The gap is the difference of two scaled edges, not a scaled 31. At 144 DPI the edges are 387
    // and 341, a gap of 46, whereas 31 scaled by itself would be 46.5 and round to 47, one more
    // than the layout gives.
    EXPECT_GE(layout.Version.Left - layout.Update.Right, Scaled(258, c.dpi) - Scaled(227, c.dpi))
        << c.name;
  }
}

TEST(StandardErrorBox, CaptionAndTextAsTheSystemShowsThem) {
  // Either kind of slash ends the directory part, and the name is cut at its first dot, so
  // "my.Tool.bin" gives "my". The first letter keeps its case and the rest turn to lower case.
  const std::pair<const char*, const char*> titles[] = {
      {"/opt/tool/WiFiUpdate", "Wifiupdate"},
      {"C:\\Program Files\\WiFiUpdate\\WiFiUpdate.exe", "Wifiupdate"},
      {"/usr/bin/my.Tool.bin", "my"}};
  for (const auto& [path, title] : titles) EXPECT_EQ(ApplicationTitle(path), title) << path;

  // A full stop is added after a closing letter, but not after a bracket, existing end punctuation
  // or an empty message. In UTF-8 both "ä" and the Chinese full stop end in a non-ASCII byte, so
  // the last byte being non-ASCII does not settle the matter.
  const std::pair<const char*, const char*> texts[] = {
      {"Host not found", "Host not found."},
      {"Done.", "Done."},
      {"(x)", "(x)"},
      {"Pfad ungültig: ä", "Pfad ungültig: ä."},
      // A translation's own full stop.
      {"\u6587\u4EF6\u540D\u65E0\u6548\u3002", "\u6587\u4EF6\u540D\u65E0\u6548\u3002"},
      {"\u91CD\u8BD5\uFF01", "\u91CD\u8BD5\uFF01"},
      {"", ""}};
  for (const auto& [message, shown] : texts) EXPECT_EQ(qnf::StandardErrorText(message), shown);
}

}  // namespace
