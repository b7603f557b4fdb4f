#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Translation.h"
#include "protocol/CommandOutcome.h"
#include "protocol/FailureDetails.h"
#include "protocol/FrontEnd.h"
#include "trace/PortTrace.h"
#include "transport/ComPort.h"
#include "transport/PortTraceListener.h"

namespace qnf {

// Commands and replies are 8-bit strings: bytes, every character ASCII.
using ByteString = std::string;

// How long a detection may take at most: every pause and every read ends by Deadline, and none
// starts after it. Tick is called between slices of a read, a second or less apart.
struct ProbeLimit {
  std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
  std::function<void()> Tick;
};

// The state an exchange with one controller shares, and the steps that detect it and ask its
// version. It runs on whatever thread calls it, one command at a time, and speaks to the person
// only through its front-end. It owns its port, through which every byte goes, and the trace of
// the running command: sessions side by side share nothing.
class TControllerSession {
 public:
  explicit TControllerSession(TFrontEnd& frontEnd) : FrontEnd(frontEnd) {}
  virtual ~TControllerSession();
  TControllerSession(const TControllerSession&) = delete;
  TControllerSession& operator=(const TControllerSession&) = delete;

  CommandOutcome Outcome = CommandOutcome::None;
  // What the person last saw, in English for the trace and the records: the status line's text,
  // and the text of the last box of the last command (empty when it showed none) with its
  // details.
  const std::string& LastStatusText() const { return LastStatus; }
  const std::string& LastBoxText() const { return LastBox; }
  const std::string& LastBoxDetails() const { return LastDetails; }

  // From any thread: ends the running command at its next wait or datagram, with nothing
  // half-sent. Stays in force until ClearStop, which the front-end calls before a command.
  void RequestStop();
  void ClearStop();
  bool StopRequested() const { return Stopping; }

  // Where the running command stands as to a stop asked for from another thread.
  enum class Stretch {
    Interruptible,  // detection, the version query, an update's checks: a stop ends it
    Programming,    // flash programming: a stop would leave a boot loader with half an image
    Reporting,      // programming has ended and its outcome is owed to the person
  };
  // From any thread: asks for a stop unless the command is in a stretch that must not be cut
  // short, and says which stretch it met; only an interruptible one is stopped. The test and the
  // request are one step, so a stop can never land just after a stretch began.
  Stretch RequestStopUnlessCritical();
  Stretch CurrentStretch() const;
  // Whether the port is open: between commands it never is.
  bool PortOpen() const { return UDPPort.Enabled(); }

  // Runs one user command on the calling thread. A failure the command does not foresee ends it
  // (its guards clean up on the way) and is shown in the standard error box; a stop ends it
  // quietly. Nothing escapes.
  void RunCommand(const std::function<void()>& command);

 protected:
  // Where the next detection looks: the address as the person gave it, and the controller's
  // UDP port (another only for a simulator on a port of its own).
  void Aim(std::string_view address, std::uint16_t port) {
    Address.assign(address);
    UDPPort.Port = port;
  }

  // The running command's trace, written to `path` from here on: false, and no trace, when the
  // file cannot be made. EndTrace writes the outcome and closes it.
  bool BeginTrace(const std::filesystem::path& path, const TraceHeader& header);
  void EndTrace(const TraceOutcome& outcome);
  bool Tracing() const { return Trace != nullptr; }
  // The trace a caller keeps, for the steps run on their own; none stops tracing.
  void TraceInto(TPortTrace* trace) { Trace = Traffic.Trace = trace; }
  // A line in the trace, when there is one; never throws, nor ends the command.
  void Note(std::string_view text) noexcept;

  // Shared state of the exchanges.
  ByteString CmdStr;
  std::array<std::uint8_t, kReceiveCapacity> Response{};
  bool MCInBootloaderStatus = false;
  bool SimpleBusMode = false;
  // The boot-loader dialect of the programming profile; every detection starts it afresh.
  std::uint8_t LoaderType = 0;

  // The controller's port, and how long a read on it waits, in milliseconds, until a step sets
  // another wait.
  TPortTraceListener Traffic;
  TCOMPort UDPPort{&Traffic};
  std::uint32_t ReadTimeout = kDefaultTimeoutMs;

  // Command exchange. `meaning` names the command in the trace ("identify", "block 3 of 4"), and
  // the replies read after it as its replies.
  void SendCmd(const ByteString& Cmd, std::string_view meaning = {});
  std::int32_t StripEcho(std::int32_t CmdLen, std::int32_t RecvLen);
  // One datagram read into Response within ReadTimeout; its length.
  std::int32_t ReadReply() {
    return static_cast<std::int32_t>(UDPPort.Read(Response, 1, ReadTimeout));
  }
  // One exchange: the command into CmdStr, sent, and one datagram read into Response; returns
  // the received length.
  std::int32_t Transact(std::string_view command, std::string_view meaning);

  // Detection. ControllerFound says whether the last one found a controller.
  bool ConnectController();
  bool ControllerFound = false;
  void WakeController(const ProbeLimit& limit = {});
  // What one detection's probes found, wake-up included, told to nobody; `replies` gets what
  // came back to each probe that judges a reply. The port's failures pass on. A detection cut
  // short by its limit finds Nothing.
  enum class Found { Nothing, Application, BootLoader };
  Found DetectQuietly(std::vector<ProbeReply>& replies, const ProbeLimit& limit = {});
  // One version request to an application that detection found: the version text, or nothing
  // when no version reply came; `replyLength` gets the reply's length behind any echo.
  std::optional<std::string> AskVersion(std::int32_t& replyLength);

  // "MC Version": the version query's steps.
  void QueryVersion();

  // Brackets flash programming. Entering ends the command with ECommandStopped when a stop came
  // first; leaving turns to reporting, which lasts until the command has ended or EndReporting.
  void EnterCriticalStretch();
  void LeaveCriticalStretch() noexcept;
  // The outcome has been reported: what follows may be stopped again, and is at once when a stop
  // was asked for while reporting.
  void EndReporting() noexcept;

  // Suspends the thread; a stop ends the pause at once with ECommandStopped.
  void Delay(std::chrono::milliseconds pause);
  // The same for clean-up, which must not throw: returns early on a stop.
  void PauseQuietly(std::chrono::milliseconds pause) noexcept;

  // The status line, as the front-end shows it (in the person's language) and as the steps last
  // set it (in English). StatusText is the English one.
  void ShowStatus(const UserText& text);
  void SetStatusColor(StatusColor color);
  const std::string& StatusText() const { return LastStatus; }
  void ShowConfirmation(const UserText& text);
  // What the running command showed beside the status line, in order, in English.
  std::vector<std::string> ConfirmationsShown;
  // A box the user must close, with the specifics of its failure. After a stop no box is shown
  // and the command ends, except once programming has ended: its outcome is owed whatever came.
  void ShowErrorBox(const UserText& text, const UserText& details = std::string_view());
  // A text shown as it is in every language: a controller's version, a system's words.
  static UserText Verbatim(std::string text) {
    return UserText([text = std::move(text)] { return text; });
  }

  TFrontEnd& FrontEnd;
  // What a step that knows more says beside a failure no command foresees, should one end the
  // command while the step runs (an address no name resolves); RunCommand clears it.
  UserText UnforeseenDetails{std::string_view()};

 private:
  // One command and the first datagram back within `wait`, both inside `limit`; the length read.
  std::int32_t TransactWithin(const ProbeLimit& limit, std::string_view command,
                              std::string_view meaning, std::chrono::milliseconds wait);
  std::int32_t ReadWithin(const ProbeLimit& limit, std::chrono::milliseconds wait);
  void DelayWithin(const ProbeLimit& limit, std::chrono::milliseconds pause);

  std::string Address;
  std::ofstream TraceFile;
  std::unique_ptr<TPortTrace> OwnTrace;
  TPortTrace* Trace = nullptr;
  std::string LastStatus;
  std::string LastBox;
  std::string LastDetails;
  std::atomic<bool> Stopping{false};
  Stretch Current = Stretch::Interruptible;  // under StopLock
  // A stop asked for while reporting, which EndReporting turns into one; under StopLock.
  bool StopOwed = false;
  mutable std::mutex StopLock;
  std::condition_variable StopWake;
};

// Closes a port when it goes out of scope, so a phase leaves it closed on every way out.
class PortCloser {
 public:
  explicit PortCloser(TCOMPort& port) : Port(port) {}
  ~PortCloser() { Port.Close(); }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  TCOMPort& Port;
};

// Enables the controls again when it goes out of scope, once armed.
class ControlsEnabler {
 public:
  explicit ControlsEnabler(TFrontEnd& frontEnd, bool armed = true)
      : FrontEnd(frontEnd), Armed(armed) {}
  ~ControlsEnabler() {
    if (Armed) FrontEnd.EnableControls();
  }
  void Arm() { Armed = true; }
  ControlsEnabler(const ControlsEnabler&) = delete;
  ControlsEnabler& operator=(const ControlsEnabler&) = delete;

 private:
  TFrontEnd& FrontEnd;
  bool Armed;
};

}  // namespace qnf
