#pragma once

#include <array>
#include <string_view>

#include "platform/Translation.h"

namespace qnf::cli {

// How the commands that change nothing (models, inspect, check, history, replay) end when all is
// well: status 0, as every success, with a name of their own for scripts. Their failures are the
// update's, but for a replay that behaved otherwise than recorded (kBehavedDifferently).
enum class ReportSuccess {
  ModelsListed,
  ImageFits,
  ReadyToUpdate,
  HistoryListed,
  BehavedAsRecorded
};

struct ReportSuccessRow {
  ReportSuccess Success;
  std::string_view Name;
  std::string_view Meaning;
};

inline constexpr int kReportSuccessStatus = 0;

// Columns: the success, its name (for scripts, in English), the meaning --help gives (marked,
// translated where --help shows it).
inline constexpr std::array<ReportSuccessRow, 5> kReportSuccesses{{
    {ReportSuccess::ModelsListed, "models-listed", N_("models: the models are listed")},
    {ReportSuccess::ImageFits, "image-fits",
     N_("inspect: the image fits a model this tool updates")},
    {ReportSuccess::ReadyToUpdate, "ready-to-update",
     N_("check: the controller passed every check of an update; nothing was programmed")},
    {ReportSuccess::HistoryListed, "history-listed",
     N_("history: the recorded updates are listed, or that there are none yet")},
    {ReportSuccess::BehavedAsRecorded, "behaved-as-recorded",
     N_("replay: the tool sent and received the trace's datagrams, ended as it did and showed its "
        "texts")},
}};

constexpr std::string_view ReportSuccessName(ReportSuccess success) {
  for (const ReportSuccessRow& row : kReportSuccesses) {
    if (row.Success == success) return row.Name;
  }
  return {};
}

}  // namespace qnf::cli
