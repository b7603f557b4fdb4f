#include "update/UpdateFailureDetails.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "platform/Translation.h"
#include "protocol/Commands.h"
#include "protocol/FailureDetails.h"
#include "update/ModelListing.h"
#include "update/ModelTable.h"

namespace qnf {
namespace {

using Step = ProgrammingFailure::Step;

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
  if (rawModel == model) return Tr("model {1}", HexText(model));
  return Tr("model {1} (reported as {2})", HexText(model), HexText(rawModel));
}

std::string SizeText(std::int64_t size) {
  return Tr("{1} bytes ({2})", size, HexText(static_cast<std::uint64_t>(size), 1));
}

// "a", "a or b", "a, b or c".
std::string OneOf(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string text = items.front();
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    // TRANSLATORS: a list of choices, "a, b or c": {1} the ones so far, {2} the next.
    text = Tr("{1}, {2}", text, items[i]);
  }
  // TRANSLATORS: the last of a list of choices, "a, b or c".
  if (items.size() > 1) text = Tr("{1} or {2}", text, items.back());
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
      items.push_back(Tr("{1} to {2}", firstText, lastText));
    } else {
      items.push_back(firstText);
      if (last != first) items.push_back(lastText);
    }
  }
  return items.empty() ? std::string(Tr("no byte")) : OneOf(items);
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
  return models.size() == 1 ? Tr("model {1}", OneOf(items)) : Tr("models {1}", OneOf(items));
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
    text += Tr("The byte at offset {1} is {2}; the models of that layout take {3} there.",
               HexText(static_cast<std::uint32_t>(match.Profile.IDAddress), 1),
               HexText(match.ModelByte), FittingModelBytes(match.Models));
  }
  return text;
}

std::string SelectText(int mcu) {
  return Quoted(std::string{kSelectCommand, static_cast<char>('0' + mcu), '.'});
}

std::string BlockReplyText(const ProgrammingFailure& failure) {
  if (failure.Received <= 0) return Tr("no reply within {1}.", WaitText(failure.Waited));
  if (failure.ReplyLength <= 0)
    return std::string(Tr("only the block's echo came back, no reply."));
  if (!failure.Reported) {
    return Tr("a reply of {1} bytes that is no block reply (one has {2} bytes, the last \".\").",
              failure.ReplyLength, failure.ExpectedReplyLength);
  }
  return Tr("the boot loader reported checksum {1}, expected {2}.",
            HexText(*failure.Reported, failure.ChecksumDigits),
            HexText(failure.Expected, failure.ChecksumDigits));
}

}  // namespace

std::string FileOpenDetails(std::string_view fileName, std::string_view reason) {
  // The tool's own reasons have an entry in the catalogs; a system's words pass as they are.
  return Tr("The file {1} cannot be opened: {2}", Quoted(fileName), Sentence(Tr(reason)));
}

std::string FileNameTooLongDetails(std::ptrdiff_t characters, std::ptrdiff_t longest) {
  return Tr("The file's name has {1} characters; the longest taken has {2}.", characters, longest);
}

std::string EntryGuardDetails(std::string_view guard) {
  // TRANSLATORS: "Controller/EntryGuard" and "--entry-guard" are a setting's and an option's names
  // and stay as they are.
  return Tr(
      "The entry guard in force is {1} (the setting Controller/EntryGuard, or --entry-guard "
      "on the command line); it must be four printable ASCII characters, such as {2}.",
      Quoted(Escaped(guard)), Quoted(kEntryGuard));
}

std::string NotUserUpgradeableDetails(std::string_view versionCharacters) {
  return Tr(
      "The controller's application answered the version request with {1}, which marks it "
      "as not user-upgradeable.",
      Quoted(Escaped(versionCharacters)));
}

std::string RefusedModelDetails(bool inBootLoader, std::uint8_t rawModel, std::uint8_t model) {
  if (rawModel == model) {
    return inBootLoader ? Tr("The controller, in its boot loader, reported model code {1}.",
                             HexText(rawModel))
                        : Tr("The controller, in its application, reported model code {1}.",
                             HexText(rawModel));
  }
  return inBootLoader
             ? Tr("The controller, in its boot loader, reported model code {1} (model {2}).",
                  HexText(rawModel), HexText(model))
             : Tr("The controller, in its application, reported model code {1} (model {2}).",
                  HexText(rawModel), HexText(model));
}

std::string WrongSizeDetails(const ImageInspection& inspection, std::uint8_t rawModel,
                             std::uint8_t model, std::int32_t modelSize) {
  return Tr("The file has {1}; the controller, {2}, takes images of exactly {3}.",
            SizeText(inspection.Size), ModelText(rawModel, model), SizeText(modelSize)) +
         '\n' + ImageFitDetails(inspection);
}

std::string ImageFitDetails(const ImageInspection& inspection) {
  switch (inspection.Verdict()) {
    case ImageVerdict::Fits:
      break;
    case ImageVerdict::WrongSize:
      return Tr("No model this tool updates takes images of that size; they take exactly {1}.",
                ModelSizesText());
    case ImageVerdict::WrongModelByte: {
      std::vector<std::uint8_t> models;
      for (const SizeMatch& match : inspection.BySize) {
        models.insert(models.end(), match.Models.begin(), match.Models.end());
      }
      return Tr("Its size is that of the images of {1}, but its model byte fits none of them.",
                ModelsText(models)) +
             '\n' + ModelByteLines(inspection);
    }
  }
  std::string text;
  for (const SizeMatch& match : inspection.BySize) {
    if (!match.Model) continue;
    if (!text.empty()) text += '\n';
    const std::uint8_t fitted = *match.Model;
    // TRANSLATORS: {1} the model byte, {2} its offset, {3} "model 0x0B", {4} the codes, "0x0B or
    // 0x8B".
    text += Tr(
        "Its size and its model byte, {1} at offset {2}, make it an image for {3} "
        "(controllers reporting {4}).",
        HexText(match.ModelByte), HexText(static_cast<std::uint32_t>(match.Profile.IDAddress), 1),
        ModelsText(std::span(&fitted, 1)), BytesText(ControllerCodesOf(fitted)));
  }
  return text;
}

std::string WrongModelByteDetails(std::int32_t offset, std::uint8_t found, std::uint8_t rawModel,
                                  std::uint8_t model) {
  return Tr("The file's model byte, at offset {1}, is {2}; the controller, {3}, takes {4} there.",
            HexText(static_cast<std::uint32_t>(offset), 1), HexText(found),
            ModelText(rawModel, model), FittingModelBytes(std::span(&model, 1)));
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
  return Tr("The file has {1}; the models this tool updates take images of exactly {2}.",
            SizeText(inspection.Size), ModelSizesText());
}

std::string ProgrammingFailureDetails(const ProgrammingFailure& failure,
                                      std::string_view entryGuard) {
  std::string text;
  switch (failure.At) {
    case Step::None:
      return {};
    case Step::BlockReply:
      // TRANSLATORS: {5} says what happened, a sentence that starts in lower case.
      return Tr("MCU {1}, block {2} of {3} (image offset {4}): {5}", failure.Mcu, failure.Block,
                failure.Blocks, HexText(static_cast<std::uint32_t>(failure.Offset), 1),
                BlockReplyText(failure));
    case Step::Select:
      text = Tr("MCU {1} did not answer its selection ({2}) within {3}, before its first block.",
                failure.Mcu, SelectText(failure.Mcu), WaitText(failure.Waited));
      break;
    case Step::DongleSetUp:
      text =
          Tr("MCU {1} did not answer its selection ({2}), and the Veldris Wi-Fi dongle did not "
             "answer the set-up of its serial line within {3}.",
             failure.Mcu, SelectText(failure.Mcu), WaitText(failure.Waited));
      break;
    case Step::SecondSelect:
      text =
          Tr("MCU {1} did not answer its selection ({2}), neither before nor after the set-up "
             "of the Veldris Wi-Fi dongle's serial line.",
             failure.Mcu, SelectText(failure.Mcu));
      break;
  }
  // Only an application leaves for its boot loader behind the guard; a controller found in its
  // boot loader never needed it.
  if (!failure.EntryAnswered && failure.ApplicationDetected) {
    text += '\n';
    text +=
        Tr("Its boot-loader entry command drew no reply either, and the controller was "
           "running its application when detected. An application that expects another entry "
           "guard than {1} (the setting Controller/EntryGuard, or --entry-guard on the command "
           "line) stays in it.",
           Quoted(Escaped(entryGuard)));
  }
  return text;
}

}  // namespace qnf
