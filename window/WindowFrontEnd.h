#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/FrontEnd.h"
#include "update/BlockEncoding.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"
#include "window/CallQueue.h"
#include "window/CommandTraces.h"
#include "window/WindowDesign.h"
#include "window/WindowSettings.h"
#include "window/WindowState.h"

namespace qnf::window {

enum class BoxIcon { Error, Warning };

// What the progress bar shows: `Done` of `Total` blocks, and its text ("42%  -  1:05 left").
struct ProgressView {
  int Done = 0;
  int Total = 0;
  std::string Text;
  // The MCU being programmed, of how many; 0 while unknown.
  int Mcu = 0;
  int Mcus = 0;

  // The bar's position, rounded as the status line's percentage is.
  int Percent() const { return ProgressPercent(Done, 0, Total); }
};

// The rules every window built on the engine follows, written once without a toolkit: each
// command runs on a thread of its own, so the window keeps painting and taking input while the
// controller is waited for; what the engine shows is handed to the window's thread in order and
// applied there; a box holds the engine until the user closes it; a close during flash
// programming is refused, one during detection or the version query stops it; a command's
// inputs go to the engine as its request, taken at the click, the dongle box alone read live;
// each command leaves a trace; the inputs are kept in the settings. A toolkit supplies the few
// things below that need its widgets.
//
// The controls a command must not let start a second one have one owner, this piece: it disables
// them at the click and enables them once the command has ended; the engine's own Disable- and
// EnableControls come in between and change nothing a person could see.
//
// Texts are UTF-8 on both sides.
class TWindowFrontEnd : public TFrontEnd {
 public:
  // Each update that reaches the controller leaves its record in `historyFile`.
  TWindowFrontEnd(TSettingsStore& settings, std::filesystem::path traceFolder,
                  std::filesystem::path historyFile = UpdateHistoryFile());
  ~TWindowFrontEnd() override;
  TWindowFrontEnd(const TWindowFrontEnd&) = delete;
  TWindowFrontEnd& operator=(const TWindowFrontEnd&) = delete;

  TUpdateEngine& Engine() { return *EngineObject; }
  TWindowSettings& Settings() { return StoredSettings; }

  // --- On the window's thread --------------------------------------------------------------
  // The user's commands. Ignored while another runs: the commands share the engine's state. While
  // an update only watches the controller's power cycle, a click ends the watching and its
  // command starts once the watching has ended; Update asks first.
  void VersionClicked();
  void UpdateClicked();
  // Starts one command on the engine's thread, for the button `startedBy`, where the focus goes
  // once it has ended; false, and nothing happens, while one runs. Every file the command
  // touches, its trace and its image, is touched on the engine's thread: a slow or a blocking
  // file never holds the window up.
  bool RunCommand(std::function<void()> command, std::optional<ControlId> startedBy = {});
  bool Busy() const { return State.Phase != CommandPhase::Idle; }
  // The running update has programmed the controller and now only watches its power cycle.
  bool Watching() const { return State.Phase == CommandPhase::Watching; }

  // The person asks to close the window: true when it may close now. During flash programming
  // the close is refused with a box; once programming has ended, its outcome is shown first and
  // the window closed (CloseWindow) after; during detection or the version query the command is
  // told to stop and the window closed once it has ended. Inside a box's own loop the window is
  // never closed: the close is tried again once that box has returned.
  bool CloseRequested();

  // "Browse": the dialog opens on the file chosen last, or in the person's documents folder
  // while none was chosen; after Cancel the file box keeps what it had.
  void BrowseClicked();

  // The window was started to open an image (from a file manager, or `WiFiUpdate FILE`): the
  // file box shows it, as if chosen, by its whole name from the folder the window started in.
  void OpenImage(std::string_view path);

  // What the person typed, as it stands (UTF-8).
  std::string ControllerAddress();
  std::string FirmwareFileName();
  // The controller's UDP port: another only for a simulator on a port of its own.
  void SetControllerPort(std::uint16_t port) { ControllerPort = port; }

  // What the person typed or ticked, each time it changes (UTF-8).
  void AddressChanged(std::string_view text);
  void FileNameChanged(std::string_view text);
  void DongleChanged(bool ticked);

  // The trace of the running or last command; empty when there was none.
  std::filesystem::path LastTracePath() const { return Traces.LastPath(); }

  // The queue of the engine's calls; a toolkit runs a slice of it each time it is woken.
  TCallQueue& Calls() { return Queue; }

  // --- The engine's front-end; callable from the engine's thread as well --------------------
  void ShowStatus(std::string_view text) override;
  void SetStatusColor(StatusColor color) override;
  void ShowErrorBox(std::string_view text, std::string_view details) override;
  void ShowStandardError(std::string_view text, std::string_view details) override;
  void DisableControls() override;
  void EnableControls() override;
  bool DongleTicked() override;
  void ShowProgress(int done, int total) override;
  void ShowProgrammedMcu(int mcu, int mcus) override;
  // The watching after an update: the row under the status line says what it sees; the controls
  // are the person's again, since nothing it sends can harm the controller.
  void ShowConfirmation(std::string_view text) override;
  void ShowConfirmationTimeLeft(std::string_view row) override;

 protected:
  // Stops and waits for a command still running; a toolkit window calls it from its destructor
  // while its widgets still exist.
  void EndCommandForGood();

  // What the controls start with, as the person left them last time; a toolkit calls it once its
  // controls exist, before their changes are taken as the person's.
  void ShowStartingValues();

  // --- What a toolkit supplies; all but the first two are called on the window's thread ----
  virtual bool OnWindowThreadNow() const = 0;
  // Has the window's thread call Calls().RunSlice soon (and again, later, while it says that
  // time was up); from any thread.
  virtual void WakeWindowThread() = 0;

  virtual void ApplyStatus(const std::string& text) = 0;
  virtual void ApplyStatusColor(StatusColor color) = 0;
  virtual void SetControlEnabled(ControlId control, bool enabled) = 0;
  // The control that has the keyboard's focus, if it is one of the window's; and the focus put
  // on one.
  virtual std::optional<ControlId> FocusedControl() const = 0;
  virtual void FocusControl(ControlId control) = 0;
  // A modal box with one OK button; returns once the user has closed it. `details`, when not
  // empty, are shown on request, as the toolkit's boxes show details.
  virtual void ShowBox(BoxIcon icon, const std::string& title, const std::string& text,
                       const std::string& details) = 0;
  // A modal question with Yes and No, No the default and the answer to Escape; true for Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // Shows the bar with `view`, or hides it.
  virtual void ApplyProgress(const std::optional<ProgressView>& view) = 0;
  // Shows `text` in the row under the status line, where the bar was; empty hides it.
  virtual void ApplyConfirmation(const std::string& text) = 0;
  // An update, or the watching after it, has reached a point the person must hear of: a window
  // not in front asks for attention as its system does (a flashing task-bar button).
  virtual void AskForAttention() {}
  virtual void ApplyBusy(bool busy) = 0;
  // The file-open dialog, opened on the file `last`, or in `folder` when `last` is empty; the
  // chosen name, or nothing after Cancel.
  virtual std::optional<std::string> AskForImage(const std::string& last,
                                                 const std::string& folder) = 0;
  // The person's documents folder (UTF-8), where the file dialog first opens; empty when the
  // system names none.
  virtual std::string DocumentsFolder() const = 0;
  virtual void SetEditText(ControlId edit, const std::string& text) = 0;
  virtual void SetTicked(ControlId checkBox, bool ticked) = 0;
  // The caption of the standard error box (the program's file name, see ApplicationTitle).
  virtual std::string ProgramTitle() const = 0;
  // Closes the window whose close waited for the command to stop.
  virtual void CloseWindow() = 0;
  // The command has ended, its last text and box included.
  virtual void OnCommandFinished() {}
  // Tells assistive technology `text` once, politely, without moving the focus: a new status
  // text worth hearing, or the row under it with news. The text is already on screen.
  virtual void Announce(const std::string& /*text*/) {}

 private:
  void OnWindowThread(std::function<void()> apply);
  // Runs `show` (a box) on the window's thread and waits until it returns, or until the engine
  // is told to stop (the window going away), so that a waiting engine never holds the window up.
  // A box not yet shown when the stop comes is never shown.
  void OnWindowThreadAndWait(std::function<void()> show);
  // Shows a box or a dialog of the window's own, as a loop nested in the window's, and tries a
  // close that came meanwhile again once it has returned.
  void InNestedLoop(const std::function<void()>& show);
  void CommandEnded();
  // What a click asks of the engine, as the person left the controls at the click.
  EngineRequest RequestAtClick();
  // On the engine's thread: one of the engine's commands with its trace as `name`.
  void Run(EngineResult (TUpdateEngine::*command)(const EngineRequest&), std::string_view name,
           EngineRequest& request);
  // The window's state after `event`, and what the window does about it.
  WindowStep Take(WindowEvent event);
  // What a click asks for: a command started, or the watching ended first.
  void CarryOutClick(WindowActions actions);
  // The controls a command locks: all disabled, or enabled by the idle rule.
  void ApplyControlsEnabled(bool enabled);

  std::unique_ptr<TUpdateEngine> EngineObject;
  TWindowSettings StoredSettings;
  TCommandTraces Traces;
  std::filesystem::path HistoryFile;
  TCallQueue Queue{[this] { WakeWindowThread(); }};
  std::thread EngineThread;
  // Read and changed on the window's thread only.
  WindowState State;
  std::string LastChosenFile;
  std::chrono::steady_clock::time_point ProgressStarted;
  int ProgrammedMcu = 0;
  int ProgrammedMcus = 0;
  // The status text last told to assistive technology.
  std::string LastAnnounced;

  // What the person typed, on the window's thread only: a command takes it at the click.
  std::string AddressText;
  std::string FileNameText;
  // The dongle box, which the engine reads live from its thread.
  std::atomic<bool> DongleTick = false;
  std::uint16_t ControllerPort = kControllerPort;
};

// The caption of the standard error box: the executable's name without folder, cut at its first
// ".", every character after the first in lower case.
std::string ApplicationTitle(std::string_view executablePath);

// The details of a failure's box: the engine's specifics, then where the command's trace is, or
// that the trace folder could not be written. Paths in UTF-8.
std::string BoxDetails(std::string_view details, const std::filesystem::path& trace,
                       const std::filesystem::path& traceFolder);

// `name` (UTF-8) made absolute against the current folder, "." and ".." taken out; unchanged
// when the system cannot tell the current folder. Empty stays empty.
std::string AbsoluteFileName(std::string_view name);

// The image a window was started with: the first argument after the program's name that is
// not an option ("-..."); nothing when there is none. Everything after "--" is a name.
std::optional<std::string> ImageFromArguments(const std::vector<std::string>& arguments);

// The progress bar's text: the share done, rounded as the status line rounds, and the time left
// once there is a pace to go by.
std::string ProgressBarText(int done, int total, std::chrono::steady_clock::duration elapsed);

}  // namespace qnf::window
