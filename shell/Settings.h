#pragma once

#include <string_view>

// The controller's address as the dongle and the controller ship: the initial text of the
// address box and the port's initial host.
inline constexpr std::string_view kDefaultControllerAddress = "192.168.4.1";
