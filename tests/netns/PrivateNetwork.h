#pragma once

#include <string>

// A network namespace of this process's own, so that a test can take loopback away without
// touching the loopback that the rest of the suite shares.

// Makes the namespace and brings its loopback up. Must run first in main(): a namespace belongs
// to a thread, and only threads made afterwards start in it. Returns why it could not be made,
// or an empty string.
std::string EnterPrivateNetwork();

// Loopback's link up or down (SIOCSIFFLAGS). Throws std::system_error.
void SetLoopbackUp(bool up);

// Gives loopback its address 127.0.0.1/8 back, or takes it away (SIOCSIFADDR, 0.0.0.0 removes
// it). Throws std::system_error.
void SetLoopbackAddress(bool present);
