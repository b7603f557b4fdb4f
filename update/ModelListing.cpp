/*
 * Lists updated and refused controller codes by running all 256 byte values through the model
 * table's lookups. ListModels expands the profile rows into models, gathers the codes that
 * normalize to each, then groups the codes without a profile by refusal reason.
 */
#include "update/ModelListing.h"

#include <algorithm>

namespace qnf {
namespace {

constexpr int kCodeCount = 256;

// Every code, through the table's own lookups, so that the listing is the table and no copy.
template <typename Keep>
std::vector<std::uint8_t> CodesWhere(Keep keep) {
  std::vector<std::uint8_t> codes;
  for (int code = 0; code < kCodeCount; ++code) {
    if (keep(static_cast<std::uint8_t>(code))) codes.push_back(static_cast<std::uint8_t>(code));
  }
  return codes;
}

Refusal RefusalOf(std::uint8_t raw) {
  return SelectProfile(NormalizeModelID(raw)).refusal;
}

}  // namespace

std::vector<std::uint8_t> ControllerCodesOf(std::uint8_t model) {
  // Filtering through the lookup respects rule order: 0x88 gets 0x0C, 0x0E to 0x13 and 0x88 to
  // 0x8F, but not 0x0D, which an earlier rule sends to 0x08.
  return CodesWhere([model](std::uint8_t raw) { return NormalizeModelID(raw) == model; });
}

ModelListing ListModels() {
  ModelListing listing;
  for (const model_table::ProfileRow& row : model_table::kProfiles) {
    for (const model_table::CodeRange& range : row.Representatives) {
      for (int model = range.First; model <= range.Last; ++model) {
        const auto code = static_cast<std::uint8_t>(model);
        listing.Updated.push_back(
            {code, ControllerCodesOf(code),
             CodesWhere([code](std::uint8_t image) { return NormalizeFileID(image) == code; }),
             row.Profile});
      }
    }
  }

  std::vector<Refusal> reasons;
  for (const model_table::RefusalRow& row : model_table::kRefusals) {
    if (std::ranges::find(reasons, row.Reason) == reasons.end()) reasons.push_back(row.Reason);
  }
  // SelectProfile falls back to NotSupported for codes that no row names, so this reason is needed
  // even when no refusal row carries it.
  if (std::ranges::find(reasons, Refusal::NotSupported) == reasons.end()) {
    reasons.push_back(Refusal::NotSupported);
  }
  for (const Refusal reason : reasons) {
    std::vector<std::uint8_t> codes =
        CodesWhere([reason](std::uint8_t raw) { return RefusalOf(raw) == reason; });
    if (!codes.empty()) listing.Refused.push_back({reason, std::move(codes)});
  }
  return listing;
}

}  // namespace qnf
