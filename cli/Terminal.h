#pragma once

#include <cstdio>
#include <string_view>

namespace qnf::cli {

// True when the stream writes to a terminal (a console window), where a line can be redrawn.
bool IsTerminal(std::FILE* stream);

// True when the stream writes to a terminal that moves its cursor on the ANSI escapes (a
// Windows console is asked to, and says whether it can), where lines above the last can be
// redrawn.
bool MovesCursor(std::FILE* stream);

// The width in columns of the terminal (console window) the stream writes to, as it is now; 0 when
// the stream goes elsewhere or the terminal does not say.
int TerminalColumns(std::FILE* stream);

// Writes the UTF-8 `text` so that it reads right where the stream goes: to a Windows console as
// UTF-16, whatever the console's code page and the C library make of bytes; elsewhere (a
// terminal here, a pipe, a file) byte for byte. Flushed: nothing waits behind a line on its way.
void WriteText(std::FILE* stream, std::string_view text);

}  // namespace qnf::cli
