#include "window/WindowFrontEnd.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <utility>

#include "protocol/FailureDetails.h"
#include "transport/ComPort.h"
#include "update/BlockEncoding.h"
#include "update/ImageFile.h"
#include "update/ProgressEstimate.h"
#include "window/Accessibility.h"
#include "window/WindowDesign.h"

#ifdef _WIN32
#include "platform/WideText.h"
#endif

namespace qnf::window {
namespace {

// How often a waiting engine looks whether it is told to stop while a box is open.
constexpr std::chrono::milliseconds kBoxWaitPoll{50};

// A path as the person reads it: UTF-8, not the ANSI code page that string() takes on Windows.
std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return Utf8FromWide(path.native());
#else
  return path.string();
#endif
}

// The controls a command disables, in the order it disables them. The language list too: the
// texts of one command stay in one language.
constexpr ControlId kDisabledByCommand[] = {kPGMLoad, kVersion, kSelectPGMFile, kPGMFileName,
                                            kLanguage};

}  // namespace

TWindowFrontEnd::TWindowFrontEnd(TSettingsStore& settings, std::filesystem::path traceFolder,
                                 std::filesystem::path historyFile)
    // The image buffer is too large for the stack of every system the tool runs on.
    : EngineObject(std::make_unique<TUpdateEngine>(*this)),
      StoredSettings(settings),
      Traces(std::move(traceFolder)),
      HistoryFile(std::move(historyFile)),
      AddressText(StoredSettings.InitialAddress()),
      FileNameText(StoredSettings.Image()),
      DongleTick(StoredSettings.DongleTicked()) {}

TWindowFrontEnd::~TWindowFrontEnd() {
  EndCommandForGood();
}

void TWindowFrontEnd::EndCommandForGood() {
  // Only when the program is ended from outside while a command runs; a close by the user
  // waits for the command (CloseRequested). The engine ends its trace itself.
  if (EngineThread.joinable()) {
    EngineObject->RequestStop();
    EngineThread.join();
  }
  // Nothing queued for a window that is going may run.
  Queue.Close();
}

void TWindowFrontEnd::ShowStartingValues() {
  const std::string image = FirmwareFileName();
  SetEditText(kIPAddress, ControllerAddress());
  SetEditText(kPGMFileName, image);
  SetTicked(kUsingDongle, DongleTicked());
  SetControlEnabled(kPGMLoad, UpdateAllowed(image));
}

void TWindowFrontEnd::VersionClicked() {
  CarryOutClick(Take({EventKind::VersionClick}).Actions);
}

void TWindowFrontEnd::UpdateClicked() {
  CarryOutClick(Take({EventKind::UpdateClick}).Actions);
}

WindowStep TWindowFrontEnd::Take(WindowEvent event) {
  const WindowStep step = Next(State, event);
  // Set before anything is done about it: what is done may bring the next event.
  State = step.State;
  return step;
}

void TWindowFrontEnd::CarryOutClick(WindowActions actions) {
  if (actions.Has(WindowAction::AskUpdateAgain)) {
    bool again = false;
    InNestedLoop([this, &again] {
      again = AskYesNo(std::string(Tr(kUpdateAgainTitle)), std::string(Tr(kUpdateAgainQuestion)));
    });
    // No: the watching goes on as if nothing was clicked.
    if (again) actions = Take({EventKind::UpdateAgainYes}).Actions;
  }
  if (actions.Has(WindowAction::StopWatching)) EngineObject->RequestStopUnlessCritical();
  if (actions.Has(WindowAction::StartVersion)) {
    RunCommand(
        [this, request = RequestAtClick()]() mutable {
          Run(&TUpdateEngine::ShowVersion, "version", request);
        },
        kVersion);
  }
  if (actions.Has(WindowAction::StartUpdate)) {
    EngineRequest request = RequestAtClick();
    request.Image = FirmwareFileName();
    // Traced and recorded by the file's whole name, which still says which file it was later.
    request.ImageNamed = AbsoluteFileName(request.Image);
    // Read at every update, so that a changed setting takes effect without a restart.
    request.ConfirmWait = StoredSettings.ConfirmWait();
    request.History = HistoryFile;
    RunCommand([this, request]() mutable { Run(&TUpdateEngine::Update, "update", request); },
               kPGMLoad);
  }
}

EngineRequest TWindowFrontEnd::RequestAtClick() {
  EngineRequest request;
  request.Address = ControllerAddress();
  request.Port = ControllerPort;
  request.Dongle = DongleTicked();
  // Read at every command, so that a changed setting takes effect without a restart; the trace's
  // header names the guard in force, whichever command runs.
  request.EntryGuard = StoredSettings.EntryGuard();
  request.TraceRequired = false;
  return request;
}

void TWindowFrontEnd::Run(EngineResult (TUpdateEngine::*command)(const EngineRequest&),
                          std::string_view name, EngineRequest& request) {
  request.TraceTitle = std::string(name);
  // Every file the command touches is touched here, on the engine's thread.
  request.Trace = Traces.Next(name);
  const EngineResult result = (EngineObject.get()->*command)(request);
  if (!result.Traced) Traces.Unwritten();
  Traces.Done();
}

bool TWindowFrontEnd::RunCommand(std::function<void()> command,
                                 std::optional<ControlId> startedBy) {
  if (Busy()) return false;
  Take({EventKind::CommandStart, startedBy});
  ApplyBusy(true);
  // What the last update's watching said is no longer news.
  ApplyConfirmation({});
  // Each command's texts are news again, even where they repeat the last command's.
  LastAnnounced.clear();
  ProgrammedMcu = ProgrammedMcus = 0;
  // Every command looks busy from the click on, not only from the point the engine locks the
  // controls: clicks meanwhile are ignored, and the controls must not say otherwise.
  ApplyControlsEnabled(false);
  Take({EventKind::ControlsLocked, FocusedControl()});
  // Cleared here, not on the engine's thread, so that a close right after the click still counts.
  EngineObject->ClearStop();
  EngineThread = std::thread([this, command = std::move(command)] {
    EngineObject->RunCommand(command);
    Queue.Post([this] { CommandEnded(); }, CallKind::CommandEnd);
  });
  return true;
}

void TWindowFrontEnd::CommandEnded() {
  EngineThread.join();
  const WindowStep step = Take({EventKind::CommandEnd, FocusedControl()});
  const WindowActions& actions = step.Actions;
  ApplyControlsEnabled(true);
  // Back on the button that started the command, unless the person has moved the focus since.
  if (step.Focus) FocusControl(*step.Focus);
  ApplyProgress(std::nullopt);
  ApplyBusy(false);
  if (actions.Has(WindowAction::CallPerson)) AskForAttention();
  OnCommandFinished();
  if (actions.Has(WindowAction::CloseWindow)) {
    CloseWindow();
    return;
  }
  CarryOutClick(actions);
}

bool TWindowFrontEnd::CloseRequested() {
  // Inside a box's loop the close waits for the box; outside, a command is told to stop unless it
  // programs the flash.
  EventKind close = EventKind::Close;
  if (Queue.InNestedLoop()) {
    close = EventKind::CloseInBox;
  } else if (Busy() &&
             EngineObject->RequestStopUnlessCritical() == TUpdateEngine::Stretch::Programming) {
    close = EventKind::CloseWhileProgramming;
  }
  const WindowActions actions = Take({close}).Actions;
  if (actions.Has(WindowAction::ShowCloseRefused)) {
    InNestedLoop([this] {
      ShowBox(BoxIcon::Warning, std::string(Tr(kErrorTitle)), std::string(Tr(kCloseRefused)), {});
    });
  }
  return actions.Has(WindowAction::CloseNow);
}

void TWindowFrontEnd::InNestedLoop(const std::function<void()>& show) {
  {
    const TNestedLoop nested(Queue);
    show();
  }
  if (!Queue.InNestedLoop() &&
      Take({EventKind::BoxReturned}).Actions.Has(WindowAction::RetryClose)) {
    Queue.Post(
        [this] {
          if (CloseRequested()) CloseWindow();
        },
        CallKind::CommandEnd);
  }
}

void TWindowFrontEnd::BrowseClicked() {
  if (!Take({EventKind::BrowseClick}).Actions.Has(WindowAction::OpenBrowse)) return;
  std::optional<std::string> chosen;
  InNestedLoop([&] { chosen = AskForImage(LastChosenFile, DocumentsFolder()); });
  // Cancel leaves the file box as it was: the name in it is still the person's choice.
  if (!chosen) return;
  LastChosenFile = std::move(*chosen);
  SetEditText(kPGMFileName, LastChosenFile);
}

void TWindowFrontEnd::OpenImage(std::string_view path) {
  SetEditText(kPGMFileName, AbsoluteFileName(path));
}

void TWindowFrontEnd::AddressChanged(std::string_view text) {
  AddressText.assign(text);
  StoredSettings.SetAddress(text);
}

void TWindowFrontEnd::FileNameChanged(std::string_view text) {
  FileNameText.assign(text);
  // The name as the engine opens it, from the folder the window was started in: the next start
  // may be from another folder, where the same relative name is another file.
  StoredSettings.SetImage(text.empty() ? std::string() : AbsoluteFileName(text));
  SetControlEnabled(kPGMLoad, UpdateAllowed(text));
}

void TWindowFrontEnd::DongleChanged(bool ticked) {
  DongleTick = ticked;
  StoredSettings.SetDongleTicked(ticked);
}

void TWindowFrontEnd::OnWindowThread(std::function<void()> apply) {
  if (OnWindowThreadNow()) {
    apply();
    return;
  }
  Queue.Post(std::move(apply));
}

void TWindowFrontEnd::OnWindowThreadAndWait(std::function<void()> show) {
  if (OnWindowThreadNow()) {
    InNestedLoop(show);
    return;
  }
  auto shown = std::make_shared<std::promise<void>>();
  auto closed = shown->get_future();
  Queue.Post(
      [this, show = std::move(show), shown] {
        // Once a stop is taken nobody waits for the box any more, and what it would say may no
        // longer be so: the window is going.
        if (!EngineObject->StopRequested()) InNestedLoop(show);
        shown->set_value();
      },
      CallKind::Box);
  // The engine holds the promise too, so a call dropped unrun (the window gone) does not end the
  // wait: the stop that comes before any window goes does.
  while (closed.wait_for(kBoxWaitPoll) != std::future_status::ready) {
    if (EngineObject->StopRequested()) return;
  }
}

void TWindowFrontEnd::ShowStatus(std::string_view text) {
  OnWindowThread([this, text = std::string(text)] {
    ApplyStatus(text);
    if (WorthAnnouncing(LastAnnounced, text)) {
      LastAnnounced = text;
      Announce(text);
    }
  });
}

void TWindowFrontEnd::SetStatusColor(StatusColor color) {
  OnWindowThread([this, color] { ApplyStatusColor(color); });
}

void TWindowFrontEnd::ShowErrorBox(std::string_view text, std::string_view details) {
  OnWindowThreadAndWait([this, text = std::string(text), details = std::string(details)] {
    ShowBox(BoxIcon::Error, std::string(Tr(kErrorTitle)), text,
            BoxDetails(details, Traces.LastPath(), Traces.FolderPath()));
  });
}

void TWindowFrontEnd::ShowStandardError(std::string_view text, std::string_view details) {
  OnWindowThreadAndWait([this, text = StandardErrorText(text), details = std::string(details)] {
    ShowBox(BoxIcon::Error, ProgramTitle(), text,
            BoxDetails(details, Traces.LastPath(), Traces.FolderPath()));
  });
}

void TWindowFrontEnd::DisableControls() {
  OnWindowThread([this] { ApplyControlsEnabled(false); });
}

void TWindowFrontEnd::ShowConfirmation(std::string_view text) {
  OnWindowThread([this, text = std::string(text)] {
    const WindowActions actions = Take({EventKind::Confirmation}).Actions;
    if (actions.Has(WindowAction::GiveControlsBack)) {
      ApplyProgress(std::nullopt);
      ApplyControlsEnabled(true);
      ApplyBusy(false);
    }
    if (actions.Has(WindowAction::CallPerson)) AskForAttention();
    if (actions.Has(WindowAction::ShowConfirmation)) {
      ApplyConfirmation(text);
      // News only: the ticks of the time left that follow are not announced.
      if (!text.empty()) Announce(text);
    }
  });
}

void TWindowFrontEnd::ShowConfirmationTimeLeft(std::string_view row) {
  OnWindowThread([this, row = std::string(row)] {
    if (Take({EventKind::ConfirmationTimeLeft}).Actions.Has(WindowAction::ShowConfirmation)) {
      ApplyConfirmation(row);
    }
  });
}

void TWindowFrontEnd::EnableControls() {
  OnWindowThread([this] {
    if (Take({EventKind::EngineEnablesControls}).Actions.Has(WindowAction::EnableControls)) {
      ApplyControlsEnabled(true);
    }
  });
}

void TWindowFrontEnd::ApplyControlsEnabled(bool enabled) {
  if (!enabled) {
    for (const auto control : kDisabledByCommand) SetControlEnabled(control, false);
    return;
  }
  // Otherwise "Update" stays as it is, disabled.
  if (UpdateAllowed(FirmwareFileName())) SetControlEnabled(kPGMLoad, true);
  SetControlEnabled(kVersion, true);
  SetControlEnabled(kSelectPGMFile, true);
  SetControlEnabled(kPGMFileName, true);
  SetControlEnabled(kLanguage, true);
}

std::string TWindowFrontEnd::ControllerAddress() {
  // As pasted, the box may carry spaces or a line break around the address.
  return std::string(TrimmedAddress(AddressText));
}

std::string TWindowFrontEnd::FirmwareFileName() {
  return FileNameText;
}

bool TWindowFrontEnd::DongleTicked() {
  return DongleTick;
}

void TWindowFrontEnd::ShowProgress(int done, int total) {
  OnWindowThread([this, done, total] {
    const auto now = std::chrono::steady_clock::now();
    if (done == 0) ProgressStarted = now;
    ApplyProgress(ProgressView{std::clamp(done, 0, std::max(total, 1)), std::max(total, 1),
                               ProgressBarText(done, total, now - ProgressStarted), ProgrammedMcu,
                               ProgrammedMcus});
  });
}

void TWindowFrontEnd::ShowProgrammedMcu(int mcu, int mcus) {
  OnWindowThread([this, mcu, mcus] {
    ProgrammedMcu = mcu;
    ProgrammedMcus = mcus;
  });
}

std::string ApplicationTitle(std::string_view executablePath) {
  const auto slash = executablePath.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? executablePath
                                                   : executablePath.substr(slash + 1));
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

std::string BoxDetails(std::string_view details, const std::filesystem::path& trace,
                       const std::filesystem::path& traceFolder) {
  std::string text(details);
  if (!text.empty()) text += "\n\n";
  if (trace.empty()) {
    return text + Tr("No trace of this command was kept: the folder \"{1}\" cannot be written.",
                     PathText(traceFolder));
  }
  return text + Tr("The trace of this command: {1}", PathText(trace));
}

std::string AbsoluteFileName(std::string_view name) {
  if (name.empty()) return {};
#ifdef _WIN32
  const std::optional<std::wstring> wide = WideFromUtf8(name);
  if (!wide) return std::string(name);
  const std::filesystem::path path(*wide);
#else
  const std::filesystem::path path{std::string(name)};
#endif
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return std::string(name);
  return PathText(absolute.lexically_normal());
}

std::optional<std::string> ImageFromArguments(const std::vector<std::string>& arguments) {
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (optionsEnded || (!argument.empty() && argument.front() != '-')) {
      return argument;
    }
  }
  return std::nullopt;
}

std::string ProgressBarText(int done, int total, std::chrono::steady_clock::duration elapsed) {
  // Rounded as the status line rounds, so that the two never disagree by one.
  const int percent = ProgressPercent(done, 0, total);
  if (const auto left = RemainingTime(done, total, elapsed)) {
    // TRANSLATORS: {1} is the percentage done, {2} the time left as a clock, "1:05".
    return Tr("{1}%  -  {2} left", percent, ClockText(*left));
  }
  return Tr("{1}%", percent);
}

}  // namespace qnf::window
