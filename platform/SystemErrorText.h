#pragma once

#include <string>
#include <system_error>

namespace qnf {

// The system's own words for `ec`, in UTF-8. On Windows the C++ library's and Asio's texts for
// system codes come through the ANSI code page, or as a bare "asio.system error" where the ANSI
// call has nothing, so codes of those two categories are asked of the system in UTF-16; a code it
// has no text for reads "Windows error N". Elsewhere, and for other categories, ec.message().
std::string SystemErrorText(const std::error_code& ec);

}  // namespace qnf
