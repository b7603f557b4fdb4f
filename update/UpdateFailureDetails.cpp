#include "update/UpdateFailureDetails.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "protocol/Commands.h"
#include "protocol/FailureDetails.h"
#include "update/ModelListing.h"
#include "update/ModelTable.h"

namespace qnf {
namespace {

using Step = ProgrammingFailure::Step;

constexpr std::string_view kEntryGuardWhere =
    "the setting Controller/EntryGuard, or --entry-guard on the command line";

// Printable ASCII as it stands, anything else as \xNN, so that every guard reads unambiguously.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && c != '\\') {
      escaped += c;
    } else {
      escaped += "\\x" + HexText(byte).substr(2);
    }
  }
  return escaped;
}

std::string ModelText(std::uint8_t rawModel, std::uint8_t model) {
  std::string text = "model " + HexText(model);
  if (rawModel != model) text += " (reported as " + HexText(rawModel) + ")";
  return text;
}

std::string SizeText(std::int64_t size) {
  return std::to_string(size) + " bytes (" + HexText(static_cast<std::uint64_t>(size), 1) + ")";
}

// "a", "a or b", "a, b or c".
std::string OneOf(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

// "0x02", "0x80 to 0x87", "0x0C or 0x88 to 0x8F": `bytes`, ascending, with three or more in a
// row as a range.
std::string BytesText(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::pair<int, int>> ranges;
  for (const std::uint8_t byte : bytes) {
    if (!ranges.empty() && ranges.back().second == byte - 1) {
      ranges.back().second = byte;
    } else {
      ranges.emplace_back(byte, byte);
    }
  }
  // Only three bytes or more in a row make a range: "0x06 or 0x07" reads better.
  std::vector<std::string> items;
  for (const auto& [first, last] : ranges) {
    const std::string firstText = HexText(static_cast<std::uint32_t>(first));
    const std::string lastText = HexText(static_cast<std::uint32_t>(last));
    if (last - first >= 2) {
      items.push_back(firstText + " to " + lastText);
    } else {
      items.push_back(firstText);
      if (last != first) items.push_back(lastText);
    }
  }
  return items.empty() ? "no byte" : OneOf(items);
}

// Every image byte whose representative is one of `models`, as the update compares them.
std::string FittingModelBytes(std::span<const std::uint8_t> models) {
  std::vector<std::uint8_t> bytes;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    if (std::ranges::find(models, NormalizeFileID(static_cast<std::uint8_t>(byte))) !=
        models.end()) {
      bytes.push_back(static_cast<std::uint8_t>(byte));
    }
  }
  return BytesText(bytes);
}

// "model 0x0B", "models 0x06 or 0x07".
std::string ModelsText(std::span<const std::uint8_t> models) {
  std::vector<std::string> items;
  for (const std::uint8_t model : models) items.push_back(HexText(model));
  return (models.size() == 1 ? "model " : "models ") + OneOf(items);
}

// The image sizes of every model, ascending, each once.
std::string ModelSizesText() {
  std::vector<std::int32_t> sizes;
  for (const model_table::ProfileRow& row : model_table::kProfiles) {
    sizes.push_back(row.Profile.FileLength);
  }
  std::ranges::sort(sizes);
  const auto [last, end] = std::ranges::unique(sizes);
  sizes.erase(last, end);
  std::vector<std::string> sizeTexts;
  for (const std::int32_t size : sizes) sizeTexts.push_back(SizeText(size));
  return OneOf(sizeTexts);
}

// Each layout of the image's size: the byte at its model byte's offset against the bytes its
// models take, a line each.
std::string ModelByteLines(const ImageInspection& inspection) {
  std::string text;
  for (const SizeMatch& match : inspection.BySize) {
    if (!text.empty()) text += '\n';
    text += "The byte at offset " +
            HexText(static_cast<std::uint32_t>(match.Profile.IDAddress), 1) + " is " +
            HexText(match.ModelByte) + "; the models of that layout take " +
            FittingModelBytes(match.Models) + " there.";
  }
  return text;
}

std::string SelectText(int mcu) {
  return Quoted(std::string{kSelectCommand, static_cast<char>('0' + mcu), '.'});
}

std::string BlockReplyText(const ProgrammingFailure& failure) {
  if (failure.Received <= 0) return "no reply within " + WaitText(failure.Waited) + ".";
  if (failure.ReplyLength <= 0) return "only the block's echo came back, no reply.";
  if (!failure.Reported) {
    return "a reply of " + std::to_string(failure.ReplyLength) +
           " bytes that is no block reply (one has " + std::to_string(failure.ExpectedReplyLength) +
           " bytes, the last \".\").";
  }
  return "the boot loader reported checksum " + HexText(*failure.Reported, failure.ChecksumDigits) +
         ", expected " + HexText(failure.Expected, failure.ChecksumDigits) + ".";
}

}  // namespace

std::string FileOpenDetails(std::string_view fileName, std::string_view reason) {
  return "The file " + Quoted(fileName) + " cannot be opened: " + Sentence(reason);
}

std::string FileNameTooLongDetails(std::ptrdiff_t characters, std::ptrdiff_t longest) {
  return "The file's name has " + std::to_string(characters) +
         " characters; the longest taken has " + std::to_string(longest) + ".";
}

std::string EntryGuardDetails(std::string_view guard) {
  return "The entry guard in force is " + Quoted(Escaped(guard)) + " (" +
         std::string(kEntryGuardWhere) + "); it must be four printable ASCII characters, such as " +
         Quoted(kEntryGuard) + ".";
}

std::string NotUserUpgradeableDetails(std::string_view versionCharacters) {
  return "The controller's application answered the version request with " +
         Quoted(Escaped(versionCharacters)) + ", which marks it as not user-upgradeable.";
}

std::string RefusedModelDetails(bool inBootLoader, std::uint8_t rawModel, std::uint8_t model) {
  std::string text = std::string("The controller, in its ") +
                     (inBootLoader ? "boot loader" : "application") + ", reported model code " +
                     HexText(rawModel);
  if (rawModel != model) text += " (model " + HexText(model) + ")";
  return text + ".";
}

std::string WrongSizeDetails(const ImageInspection& inspection, std::uint8_t rawModel,
                             std::uint8_t model, std::int32_t modelSize) {
  return "The file has " + SizeText(inspection.Size) + "; the controller, " +
         ModelText(rawModel, model) + ", takes images of exactly " + SizeText(modelSize) + ".\n" +
         ImageFitDetails(inspection);
}

std::string ImageFitDetails(const ImageInspection& inspection) {
  switch (inspection.Verdict()) {
    case ImageVerdict::Fits:
      break;
    case ImageVerdict::WrongSize:
      return "No model this tool updates takes images of that size; they take exactly " +
             ModelSizesText() + ".";
    case ImageVerdict::WrongModelByte: {
      std::vector<std::uint8_t> models;
      for (const SizeMatch& match : inspection.BySize) {
        models.insert(models.end(), match.Models.begin(), match.Models.end());
      }
      return "Its size is that of the images of " + ModelsText(models) +
             ", but its model byte fits none of them.\n" + ModelByteLines(inspection);
    }
  }
  std::string text;
  for (const SizeMatch& match : inspection.BySize) {
    if (!match.Model) continue;
    if (!text.empty()) text += '\n';
    const std::uint8_t fitted = *match.Model;
    text += "Its size and its model byte, " + HexText(match.ModelByte) + " at offset " +
            HexText(static_cast<std::uint32_t>(match.Profile.IDAddress), 1) +
            ", make it an image for " + ModelsText(std::span(&fitted, 1)) +
            " (controllers reporting " + BytesText(ControllerCodesOf(fitted)) + ").";
  }
  return text;
}

std::string WrongModelByteDetails(std::int32_t offset, std::uint8_t found, std::uint8_t rawModel,
                                  std::uint8_t model) {
  return "The file's model byte, at offset " + HexText(static_cast<std::uint32_t>(offset), 1) +
         ", is " + HexText(found) + "; the controller, " + ModelText(rawModel, model) + ", takes " +
         FittingModelBytes(std::span(&model, 1)) + " there.";
}

std::string ImageMisfitDetails(const ImageInspection& inspection) {
  switch (inspection.Verdict()) {
    case ImageVerdict::Fits:
      return {};
    case ImageVerdict::WrongSize:
      break;
    case ImageVerdict::WrongModelByte:
      return ModelByteLines(inspection);
  }
  return "The file has " + SizeText(inspection.Size) +
         "; the models this tool updates take images of exactly " + ModelSizesText() + ".";
}

std::string ProgrammingFailureDetails(const ProgrammingFailure& failure,
                                      std::string_view entryGuard) {
  const std::string mcu = "MCU " + std::to_string(failure.Mcu);
  std::string text;
  switch (failure.At) {
    case Step::None:
      return {};
    case Step::BlockReply:
      return mcu + ", block " + std::to_string(failure.Block) + " of " +
             std::to_string(failure.Blocks) + " (image offset " +
             HexText(static_cast<std::uint32_t>(failure.Offset), 1) +
             "): " + BlockReplyText(failure);
    case Step::Select:
      text = mcu + " did not answer its selection (" + SelectText(failure.Mcu) + ") within " +
             WaitText(failure.Waited) + ", before its first block.";
      break;
    case Step::DongleSetUp:
      text = mcu + " did not answer its selection (" + SelectText(failure.Mcu) + "), and " +
             std::string(kDongleName) + " did not answer the set-up of its serial line within " +
             WaitText(failure.Waited) + ".";
      break;
    case Step::SecondSelect:
      text = mcu + " did not answer its selection (" + SelectText(failure.Mcu) +
             "), neither before nor after the set-up of " + std::string(kDongleName) +
             "'s serial line.";
      break;
  }
  // Only an application leaves for its boot loader behind the guard; a controller found in its
  // boot loader never needed it.
  if (!failure.EntryAnswered && failure.ApplicationDetected) {
    text +=
        "\nIts boot-loader entry command drew no reply either, and the controller was running "
        "its application when detected. An application that expects another entry guard "
        "than " +
        Quoted(Escaped(entryGuard)) + " (" + std::string(kEntryGuardWhere) + ") stays in it.";
  }
  return text;
}

}  // namespace qnf
