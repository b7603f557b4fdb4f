#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qnf::cli {

// The character at the start of `text` (not empty): its code and its length in bytes; a byte that
// starts no well-formed character is one of its own.
std::pair<char32_t, std::size_t> FirstCharacter(std::string_view text);

// The columns a character takes in a terminal.
std::size_t ColumnsOf(char32_t code);

// The columns a UTF-8 text takes in a terminal: two for a wide character (Chinese, full-width
// forms), none for a combining mark, one for the rest. Bytes that are no UTF-8 take one each.
std::size_t DisplayWidth(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, never cut inside a character.
std::string_view CutToWidth(std::string_view text, std::size_t columns);

// `text` followed by spaces up to `columns` columns.
std::string PaddedToWidth(std::string_view text, std::size_t columns);

// Rows of cells in aligned columns, each cell padded to its column's widest (or to the width
// `least` gives the column, if wider), two spaces between columns, one line a row, no spaces at a
// line's end.
std::string AlignedColumns(std::span<const std::vector<std::string>> rows,
                           std::span<const std::size_t> least = {});

}  // namespace qnf::cli
