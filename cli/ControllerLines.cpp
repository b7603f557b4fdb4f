#include "cli/ControllerLines.h"

#include "cli/Terminal.h"
#include "cli/TextColumns.h"
#include "platform/Translation.h"

namespace qnf::cli {
namespace {

constexpr std::string_view kLeadEnd = ": ";
// A controller's line before its turn has come (--jobs).
constexpr std::string_view kWaiting = N_("waiting");
// The cursor up a line, and everything from the cursor to the end of the screen erased, or to the
// end of its line.
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kEraseBelow = "\x1b[J";
constexpr std::string_view kEraseLine = "\x1b[K";

}  // namespace

TControllerLines::TControllerLines(std::vector<std::string> addresses, std::FILE* out,
                                   std::FILE* err, bool redraw, std::function<int()> columns)
    : Addresses(std::move(addresses)),
      Out(out),
      Err(err),
      Redraw(redraw),
      Columns(std::move(columns)),
      Current(Addresses.size(), std::string(Tr(kWaiting))) {}

std::string TControllerLines::Lead(std::size_t controller) const {
  return Addresses[controller] + std::string(kLeadEnd);
}

void TControllerLines::Status(std::size_t controller, std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(Writing);
  if (!Redraw || Finished) {
    WriteText(Out, Lead(controller) + std::string(text) + '\n');
    return;
  }
  Current[controller].assign(text);
  DrawBlock();
}

void TControllerLines::Ended(std::size_t controller, std::string_view text) {
  std::lock_guard lock(Writing);
  if (!Redraw || Finished) return;
  Current[controller].assign(text);
  DrawBlock();
}

void TControllerLines::Error(std::size_t controller, std::string_view lines) {
  std::string led;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    led += Lead(controller) + std::string(lines.substr(0, end)) + '\n';
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
  }
  std::lock_guard lock(Writing);
  EraseBlock();
  WriteText(Err, led);
  if (Redraw && !Finished) DrawBlock();
}

void TControllerLines::Notice(std::string_view text) {
  std::lock_guard lock(Writing);
  EraseBlock();
  WriteText(Err, std::string(text) + '\n');
  if (Redraw && !Finished) DrawBlock();
}

void TControllerLines::Finish() {
  std::lock_guard lock(Writing);
  Finished = true;
  // The lines stay as they ended, the cursor below them.
  Drawn = 0;
}

std::string TControllerLines::BlockLine(std::size_t controller) const {
  const std::string line = Lead(controller) + Current[controller];
  const int columns = Columns ? Columns() : 0;
  // A line as wide as the terminal would wrap, and the cursor would no longer find the first.
  if (columns <= 1) return line;
  return std::string(CutToWidth(line, static_cast<std::size_t>(columns - 1)));
}

// Lines written to standard error go where the controllers' lines were; they are drawn again
// below.
void TControllerLines::EraseBlock() {
  if (Drawn == 0) return;
  std::string up;
  for (std::size_t i = 0; i < Drawn; ++i) up += kUp;
  WriteText(Out, "\r" + up + std::string(kEraseBelow));
  Drawn = 0;
}

void TControllerLines::DrawBlock() {
  std::string block = "\r";
  for (std::size_t i = 0; i < Drawn; ++i) block += kUp;
  for (std::size_t controller = 0; controller < Current.size(); ++controller) {
    block += BlockLine(controller) + std::string(kEraseLine) + '\n';
  }
  WriteText(Out, block);
  Drawn = Current.size();
}

}  // namespace qnf::cli
