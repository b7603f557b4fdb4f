#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/ImageFit.h"

// The specifics of the update's failures, shown beside their unchanged texts; see
// protocol/FailureDetails.h for the form.
namespace qnf {

// Where and how flash programming failed, as ProgramFirmware leaves it.
struct ProgrammingFailure {
  enum class Step {
    None,
    Select,        // the MCU did not answer its selection
    DongleSetUp,   // ... and the dongle did not answer the set-up of its serial line
    SecondSelect,  // ... and not the selection after the set-up either
    BlockReply,    // a block's reply was missing, malformed, or reported another checksum
  };
  Step At = Step::None;
  int Mcu = 0;
  // Whether the MCU's boot-loader entry command drew a reply (any reply: its content is not
  // judged), and whether detection found the controller in its application, the only case in
  // which the entry guard decides anything.
  bool EntryAnswered = false;
  bool ApplicationDetected = false;
  // The block: its number from 1 among the MCU's, their count, and its image offset.
  int Block = 0;
  int Blocks = 0;
  std::int32_t Offset = 0;
  // Its reply: the bytes received, their length after the echo, the length a block reply has,
  // and the checksum computed and, when the reply could be read, the one the boot loader reported
  // (as many hexadecimal digits as the dialect's checksum has).
  std::int32_t Received = 0;
  std::int32_t ReplyLength = 0;
  std::int32_t ExpectedReplyLength = 0;
  std::uint32_t Expected = 0;
  std::optional<std::uint32_t> Reported = std::nullopt;
  int ChecksumDigits = 2;
  // How long the reply that did not come was waited for.
  std::chrono::milliseconds Waited{0};
};

// The file and the system's reason it cannot be opened.
std::string FileOpenDetails(std::string_view fileName, std::string_view reason);

// A name longer than the file layer takes.
std::string FileNameTooLongDetails(std::ptrdiff_t characters, std::ptrdiff_t longest);

// The guard in force, which is not four printable ASCII characters.
std::string EntryGuardDetails(std::string_view guard);

// An application whose version reply (the six characters between its first and last byte) says
// it is not user-upgradeable.
std::string NotUserUpgradeableDetails(std::string_view versionCharacters);

// The model code the controller reported, which the update refuses; `model` is its
// representative.
std::string RefusedModelDetails(bool inBootLoader, std::uint8_t rawModel, std::uint8_t model);

// The file's size against the size of the controller model's images, then what the file is
// (ImageFitDetails).
std::string WrongSizeDetails(const ImageInspection& inspection, std::uint8_t rawModel,
                             std::uint8_t model, std::int32_t modelSize);

// What an image is, as `inspect` judges it: the models its size and model byte fit, with the
// codes their controllers report; or that its model byte fits none of the models of its size; or
// that no model takes its size.
std::string ImageFitDetails(const ImageInspection& inspection);

// The image's model byte against the bytes that fit the controller's model.
std::string WrongModelByteDetails(std::int32_t offset, std::uint8_t found, std::uint8_t rawModel,
                                  std::uint8_t model);

// Why an image fits no model the tool updates, judged offline: the sizes the models take, or
// each size's model byte against the bytes its models take; empty for an image that fits.
std::string ImageMisfitDetails(const ImageInspection& inspection);

// The MCU, the block and what happened; a selection unanswered after an unanswered entry command,
// from a controller detected in its application, mentions the entry guard in force.
std::string ProgrammingFailureDetails(const ProgrammingFailure& failure,
                                      std::string_view entryGuard);

}  // namespace qnf
