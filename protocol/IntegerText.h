#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Translation.h"

namespace qnf {

// A text that does not hold an integer. Its message is the one the user sees; Text() keeps all
// of it, since the offending characters come from the controller and may include a NUL.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(std::string message, std::optional<std::string> value = std::nullopt)
      : std::runtime_error(message), Message(std::move(message)), Converted(std::move(value)) {}
  const std::string& Text() const { return Message; }
  // The text that is no integer, for the message in the person's language; none when the
  // message is of another kind.
  const std::optional<std::string>& Value() const { return Converted; }

 private:
  std::string Message;
  std::optional<std::string> Converted;
};

// Text to integer as the controller's replies need it: leading spaces, an optional sign,
// "$", "x", "X", "0x" or "0X" for hexadecimal, otherwise decimal; the number ends at the end
// of the text or at a NUL and needs at least one digit. Anything else, or a value outside
// 32 bits, throws EConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

// The message of the conversion error for `text`, in English; the person reads kInvalidIntegerText
// in their language, with the text in place.
std::string InvalidIntegerMessage(std::string_view text);
inline constexpr std::string_view kInvalidIntegerText = N_("'{1}' is not a valid integer value");

}  // namespace qnf
