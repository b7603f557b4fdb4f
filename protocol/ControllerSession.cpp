#include "protocol/ControllerSession.h"

#include <exception>
#include <system_error>

#include "protocol/EchoStrip.h"
#include "protocol/IntegerText.h"
#include "protocol/Latin1Text.h"
#include "transport/CommandStopped.h"
#include "transport/PortTrace.h"
#include "transport/SystemErrorText.h"

namespace qnf {

void TControllerSession::SendCmd(const ByteString& Cmd) {
  UDPPort.Write({reinterpret_cast<const std::uint8_t*>(Cmd.data()), Cmd.size()},
                static_cast<std::int32_t>(Cmd.size()));
}

std::int32_t TControllerSession::StripEcho(std::int32_t CmdLen, std::int32_t RecvLen) {
  return StripEchoBytes(Response, SimpleBusMode, CmdLen, RecvLen);
}

std::int32_t TControllerSession::Transact(std::string_view command) {
  CmdStr.assign(command);
  SendCmd(CmdStr);
  return static_cast<std::int32_t>(UDPPort.Read(Response, 1));
}

void TControllerSession::RunCommand(const std::function<void()>& command) {
  std::string failure;
  Outcome = CommandOutcome::None;
  LastBox.clear();
  UnforeseenDetails.clear();
  try {
    command();
    return;
  } catch (const ECommandStopped&) {
    Outcome = CommandOutcome::Stopped;
    return;
  } catch (const EConvertError& error) {
    // Its text quotes the controller's bytes, which are characters one per byte.
    failure = Utf8FromLatin1(error.Text());
  } catch (const std::system_error& error) {
    // The system's own words for the code: what() has the C++ library's or Asio's, which on
    // Windows are fixed English texts, text in the ANSI code page, or a placeholder.
    failure = SystemErrorText(error.code());
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unexpected error";
  }
  Outcome = CommandOutcome::SystemError;
  if (StopRequested()) return;
  // What the command last showed ("Trying to connect ...", "Wait...") is no longer true.
  ShowStatus({});
  SetStatusColor(StatusColor::BtnFace);
  LastBox = failure;
  FrontEnd.ShowStandardError(failure, UnforeseenDetails);
}

void TControllerSession::RequestStop() {
  {
    std::lock_guard lock(StopLock);
    Stopping = true;
  }
  StopWake.notify_all();
  UDPPort.Abort();
}

bool TControllerSession::RequestStopUnlessCritical() {
  {
    std::lock_guard lock(StopLock);
    if (Critical) return false;
    Stopping = true;
  }
  StopWake.notify_all();
  UDPPort.Abort();
  return true;
}

void TControllerSession::EnterCriticalStretch() {
  std::lock_guard lock(StopLock);
  if (Stopping) throw ECommandStopped{};
  Critical = true;
}

void TControllerSession::LeaveCriticalStretch() noexcept {
  std::lock_guard lock(StopLock);
  Critical = false;
}

void TControllerSession::ClearStop() {
  std::lock_guard lock(StopLock);
  Stopping = false;
  UDPPort.ClearAbort();
}

void TControllerSession::Delay(std::chrono::milliseconds pause) {
  PauseQuietly(pause);
  if (StopRequested()) throw ECommandStopped{};
}

void TControllerSession::PauseQuietly(std::chrono::milliseconds pause) noexcept {
  if (pause.count() <= 0) return;
  if (UDPPort.Trace) UDPPort.Trace->Paused(pause);
  std::unique_lock lock(StopLock);
  StopWake.wait_for(lock, pause, [this] { return Stopping.load(); });
}

void TControllerSession::ShowStatus(std::string_view text) {
  LastStatus.assign(text);
  FrontEnd.ShowStatus(text);
}

void TControllerSession::ShowErrorBox(std::string_view text, std::string_view details) {
  if (StopRequested()) throw ECommandStopped{};
  LastBox.assign(text);
  FrontEnd.ShowErrorBox(text, details);
}

}  // namespace qnf
