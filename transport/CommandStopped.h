#pragma once

// Thrown at the next wait of a command whose end was asked for (the window closing while a
// controller is being detected). Deliberately not a std::exception: nothing that catches the
// port's own failures may swallow it, and it is never shown to the user.
struct ECommandStopped {};
