#include "cli/EngineRun.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ReportStatus.h"
#include "transport/ComPort.h"
#include "transport/PortTrace.h"
#include "update/ImageFile.h"
#include "update/UpdateHistory.h"

namespace qnf::cli {
namespace {

// The engine still shares one port and its trace between every engine of the process: one
// command at a time.
std::mutex OneCommandAtATime;

// Passes everything on to the front-end, answers what the engine still asks of the person from
// the request, and keeps what the result carries that the engine does not.
class TRequestAnswers : public TFrontEnd {
 public:
  TRequestAnswers(TFrontEnd& frontEnd, const EngineRequest& request)
      : Inner(frontEnd), Request(request) {}

  void ShowStatus(std::string_view text) override { Inner.ShowStatus(text); }
  void SetStatusColor(StatusColor color) override { Inner.SetStatusColor(color); }
  void ShowErrorBox(std::string_view text, std::string_view details) override {
    LastBoxDetails.assign(details);
    Inner.ShowErrorBox(text, details);
  }
  void ShowStandardError(std::string_view text, std::string_view details) override {
    LastBoxDetails.assign(details);
    Inner.ShowStandardError(text, details);
  }
  void DisableControls() override { Inner.DisableControls(); }
  void EnableControls() override { Inner.EnableControls(); }
  std::string ControllerAddress() override { return Request.Address; }
  std::string FirmwareFileName() override { return Request.Image; }
  bool DongleTicked() override { return Inner.DongleTicked(); }
  void ShowConfirmation(std::string_view text) override {
    if (!text.empty()) Confirmations.emplace_back(text);
    Inner.ShowConfirmation(text);
  }
  void ShowConfirmationTimeLeft(std::string_view row) override {
    Inner.ShowConfirmationTimeLeft(row);
  }
  void ShowProgress(int done, int total) override { Inner.ShowProgress(done, total); }

  std::string LastBoxDetails;
  std::vector<std::string> Confirmations;

 private:
  TFrontEnd& Inner;
  const EngineRequest& Request;
};

// The port's trace for as long as the command runs, let go on every way out.
struct PortTraceHold {
  explicit PortTraceHold(TPortTrace* trace) { UDPPort.Trace = trace; }
  ~PortTraceHold() { UDPPort.Trace = nullptr; }
  PortTraceHold(const PortTraceHold&) = delete;
  PortTraceHold& operator=(const PortTraceHold&) = delete;
};

// Tells `onEngine` the engine for as long as it runs, and that it has gone on every way out.
struct EngineShown {
  EngineShown(const std::function<void(TUpdateEngine*)>& onEngine, TUpdateEngine& engine)
      : OnEngine(onEngine) {
    if (OnEngine) OnEngine(&engine);
  }
  ~EngineShown() {
    if (OnEngine) OnEngine(nullptr);
  }
  EngineShown(const EngineShown&) = delete;
  EngineShown& operator=(const EngineShown&) = delete;
  const std::function<void(TUpdateEngine*)>& OnEngine;
};

}  // namespace

EngineResult RunEngineCommand(Action action, const EngineRequest& request, TFrontEnd& frontEnd,
                              const std::function<void(TUpdateEngine*)>& onEngine) {
  const std::lock_guard oneAtATime(OneCommandAtATime);
  const auto begun = std::chrono::steady_clock::now();
  EngineResult result;
  // Opened before anything is sent, so that a trace asked for is never missing.
  std::ofstream traceFile;
  std::optional<TPortTrace> trace;
  if (request.Trace) {
    traceFile.open(*request.Trace, std::ios::binary | std::ios::trunc);
    if (!traceFile.is_open()) {
      result.TraceUnwritable = true;
      return result;
    }
    trace.emplace(traceFile);
  }

  TRequestAnswers answers(frontEnd, request);
  // The image buffer is too large for the stack of every system the tool runs on.
  const auto engine = std::make_unique<TUpdateEngine>(answers);
  engine->EntryGuard = request.EntryGuard;
  engine->ConfirmWait = request.ConfirmWait;
  engine->SameVersionExpected = request.SameVersionExpected;
  const bool takesImage = action == Action::Update || action == Action::Check;
  TraceHeader inputs{request.TraceTitle, request.Image,  std::nullopt,      std::nullopt,
                     request.Address,    request.Dongle, request.EntryGuard};
  if (takesImage && request.ImageRead) {
    inputs.ImageSize = static_cast<std::int64_t>(request.ImageRead->Bytes.size());
    inputs.ImageSha256 = request.ImageRead->Sha256;
  } else if (takesImage) {
    inputs.ImageSize = ImageFile::SizeOf(request.Image);
    inputs.ImageSha256 = ImageFile::Sha256Of(request.Image);
  }
  if (request.ConfirmWait > std::chrono::milliseconds::zero() && request.History &&
      inputs.ImageSha256) {
    engine->VersionsConfirmedBefore = VersionsConfirmedOf(*request.History, *inputs.ImageSha256);
  }

  bool ready = false;
  {
    const EngineShown shown(onEngine, *engine);
    const PortTraceHold hold(trace ? &*trace : nullptr);
    if (trace) trace->Begin(inputs);
    const UpdateStart started = UpdateStart::Now();
    engine->RunCommand([&] {
      if (action == Action::Update) {
        engine->btPGMLoadClick();
      } else if (action == Action::Check) {
        ready = engine->CheckUpdate();
      } else {
        engine->btVersionClick();
      }
    });
    if (action == Action::Update && request.History) {
      std::filesystem::path tracePath;
      if (request.Trace) {
        std::error_code unknown;
        tracePath = std::filesystem::absolute(*request.Trace, unknown);
      }
      result.HistoryFailure =
          RecordUpdate(*request.History, *engine, inputs, started, tracePath, request.Label);
    }
  }
  const std::string_view name =
      ready ? ReportSuccessName(ReportSuccess::ReadyToUpdate) : OutcomeName(engine->Outcome);
  if (trace) trace->End({name, engine->LastStatusText(), engine->LastBoxText()});

  result.Outcome = engine->Outcome;
  result.Ready = ready;
  const bool answered = engine->Outcome == CommandOutcome::VersionShown ||
                        engine->Outcome == CommandOutcome::NoVersionReply;
  result.ControllerReached = engine->ControllerReached || answered;
  result.BootLoader = result.ControllerReached && engine->MCInBootloaderStatus;
  if (engine->ModelRead) {
    result.RawModel = engine->RawModelID;
    result.Model = engine->ModelID;
    result.Profile = engine->Profile();
  }
  if (engine->Outcome == CommandOutcome::VersionShown)
    result.VersionShown = engine->LastStatusText();
  result.VersionBefore = engine->VersionBefore;
  result.VersionAfter = engine->VersionAfter;
  result.ImageSize = inputs.ImageSize;
  result.ImageSha256 = inputs.ImageSha256;
  result.LastStatus = engine->LastStatusText();
  result.LastBox = engine->LastBoxText();
  if (!result.LastBox.empty()) result.LastBoxDetails = answers.LastBoxDetails;
  result.Confirmations = std::move(answers.Confirmations);
  result.Duration = std::chrono::steady_clock::now() - begun;
  return result;
}

}  // namespace qnf::cli
