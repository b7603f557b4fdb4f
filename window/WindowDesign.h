#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/Translation.h"
#include "protocol/FrontEnd.h"

// The main window as designed, in 96-DPI client pixels, for every window built on the engine.
// Each toolkit makes its own controls from these rows; a row reads like the design.
namespace qnf::window {

inline constexpr int kClientWidth = 510;
inline constexpr int kClientHeight = 261;
inline constexpr int kDesignDpi = 96;

inline constexpr std::string_view kWindowCaption = "Quenlor - WiFi";
// The tool's version as the window shows it, major and minor, from the build.
inline constexpr std::string_view kToolVersion = "Ver. " QNF_SHOWN_VERSION;
// The dialog's filter: its description as users know it, and the image files' pattern. The
// windows show these texts through Tr.
// TRANSLATORS: keep "[*.QNF]" at the end exactly as it is.
inline constexpr std::string_view kFirmwareFilterName = N_("Motot Controller Firmware File[*.QNF]");
inline constexpr std::string_view kFirmwarePattern = "*.QNF";
inline constexpr std::string_view kFirmwareSuffix = "QNF";
inline constexpr std::string_view kCloseRefused =
    N_("A firmware update is running. Closing now could leave the motor controller without "
       "working firmware. The window can be closed once the update has ended.");

// Asked when Update is clicked while the last update's power cycle is watched: programming again
// before the new firmware was seen to start is seldom what the person means.
inline constexpr std::string_view kUpdateAgainTitle = N_("Update again?");
inline constexpr std::string_view kUpdateAgainQuestion =
    N_("The controller has not been confirmed yet: its power cycle is still being watched.\n\n"
       "Update it again now?");
// The title of the engine's boxes.
inline constexpr std::string_view kErrorTitle = N_("Error");

enum class ControlKind { Label, Edit, Button, CheckBox, StatusLine, ProgressBar, GuideLine, ComboBox };
enum class DesignFont { Window, Title, Status };

// Fonts by their design: family and character height in pixels at 96 DPI.
struct FontDesign {
  DesignFont Font;
  std::string_view Family;
  int Pixels;
};
inline constexpr std::array<FontDesign, 3> kFonts{{
    {DesignFont::Window, "Tahoma", 11},
    {DesignFont::Title, "MS Sans Serif", 21},
    {DesignFont::Status, "MS Sans Serif", 13},
}};

// Control ids are the windows' own handles on the controls (the Windows window's child ids, the
// test driver's way to find them); they never change meaning.
enum ControlId : int {
  kLabel2 = 101,
  kLabel4,
  kLabel1,
  kPGMFileName,
  kSelectPGMFile,
  kLabel3,
  kIPAddress,
  kUsingDongle,
  kPrompt,
  kPGMLoad,
  kVersion,
  kProgress,
  kConfirmation,
  kLanguage,
};

struct ControlDesign {
  ControlId Id;
  std::string_view Name;
  ControlKind Kind;
  std::string_view Caption;
  int X, Y, Width, Height;
  DesignFont Font;
};

// In tab order where a control takes the focus: file box, Browse, address box, Update, MC
// Version, dongle box, then the language list in the top right corner, where it stays out of the
// way of an update. The progress bar sits in the free band under the status line and shows
// only while an update programs; after it, the same band guides the person through the
// controller's power cycle and tells which version it came back with.
// clang-format off
inline constexpr std::array<ControlDesign, 14> kControls{{
//   id              name                        kind                      caption                        x    y    w    h    font
    {kLabel2,        "Label2",                   ControlKind::Label,       kWindowCaption,                80,  10, 347,  25, DesignFont::Title},
    {kLabel4,        "Label4",                   ControlKind::Label,       kToolVersion,                 214,  40,  79,  25, DesignFont::Title},
    {kLabel1,        "Label1",                   ControlKind::Label,       N_("Firmware File:"),          32,  80,  67,  13, DesignFont::Window},
    {kPGMFileName,   "ePGMFileName",             ControlKind::Edit,        "",                            98,  76, 291,  21, DesignFont::Window},
    {kSelectPGMFile, "btSelectPGMFile",          ControlKind::Button,      N_("&Browse"),                395,  74,  69,  25, DesignFont::Window},
    {kLabel3,        "Label3",                   ControlKind::Label,       N_("IP Address:"),             32, 119,  56,  13, DesignFont::Window},
    {kIPAddress,     "eIPAddress",               ControlKind::Edit,        "",                            98, 116, 291,  21, DesignFont::Window},
    {kPGMLoad,       "btPGMLoad",                ControlKind::Button,      N_("&Update"),                152, 217,  75,  25, DesignFont::Window},
    {kVersion,       "btVersion",                ControlKind::Button,      N_("MC &Version"),            258, 217,  75,  25, DesignFont::Window},
    {kUsingDongle,   "cbUsingVeldrisWiFiDongle", ControlKind::CheckBox,    N_("Using Veldris Wi-Fi Dongle"),  98, 151, 183,  17, DesignFont::Window},
    {kPrompt,        "lbPrompt",                 ControlKind::StatusLine,  "",                             8, 174, 494,  21, DesignFont::Status},
    {kProgress,      "pbProgress",               ControlKind::ProgressBar, "",                             8, 198, 494,  16, DesignFont::Window},
    {kConfirmation,  "lbConfirmation",           ControlKind::GuideLine,   "",                             8, 198, 494,  16, DesignFont::Window},
    {kLanguage,      "cbLanguage",               ControlKind::ComboBox,    "",                           434,   8,  68,  21, DesignFont::Window},
}};
// clang-format on

// The language list's name for a screen reader: it has no caption, its entries say enough to
// the eye.
inline constexpr std::string_view kLanguageName = N_("Language");

// Captions in front of the box they name.
struct CaptionDesign {
  ControlId Caption;
  ControlId Names;
};
inline constexpr std::array<CaptionDesign, 2> kCaptions{{
    {kLabel1, kPGMFileName},
    {kLabel3, kIPAddress},
}};

constexpr const ControlDesign& Control(ControlId id) {
  for (const auto& row : kControls) {
    if (row.Id == id) return row;
  }
  return kControls.front();
}

constexpr const FontDesign& Font(DesignFont font) {
  for (const auto& row : kFonts) {
    if (row.Font == font) return row;
  }
  return kFonts.front();
}

// Every control lies inside the designed client area, and no two share an id.
static_assert([] {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const auto& c = kControls[i];
    if (c.X < 0 || c.Y < 0 || c.X + c.Width > kClientWidth || c.Y + c.Height > kClientHeight)
      return false;
    for (std::size_t j = i + 1; j < kControls.size(); ++j)
      if (kControls[j].Id == c.Id) return false;
  }
  return true;
}());

// The status line's backgrounds as red, green, blue; none for the button face, which each toolkit
// takes from the system so that it follows the person's colour scheme.
struct Rgb {
  int Red, Green, Blue;
};
constexpr std::optional<Rgb> StatusRgb(StatusColor color) {
  switch (color) {
    case StatusColor::Lime:
      return Rgb{0, 255, 0};
    case StatusColor::Red:
      return Rgb{255, 0, 0};
    case StatusColor::BtnFace:
      break;
  }
  return std::nullopt;
}

// "Update" only with a file named: any character counts, spaces included; the file is not looked
// at.
constexpr bool UpdateAllowed(std::string_view fileName) {
  return !fileName.empty();
}

}  // namespace qnf::window
