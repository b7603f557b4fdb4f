/*
 * Checks that SystemErrorText() returns the expected English message for error codes from several
 * categories.
 */
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/SystemErrorText.h"

namespace qnf {
namespace {

// Here the categories' own texts are the system's already, Asio's included.
TEST(SystemErrorText, IsEachCategorysOwnTextOnPosix) {
  // Asio's enumerators convert to std::error_code by themselves. host_not_found comes from the
  // resolver's category, not from errno values, so it covers a separate source of texts.
  const std::pair<std::error_code, const char*> cases[] = {
      {std::error_code(ENOENT, std::system_category()), "No such file or directory"},
      {std::make_error_code(std::errc::connection_refused), "Connection refused"},
      {asio::error::network_unreachable, "Network is unreachable"},
      {asio::error::host_not_found, "Host not found (authoritative)"},
  };
  for (const auto& [ec, text] : cases) EXPECT_EQ(SystemErrorText(ec), text) << ec.category().name();
}

}  // namespace
}  // namespace qnf
