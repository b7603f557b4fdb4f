// System texts asked of Windows in UTF-16, whatever the C++ library's and Asio's say.

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>
#include <system_error>
// After Asio's, which bring the socket headers that must come first.
#include <windows.h>

#include "platform/SystemErrorText.h"

namespace qnf {
namespace {

TEST(SystemErrorText, ACodeWithATextHasTheSystemsOwn) {
  const std::string text =
      SystemErrorText(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("asio.system"), std::string::npos) << text;
  EXPECT_NE(text, "Windows error 2");
  // The line break the system ends its texts with is no part of what a box shows.
  EXPECT_TRUE(text.back() != '\n' && text.back() != '\r' && text.back() != ' ') << text;
  // Asio's category names the same system codes.
  EXPECT_EQ(SystemErrorText(std::error_code(ERROR_FILE_NOT_FOUND, asio::system_category())), text);
}

TEST(SystemErrorText, ACodeWithoutATextIsNamedByItsNumber) {
  for (const auto& category : {&std::system_category(), &asio::system_category()}) {
    EXPECT_EQ(SystemErrorText(std::error_code(0x2000FFFF, *category)), "Windows error 536936447")
        << category->name();
  }
}

TEST(SystemErrorText, OtherCategoriesKeepTheirOwnTexts) {
  const std::error_code ec = std::make_error_code(std::errc::invalid_argument);
  EXPECT_EQ(SystemErrorText(ec), ec.message());
}

}  // namespace
}  // namespace qnf
