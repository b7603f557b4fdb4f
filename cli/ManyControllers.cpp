/*
 * Runs one command against several controllers at the same time, an engine for each, and reports
 * on all of them together. What they share is prepared first, the trace folder and the image, and
 * a failure there ends the command before any engine exists. Worker threads then take controllers
 * by index, each filling that controller's own entry in one vector of runs, while TControllerLines
 * shows their progress and RunningEngines carries Ctrl-C to them. The JSON lines or the table, and
 * the exit status, are made from that vector once the workers have been joined.
 */
#include "cli/ManyControllers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/ControllerLines.h"
#include "cli/EngineRun.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/InterruptWatcher.h"
#include "cli/JsonReports.h"
#include "cli/Refusal.h"
#include "cli/ReportStatus.h"
#include "cli/Reports.h"
#include "cli/SystemNames.h"
#include "cli/Terminal.h"
#include "cli/TextColumns.h"
#include "platform/Sha256.h"
#include "platform/SystemErrorText.h"
#include "platform/Translation.h"
#include "protocol/FailureDetails.h"
#include "update/ImageFile.h"
#include "update/ImageFit.h"
#include "update/ProgrammingPlan.h"
#include "update/UpdateFailureDetails.h"
#include "update/UpdateHistory.h"

namespace qnf::cli {
namespace {

// N_ only marks the text for translation; Tr looks it up where it is shown.
constexpr std::string_view kStoppedNote = N_("Stopped.");
// Where the table has nothing to say: a version not read, a model not reached.
constexpr std::string_view kUnknown = "-";
constexpr std::string_view kTraceExtension = ".log";
constexpr int kInterruptedStatus = ExitStatusOf(CommandOutcome::Stopped);

// One controller's front-end: its texts kept for its JSON line and shown, led by its address, on
// the console that every controller shares.
class TControllerFrontEnd : public TFrontEnd {
 public:
  TControllerFrontEnd(TControllerLines& lines, std::size_t controller, bool dongle, bool quiet,
                      std::string traceFile)
      : Lines(lines),
        Controller(controller),
        Dongle(dongle),
        Quiet(quiet),
        TraceFile(std::move(traceFile)) {}

  // A text equal to the last one is dropped, and an empty one is passed on to the console but not
  // kept. So "A", "A", "", "A" leaves two entries in Texts and makes three calls to Lines.Status:
  // the empty text resets LastStatus, and the second "A" after it counts as new.
  void ShowStatus(std::string_view text) override {
    if (text == LastStatus) return;
    LastStatus.assign(text);
    if (!text.empty()) Texts.emplace_back(text);
    if (!Quiet) Lines.Status(Controller, text);
  }
  void SetStatusColor(StatusColor) override {}
  // Kept even when quiet, since the JSON line takes its errors from here.
  void ShowErrorBox(std::string_view text, std::string_view details) override {
    Errors.push_back({std::string(text), std::string(details)});
    if (!Quiet) Lines.Error(Controller, ErrorLines(text, details, TraceFile));
  }
  void ShowStandardError(std::string_view text, std::string_view details) override {
    ShowErrorBox(StandardErrorText(text), details);
  }
  void DisableControls() override {}
  void EnableControls() override {}
  bool DongleTicked() override { return Dongle; }
  // Goes past LastStatus and Texts: the JSON line does not carry it among its texts, and the same
  // words twice are shown twice.
  void ShowConfirmation(std::string_view text) override {
    if (!Quiet) Lines.Status(Controller, text);
  }

  // Public so that runOne can move both lists out once the engine has returned.
  std::vector<std::string> Texts;
  std::vector<ReportedError> Errors;

 private:
  // Shared with the front-ends on other threads, and must outlive this one.
  TControllerLines& Lines;
  const std::size_t Controller;
  const bool Dongle;
  const bool Quiet;
  const std::string TraceFile;
  std::string LastStatus;
};

// What became of one controller.
struct ControllerRun {
  std::string Address;
  std::string TraceFile;  // as shown to the person; empty: none kept
  bool Started = false;
  EngineResult Result;
  std::vector<std::string> Texts;
  std::vector<ReportedError> Errors;
};

// The order decides. A trace that could not be opened outranks everything else, and readiness is
// looked at before the outcome because its name comes from the report successes, not from the
// outcomes.
CommandEnding EndingOf(const ControllerRun& run) {
  if (run.Result.TraceUnwritable) return EndingOfOutcome(CommandOutcome::None);
  if (run.Result.Ready) {
    return {kReportSuccessStatus, ReportSuccessName(ReportSuccess::ReadyToUpdate)};
  }
  return EndingOfOutcome(run.Result.Outcome);
}

// A trace file's name for the address: what a file system takes of it, the rest as '_'.
std::string TraceFileName(std::string_view address) {
  std::string name;
  for (const char c : address) {
    // Plain ASCII ranges, so the locale has no say: "a/b:1" becomes "a_b_1.log". A letter outside
    // ASCII is replaced byte by byte, so one of two UTF-8 bytes gives "__".
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-';
    name += kept ? c : '_';
  }
  return name + std::string(kTraceExtension);
}

// The command line as a person would have typed it for this controller alone, for its trace.
std::string TraceTitle(const Arguments& arguments, std::string_view address) {
  // The command must have a row in the table, as the pointer is not checked.
  const CommandRow& command = *CommandOf(arguments.Command);
  std::string title = std::string(kProgramName) + " " + std::string(command.Word);
  if (!command.ImageUse.empty()) title += " " + arguments.Image;
  title += " --address " + std::string(address);
  if (arguments.Dongle) title += " --dongle";
  if (arguments.Confirm) {
    // The wait is written out whether or not it was typed, so the trace tells how long this run
    // was to watch.
    title += " --confirm --confirm-wait " + std::to_string(arguments.ConfirmWait.count());
    if (arguments.ExpectSameVersion) title += " --expect-same-version";
  }
  return title;
}

// UTF-8 on every platform, where path.string() would give the local code page on Windows. The copy
// by iterators is needed because a u8string does not convert to a string.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The image, read once for every controller. A file that cannot be opened is refused once, for
// all of them, with the update's own words; one too large to be an image is left for each engine
// to refuse by its size.
struct ImageRead {
  // Null when the image was refused or the command takes none, so readers of it must check.
  std::shared_ptr<const ImageBytes> Bytes;
  std::optional<ReportedError> Refusal;
};

ImageRead ReadImageOnce(const std::string& name) {
  const ImageReading reading = ReadImage(name);
  if (!reading.OpenFailure.empty()) {
    return {nullptr, ReportedError{std::string(Tr(kFileOpenError)),
                                   FileOpenDetails(name, reading.OpenFailure)}};
  }
  if (reading.ReadFailure) {
    std::string failure;
    try {
      // The failure was kept as an exception, and throwing it again is the way to reach its text.
      // The system_error handler must stand first: it derives from std::exception, whose handler
      // would otherwise take it and lose the error code.
      std::rethrow_exception(reading.ReadFailure);
    } catch (const std::system_error& error) {
      failure = SystemErrorText(error.code());
    } catch (const std::exception& error) {
      failure = error.what();
    }
    return {nullptr,
            ReportedError{std::string(Tr(kFileOpenError)), FileOpenDetails(name, failure)}};
  }
  // A name too long, or a file too large to be an image, is each engine's to refuse.
  return {reading.Image, std::nullopt};
}

// Null tells a script that nothing was read, which an empty text would leave open.
nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// One controller's line of --json: the object one --address gives, with its "address".
std::string ControllerJson(const Arguments& arguments, const ControllerRun& run,
                           const ImageBytes* image) {
  const CommandEnding ending = EndingOf(run);
  const CommandRow& command = *CommandOf(arguments.Command);
  std::vector<ReportedError> errors = run.Errors;
  // runOne shows this failure only without --json, so the JSON line has to add it to the
  // front-end's errors itself.
  if (run.Result.TraceUnwritable) {
    errors.push_back({"cannot open the trace file " + run.TraceFile, {}});
  }
  nlohmann::json object =
      JsonEnvelope(command.Word, ending.Status, ending.Name, errors, run.TraceFile);
  object["address"] = run.Address;
  object["texts"] = run.Texts;
  const EngineResult& result = run.Result;
  if (!command.ImageUse.empty()) {
    // The engine's own hash comes first. Without one the shared image's stands in, so a controller
    // that was never begun still names the image it was meant to get.
    object["sha256"] = result.ImageSha256 ? nlohmann::json(*result.ImageSha256)
                                          : (image ? nlohmann::json(image->Sha256) : nullptr);
  }
  if (arguments.Command == Action::Version) {
    const bool shown = result.Outcome == CommandOutcome::VersionShown;
    // Null unless a version was shown: false would claim that the controller was asked and is no
    // boot loader. When it is one, "boot_loader" is true and "version" is null.
    object["boot_loader"] = shown ? nlohmann::json(result.BootLoader) : nullptr;
    object["version"] = shown && !result.BootLoader ? TextOrNull(result.VersionShown) : nullptr;
  }
  if (arguments.Command == Action::Update) {
    object["version_before"] = TextOrNull(result.VersionBefore);
    object["version_after"] = TextOrNull(result.VersionAfter);
    if (arguments.Confirm) object["confirmation"] = result.Confirmations;
  }
  if (result.Ready && image && result.RawModel && result.Model) {
    CheckedController controller;
    controller.BootLoader = result.BootLoader;
    controller.RawModel = *result.RawModel;
    controller.Model = *result.Model;
    controller.Profile = result.Profile;
    // Kept between 0 and the image's size, because first() must not be asked for more than the
    // span holds. A profile length of 80 with 100 bytes read gives 80; a length of 120 gives 100;
    // a negative one gives 0.
    const auto length = std::min(image->Bytes.size(),
                                 static_cast<std::size_t>(std::max(0, result.Profile.FileLength)));
    controller.Plan = PlanProgramming(controller.Profile, std::span(image->Bytes).first(length));
    controller.Dongle = arguments.Dongle;
    controller.Sha256 = result.ImageSha256;
    object.update(CheckedControllerJson(controller));
  }
  return JsonLine(object);
}

// The table after the controllers' lines: how each ended, with its model and versions.
std::string ResultTable(const Arguments& arguments, const std::vector<ControllerRun>& runs) {
  // The outcomes are named as scripts and support know them.
  std::vector<std::vector<std::string>> rows{{std::string(Tr("Address")), std::string(Tr("Model")),
                                              std::string(Tr("Outcome")), std::string(Tr("Before")),
                                              std::string(Tr("After"))}};
  const auto known = [](const std::string& text) {
    return text.empty() ? std::string(kUnknown) : text;
  };
  // Rows follow the order of the addresses, not the order in which the controllers ended.
  for (const ControllerRun& run : runs) {
    const EngineResult& result = run.Result;
    // A boot loader has no version to give; its text saying so is no version.
    const std::string before = arguments.Command != Action::Version ? result.VersionBefore
                               : result.BootLoader                  ? std::string()
                                                                    : result.VersionShown;
    rows.push_back({run.Address, result.Model ? HexText(*result.Model) : std::string(kUnknown),
                    std::string(EndingOf(run).Name), known(before), known(result.VersionAfter)});
  }
  return AlignedColumns(rows);
}

// The engines running now, one slot per controller, for Ctrl-C; a stop once asked for holds for
// every controller still to start.
class RunningEngines {
 public:
  explicit RunningEngines(std::size_t count) : Engines(count, nullptr) {}

  // A null engine empties the slot. Looking at Stopping under the same lock closes the gap around
  // Ctrl-C: either StopUnlessCritical finds this engine in its slot, or the engine is asked to
  // stop here.
  void Set(std::size_t controller, TUpdateEngine* engine) {
    std::lock_guard lock(Guard);
    Engines[controller] = engine;
    if (engine && Stopping) engine->RequestStopUnlessCritical();
  }
  bool Stopped() {
    std::lock_guard lock(Guard);
    return Stopping;
  }
  // Asks every running engine, without leaving the loop at the first that is programming, so the
  // others still stop. One engine in its programming stretch is enough to make that the answer for
  // all.
  TUpdateEngine::Stretch StopUnlessCritical() {
    std::lock_guard lock(Guard);
    Stopping = true;
    TUpdateEngine::Stretch met = TUpdateEngine::Stretch::Interruptible;
    for (TUpdateEngine* engine : Engines) {
      if (engine && engine->RequestStopUnlessCritical() == TUpdateEngine::Stretch::Programming) {
        met = TUpdateEngine::Stretch::Programming;
      }
    }
    return met;
  }

 private:
  // Guards both fields below. It is held during the calls into an engine too, so a worker emptying
  // its slot waits until such a call has returned.
  std::mutex Guard;
  std::vector<TUpdateEngine*> Engines;
  bool Stopping = false;
};

}  // namespace

int RunManyControllers(const Arguments& arguments) {
  const CommandRow& command = *CommandOf(arguments.Command);
  const std::vector<std::string> addresses = arguments.Addresses();

  // The folder of the traces, made before anything is sent, so that no trace asked for is missing.
  std::optional<std::filesystem::path> traceFolder;
  if (!arguments.TraceFile.empty()) {
    std::error_code error;
    const std::optional<std::filesystem::path> folder = FilePathOf(arguments.TraceFile);
    // Makes missing parents too, and a folder that is already there is no error.
    if (folder) std::filesystem::create_directories(*folder, error);
    if (!folder || error || !std::filesystem::is_directory(*folder)) {
      return RefuseCommandLine({TextFor(arguments.Json, UserText([&] {
                                          return Tr("cannot make the trace folder {1}",
                                                    arguments.TraceFile);
                                        })),
                                arguments.Json});
    }
    traceFolder = folder;
  }

  ImageRead image;
  if (!command.ImageUse.empty()) {
    {
      // The refusal's text is made inside this block, so with --json it comes out in English.
      const EnglishForJson english(arguments.Json);
      image = ReadImageOnce(arguments.Image);
    }
    if (image.Refusal) {
      const CommandEnding ending = EndingOfOutcome(CommandOutcome::FileOpenError);
      // One object without an "address", since the refusal is for the whole command and not for
      // one controller.
      if (arguments.Json) {
        WriteText(stdout, JsonLine(JsonEnvelope(command.Word, ending.Status, ending.Name,
                                                {*image.Refusal}, {})));
      } else {
        WriteText(stderr, ErrorLines(image.Refusal->Text, image.Refusal->Details));
      }
      return ending.Status;
    }
  }

  // Sized once, before the threads start, and never resized, as runOne holds references into it.
  // Each worker writes only the entries whose index it drew, so the vector needs no lock.
  std::vector<ControllerRun> runs(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    runs[i].Address = addresses[i];
    if (traceFolder) runs[i].TraceFile = PathText(*traceFolder / TraceFileName(addresses[i]));
  }
  // The width is passed as a function, so it can be asked for again after the window has changed.
  TControllerLines lines(addresses, stdout, stderr, !arguments.Json && MovesCursor(stdout),
                         [] { return TerminalColumns(stdout); });
  RunningEngines running(addresses.size());

  const auto runOne = [&](std::size_t i) {
    ControllerRun& run = runs[i];
    EngineRequest request = RequestOf(arguments, run.Address);
    request.ImageRead = image.Bytes;
    if (traceFolder) request.Trace = *traceFolder / TraceFileName(run.Address);
    request.TraceTitle = TraceTitle(arguments, run.Address);

    TControllerFrontEnd frontEnd(lines, i, arguments.Dongle, arguments.Json, run.TraceFile);
    run.Started = true;
    {
      const EnglishForJson english(arguments.Json);
      run.Result =
          RunEngineCommand(arguments.Command, request, frontEnd,
                           [&running, i](TUpdateEngine* engine) { running.Set(i, engine); });
    }
    run.Texts = std::move(frontEnd.Texts);
    run.Errors = std::move(frontEnd.Errors);
    if (run.Result.TraceUnwritable && !arguments.Json) {
      lines.Error(i, ErrorLines(Tr("cannot open the trace file {1}", run.TraceFile), {}));
    }
    // Shown with --json as well, because the JSON line has no field for it. It is a warning only:
    // EndingOf does not look at it, so a successful update stays one.
    if (run.Result.HistoryFailure) {
      lines.Error(i, Tr("Warning: the update is not recorded in the history \"{1}\": {2}",
                        PathText(*request.History), *run.Result.HistoryFailure));
    }
    // The result keeps the English texts; the person reads them in the language in use.
    const std::string last = run.Result.LastBox.empty()
                                 ? std::string(Tr(run.Result.LastStatus))
                                 : Tr("Error: {1}", Tr(run.Result.LastBox));
    // The last error box is preferred to the last status; with no text from either, the outcome's
    // name stands alone.
    lines.Ended(i, std::string(EndingOf(run).Name) + (last.empty() ? "" : ", " + last));
  };

  {
    // Declared before the workers, so it is destroyed after them: Ctrl-C is watched until the last
    // thread has been joined at the end of this block.
    TInterruptWatcher watcher([&running] { return running.StopUnlessCritical(); },
                              [&lines](std::string_view text) { lines.Notice(text); });
    std::atomic<std::size_t> next{0};
    const std::size_t jobs = arguments.Jobs == 0 ? addresses.size() : arguments.Jobs;
    std::vector<std::jthread> workers;
    // With five addresses and --jobs 2, two workers start on indexes 0 and 1, and whichever is
    // done first takes 2. Zero jobs means one worker for each address.
    for (std::size_t job = 0; job < std::min(jobs, addresses.size()); ++job) {
      workers.emplace_back([&] {
        // The atomic step hands out each index once, however the threads interleave.
        for (std::size_t i = next++; i < addresses.size(); i = next++) {
          // After Ctrl-C no controller is begun.
          if (running.Stopped()) {
            // The loop goes on drawing indexes, so each controller left over is marked as stopped
            // and not left with an empty result.
            runs[i].Result.Outcome = CommandOutcome::Stopped;
            continue;
          }
          runOne(i);
        }
      });
    }
  }
  lines.Finish();

  // Judged by the outcomes and not by whether Ctrl-C was pressed: a stop that came too late to
  // change any result does not count.
  const bool stopped = std::ranges::any_of(
      runs, [](const ControllerRun& run) { return run.Result.Outcome == CommandOutcome::Stopped; });
  if (stopped) lines.Notice(Tr(kStoppedNote));
  if (arguments.Json) {
    std::string jsonLines;
    for (const ControllerRun& run : runs) {
      jsonLines += ControllerJson(arguments, run, image.Bytes.get());
    }
    WriteText(stdout, jsonLines);
  } else {
    WriteText(stdout, "\n" + ResultTable(arguments, runs));
  }
  if (std::ranges::all_of(runs,
                          [](const ControllerRun& run) { return EndingOf(run).Status == 0; })) {
    return 0;
  }
  // A stop outranks a failure: with one controller updated, one failed and one stopped, the status
  // is the interrupted one.
  return stopped ? kInterruptedStatus : kSomeFailed.Status;
}

}  // namespace qnf::cli
