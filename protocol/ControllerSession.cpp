#include "protocol/ControllerSession.h"

#include <exception>
#include <system_error>
#include <utility>

#include "platform/SystemErrorText.h"
#include "protocol/EchoStrip.h"
#include "protocol/IntegerText.h"
#include "protocol/Latin1Text.h"
#include "trace/PortTrace.h"
#include "transport/CommandStopped.h"

namespace qnf {

TControllerSession::~TControllerSession() {
  // A command the program ended from outside leaves its trace as far as it went.
  if (OwnTrace) OwnTrace->Finish();
}

bool TControllerSession::BeginTrace(const std::filesystem::path& path, const TraceHeader& header) {
  EndTrace({});
  TraceFile.open(path, std::ios::binary | std::ios::trunc);
  if (!TraceFile.is_open()) return false;
  OwnTrace = std::make_unique<TPortTrace>(TraceFile);
  OwnTrace->Begin(header);
  TraceInto(OwnTrace.get());
  return true;
}

void TControllerSession::EndTrace(const TraceOutcome& outcome) {
  if (!OwnTrace) return;
  if (outcome.Name.empty()) {
    OwnTrace->Finish();
  } else {
    OwnTrace->End(outcome);
  }
  if (Trace == OwnTrace.get()) TraceInto(nullptr);
  OwnTrace.reset();
  TraceFile.close();
}

void TControllerSession::Note(std::string_view text) noexcept {
  try {
    if (Trace) Trace->Note(text);
  } catch (...) {
    // Out of memory for a line of the trace: the command goes on without it.
  }
}

void TControllerSession::SendCmd(const ByteString& Cmd, std::string_view meaning) {
  if (Trace && !meaning.empty()) Trace->Label(meaning);
  UDPPort.Write({reinterpret_cast<const std::uint8_t*>(Cmd.data()), Cmd.size()},
                static_cast<std::int32_t>(Cmd.size()));
}

std::int32_t TControllerSession::StripEcho(std::int32_t CmdLen, std::int32_t RecvLen) {
  return StripEchoBytes(Response, SimpleBusMode, CmdLen, RecvLen);
}

std::int32_t TControllerSession::Transact(std::string_view command, std::string_view meaning) {
  CmdStr.assign(command);
  SendCmd(CmdStr, meaning);
  return ReadReply();
}

void TControllerSession::RunCommand(const std::function<void()>& command) {
  UserText failure{std::string_view()};
  Outcome = CommandOutcome::None;
  LastBox.clear();
  LastDetails.clear();
  ConfirmationsShown.clear();
  UnforeseenDetails = std::string_view();
  // However the command ends, the next one starts interruptible: the stretch of reporting lasts
  // until the last box of this one has been closed.
  struct StretchEnd {
    TControllerSession& Session;
    ~StretchEnd() {
      std::lock_guard lock(Session.StopLock);
      Session.Current = Stretch::Interruptible;
      Session.StopOwed = false;
    }
  } stretchEnd{*this};
  try {
    command();
    return;
  } catch (const ECommandStopped&) {
    Outcome = CommandOutcome::Stopped;
    return;
  } catch (const EConvertError& error) {
    // Its text quotes the controller's bytes, which are characters one per byte.
    failure = !error.Value() ? Verbatim(Utf8FromLatin1(error.Text()))
                             : UserText([value = Utf8FromLatin1(*error.Value())] {
                                 return Tr(kInvalidIntegerText, value);
                               });
  } catch (const std::system_error& error) {
    // The system's own words for the code: what() has the C++ library's or Asio's, which on
    // Windows are fixed English texts, text in the ANSI code page, or a placeholder.
    failure = Verbatim(SystemErrorText(error.code()));
  } catch (const std::exception& error) {
    // The tool's own failures are thrown with a text marked for the catalogs; any other passes
    // as it is, having no entry.
    failure = UserText([text = std::string(error.what())] { return std::string(Tr(text)); });
  } catch (...) {
    failure = N_("Unexpected error");
  }
  Outcome = CommandOutcome::SystemError;
  if (StopRequested() && CurrentStretch() != Stretch::Reporting) return;
  // What the command last showed ("Trying to connect ...", "Wait...") is no longer true.
  ShowStatus(std::string_view());
  SetStatusColor(StatusColor::BtnFace);
  LastBox = failure.English();
  LastDetails = UnforeseenDetails.English();
  if (Trace) {
    Trace->Box("standard error", LastBox, LastDetails);
    Trace->Flush();
  }
  FrontEnd.ShowStandardError(failure.Shown(), UnforeseenDetails.Shown());
}

void TControllerSession::RequestStop() {
  {
    std::lock_guard lock(StopLock);
    Stopping = true;
  }
  StopWake.notify_all();
  UDPPort.Abort();
}

TControllerSession::Stretch TControllerSession::RequestStopUnlessCritical() {
  {
    std::lock_guard lock(StopLock);
    // Asked for while the outcome is reported, a stop ends whatever follows the report at once.
    if (Current == Stretch::Reporting) StopOwed = true;
    if (Current != Stretch::Interruptible) return Current;
    Stopping = true;
  }
  StopWake.notify_all();
  UDPPort.Abort();
  return Stretch::Interruptible;
}

TControllerSession::Stretch TControllerSession::CurrentStretch() const {
  std::lock_guard lock(StopLock);
  return Current;
}

void TControllerSession::EnterCriticalStretch() {
  std::lock_guard lock(StopLock);
  if (Stopping) throw ECommandStopped{};
  Current = Stretch::Programming;
}

void TControllerSession::LeaveCriticalStretch() noexcept {
  std::lock_guard lock(StopLock);
  Current = Stretch::Reporting;
}

void TControllerSession::EndReporting() noexcept {
  {
    std::lock_guard lock(StopLock);
    Current = Stretch::Interruptible;
    if (!std::exchange(StopOwed, false)) return;
    Stopping = true;
  }
  UDPPort.Abort();
}

void TControllerSession::ClearStop() {
  std::lock_guard lock(StopLock);
  Stopping = false;
  StopOwed = false;
  Current = Stretch::Interruptible;
  UDPPort.ClearAbort();
}

void TControllerSession::Delay(std::chrono::milliseconds pause) {
  PauseQuietly(pause);
  if (StopRequested()) throw ECommandStopped{};
}

void TControllerSession::PauseQuietly(std::chrono::milliseconds pause) noexcept {
  if (pause.count() <= 0) return;
  if (Trace) Trace->Paused(pause);
  std::unique_lock lock(StopLock);
  StopWake.wait_for(lock, pause, [this] { return Stopping.load(); });
}

void TControllerSession::ShowStatus(const UserText& text) {
  LastStatus = text.English();
  if (Trace) Trace->Status(LastStatus);
  FrontEnd.ShowStatus(text.Shown());
}

void TControllerSession::SetStatusColor(StatusColor color) {
  if (Trace) Trace->Colour(StatusColorName(color));
  FrontEnd.SetStatusColor(color);
}

void TControllerSession::ShowConfirmation(const UserText& text) {
  std::string english = text.English();
  if (Trace) Trace->Confirmation(english);
  if (!english.empty()) ConfirmationsShown.push_back(std::move(english));
  FrontEnd.ShowConfirmation(text.Shown());
}

void TControllerSession::ShowErrorBox(const UserText& text, const UserText& details) {
  if (StopRequested() && CurrentStretch() != Stretch::Reporting) throw ECommandStopped{};
  LastBox = text.English();
  LastDetails = details.English();
  // Written out before the box opens, so that the trace it names can be read while it is open.
  if (Trace) {
    Trace->Box("box", LastBox, LastDetails);
    Trace->Flush();
  }
  FrontEnd.ShowErrorBox(text.Shown(), details.Shown());
}

}  // namespace qnf
