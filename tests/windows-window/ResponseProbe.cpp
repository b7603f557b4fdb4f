/*
 * Measures how long a window leaves a message unanswered: a thread asks for its text over and over
 * until the probe is destroyed, and the longest wait so far can be read meanwhile.
 */
#include "ResponseProbe.h"

#include "Messages.h"

namespace qnf::driver {
namespace {

using namespace std::chrono;

constexpr milliseconds kInterval{5};

}  // namespace

// The thread may run before the constructor ends, so the members Ask uses must be initialised
// before Asker.
TResponseProbe::TResponseProbe(HWND window) : Asker([this, window] { Ask(window); }) {}

TResponseProbe::~TResponseProbe() {
  // Set before the join, which would otherwise wait as long as the window lives; a question under
  // way still finishes first.
  Stopping = true;
  Asker.join();
}

milliseconds TResponseProbe::Longest() const {
  // Rounds down: 1999 microseconds read as 1 ms.
  return duration_cast<milliseconds>(microseconds(LongestMicroseconds.load()));
}

milliseconds TResponseProbe::LongestAt() const {
  return duration_cast<milliseconds>(microseconds(LongestAtMicroseconds.load()));
}

std::string TResponseProbe::Report() const {
  return "the longest wait, " + std::to_string(Longest().count()) + " ms, began " +
         std::to_string(LongestAt().count()) + " ms after the start; " + std::to_string(Asked()) +
         " questions";
}

void TResponseProbe::Ask(HWND window) {
  while (!Stopping) {
    wchar_t text[256];
    DWORD_PTR copied = 0;
    const auto asked = steady_clock::now();
    const bool answered = SendMessageTimeoutW(
        window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
        SMTO_ABORTIFHUNG | SMTO_NORMAL, static_cast<UINT>(kAnswerLimit.count()), &copied);
    // A failed question counts as the full 1000 ms, even when SMTO_ABORTIFHUNG ends it sooner.
    const auto waited = answered ? duration_cast<microseconds>(steady_clock::now() - asked)
                                 : duration_cast<microseconds>(kAnswerLimit);
    // Only this thread writes them.
    if (waited.count() > LongestMicroseconds) {
      LongestMicroseconds = waited.count();
      LongestAtMicroseconds = duration_cast<microseconds>(asked - Started).count();
    }
    ++Questions;
    // A window that has gone answers nothing more.
    if (!answered && !IsWindow(window)) return;
    std::this_thread::sleep_for(kInterval);
  }
}

}  // namespace qnf::driver
