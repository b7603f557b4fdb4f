#include "MessageBoxes.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "Messages.h"
#include "ScreenPixels.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;

constexpr auto kDialogClass = L"#32770";
// The message box's text control, the same on every version of the system.
constexpr int kTextId = 0xFFFF;
// How far a pixel on the screen may be from the icon as drawn here, per colour channel.
constexpr int kPixelTolerance = 40;
// The share of the icon's opaque pixels that must match.
constexpr double kIconMatch = 0.9;
constexpr milliseconds kPoll{20};

// The child windows of `box` that `wanted` takes, in the system's order.
std::vector<HWND> Children(HWND box, const std::function<bool(HWND)>& wanted) {
  struct Search {
    const std::function<bool(HWND)>& Wanted;
    std::vector<HWND> Found;
  } search{wanted, {}};
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(param);
        if (search.Wanted(child)) search.Found.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

HWND FirstChild(HWND box, const std::function<bool(HWND)>& wanted) {
  const std::vector<HWND> found = Children(box, wanted);
  return found.empty() ? nullptr : found.front();
}

bool IsIcon(HWND control) {
  return ClassOf(control) == L"Static" &&
         (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

// The static controls of a task dialog that hold text, in the order it lays them out: the
// content, then the details (hidden until opened).
std::vector<HWND> TextControls(HWND box) {
  return Children(box, [](HWND child) { return ClassOf(child) == L"Static" && !IsIcon(child); });
}

// The button that opens a task dialog's details: its one button besides OK.
HWND DetailsButton(HWND box) {
  return FirstChild(
      box, [](HWND child) { return ClassOf(child) == L"Button" && GetDlgCtrlID(child) != IDOK; });
}

// The static control showing the box's icon.
HWND IconControl(HWND box) {
  return FirstChild(box, IsIcon);
}

// `icon` drawn at `width` x `height` over a plain background, as 0x00RRGGBB.
std::vector<std::uint32_t> Drawn(HICON icon, int width, int height, COLORREF background) {
  return PaintedPixels(width, height, [&](HDC dc) {
    const HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    return DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != FALSE;
  });
}

bool Near(COLORREF a, std::uint32_t rgb) {
  return std::abs(GetRValue(a) - static_cast<int>(rgb >> 16)) <= kPixelTolerance &&
         std::abs(GetGValue(a) - static_cast<int>((rgb >> 8) & 0xFF)) <= kPixelTolerance &&
         std::abs(GetBValue(a) - static_cast<int>(rgb & 0xFF)) <= kPixelTolerance;
}

// The share of `icon`'s opaque pixels (drawn alike over black and over white) that the screen
// shows as drawn.
double Match(const TScreenPixels& shown, HICON icon) {
  const int width = shown.Width(), height = shown.Height();
  const auto overBlack = Drawn(icon, width, height, RGB(0, 0, 0));
  const auto overWhite = Drawn(icon, width, height, RGB(255, 255, 255));
  int opaque = 0, matching = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      if (overBlack[i] != overWhite[i]) continue;
      ++opaque;
      matching += Near(shown.At(x, y), overBlack[i]);
    }
  }
  return opaque == 0 ? 0 : static_cast<double>(matching) / opaque;
}

std::optional<TBoxIcon> IconNow(HWND box) {
  const HWND control = IconControl(box);
  if (!control) return std::nullopt;
  const TScreenPixels shown(ClientOnScreen(control));
  const double error = Match(shown, LoadIconW(nullptr, IDI_ERROR));
  const double warning = Match(shown, LoadIconW(nullptr, IDI_WARNING));
  if (error >= kIconMatch && error > warning) return TBoxIcon::Error;
  if (warning >= kIconMatch && warning > error) return TBoxIcon::Warning;
  return std::nullopt;
}

}  // namespace

std::vector<HWND> DialogsOf(DWORD processId) {
  struct Search {
    DWORD ProcessId;
    std::vector<HWND> Found;
  } search{processId, {}};
  // EnumWindows goes from the top of the stack down: the newest box comes first.
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search.ProcessId && IsWindowVisible(window) &&
            ClassOf(window) == kDialogClass) {
          search.Found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

TMessageBox ReadMessageBox(HWND box) {
  TMessageBox read{box, TextOf(box), {}};
  if (const HWND text = GetDlgItem(box, kTextId)) {
    read.Text = TextOf(text);
  } else if (const auto texts = TextControls(box); !texts.empty()) {
    read.Text = TextOf(texts.front());
  }
  return read;
}

std::optional<std::wstring> OpenDetails(HWND box) {
  const HWND button = DetailsButton(box);
  if (!button) return std::nullopt;
  Send(button, BM_CLICK);
  const auto texts = TextControls(box);
  if (texts.size() < 2 || !IsWindowVisible(texts[1])) return std::nullopt;
  return TextOf(texts[1]);
}

TBoxIcon IconShown(HWND box, milliseconds limit) {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    if (const auto icon = IconNow(box)) return *icon;
    if (steady_clock::now() > deadline) return TBoxIcon::Unknown;
    std::this_thread::sleep_for(kPoll);
  }
}

void CloseMessageBox(HWND box) {
  const HWND ok = GetDlgItem(box, IDOK);
  if (!ok) throw std::runtime_error("the message box has no OK button");
  Send(ok, BM_CLICK);
}

}  // namespace qnf::driver
