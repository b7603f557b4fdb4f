/*
 * Measures, cuts and pads UTF-8 text by the columns a terminal draws instead of by bytes, and lays
 * rows of cells out as a table. The work rests on decoding one character at a time: its code is
 * looked up in two range tables to give 0, 1 or 2 columns, and its byte length moves the scan on.
 * Nothing is kept between calls.
 */
#include "cli/TextColumns.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qnf::cli {
namespace {

// Between the columns of a table.
constexpr std::string_view kGap = "  ";

// Both ends belong to the range.
struct CodeRange {
  char32_t First;
  char32_t Last;
};

// Characters a terminal draws two columns wide: Hangul Jamo, the CJK blocks with their
// punctuation and kana, Hangul syllables, compatibility ideographs, vertical and full-width forms,
// and the ideographs beyond the first plane.
// clang-format off
constexpr CodeRange kWide[] = {
    {0x1100,  0x115F},
    {0x2E80,  0x303E},
    {0x3041,  0x33FF},
    {0x3400,  0x4DBF},
    {0x4E00,  0x9FFF},
    {0xA000,  0xA4CF},
    {0xAC00,  0xD7A3},
    {0xF900,  0xFAFF},
    {0xFE30,  0xFE4F},
    {0xFF00,  0xFF60},
    {0xFFE0,  0xFFE6},
    {0x20000, 0x3FFFD},
};
// Marks drawn over the character before them, taking no column of their own.
constexpr CodeRange kCombining[] = {
    {0x0300, 0x036F},
    {0x200B, 0x200F},
    {0x20D0, 0x20FF},
    {0xFE20, 0xFE2F},
};
// clang-format on

bool In(std::span<const CodeRange> ranges, char32_t code) {
  return std::ranges::any_of(
      ranges, [code](const CodeRange& range) { return code >= range.First && code <= range.Last; });
}

}  // namespace

std::pair<char32_t, std::size_t> FirstCharacter(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  // A stray continuation byte or a character cut off by the end of the text is returned as its own
  // byte value. Being below 0x100, that value is in neither width table and so counts as one
  // column.
  if (length <= 1 || length > text.size()) return {lead, 1};
  // The mask keeps the lead byte's payload: E4 B8 AD has length 3, so 0x0F leaves 4, and the two
  // continuation bytes make it 0x4E2D.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {lead, 1};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return {code, length};
}

std::size_t ColumnsOf(char32_t code) {
  if (In(kCombining, code)) return 0;
  return In(kWide, code) ? 2 : 1;
}


std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    const auto [code, length] = FirstCharacter(text);
    width += ColumnsOf(code);
    text.remove_prefix(length);
  }
  return width;
}

std::string_view CutToWidth(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  std::size_t width = 0;
  while (end < text.size()) {
    const auto [code, length] = FirstCharacter(text.substr(end));
    width += ColumnsOf(code);
    // Stopping only past the limit keeps combining marks that follow a character ending exactly at
    // it. Two wide characters cut to 3 columns leave one, 2 columns wide.
    if (width > columns) break;
    end += length;
  }
  return text.substr(0, end);
}

std::string PaddedToWidth(std::string_view text, std::size_t columns) {
  const std::size_t width = DisplayWidth(text);
  // The comparison keeps the unsigned subtraction from wrapping; a text already too wide comes
  // back whole, not cut.
  return std::string(text) + std::string(columns > width ? columns - width : 0, ' ');
}

std::string AlignedColumns(std::span<const std::vector<std::string>> rows,
                           std::span<const std::size_t> least) {
  std::vector<std::size_t> widths(least.begin(), least.end());
  for (const std::vector<std::string>& row : rows) {
    // Rows may differ in length; a column beyond `least` starts at width 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
  }
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += kGap;
      // A row's last cell needs no padding, but empty cells at the end still leave spaces to strip
      // below.
      line += i + 1 < row.size() ? PaddedToWidth(row[i], widths[i]) : row[i];
    }
    while (line.ends_with(' ')) line.pop_back();
    text += line + '\n';
  }
  return text;
}

}  // namespace qnf::cli
