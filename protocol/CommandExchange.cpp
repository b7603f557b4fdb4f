/*
 * Sends commands through UDPPort and reads replies into Response. Transact keeps the command in
 * CmdStr, sends it and returns the read's result; it strips no echo itself, which StripEcho does
 * separately from both lengths.
 */
#include <span>

#include "protocol/EchoStrip.h"
#include "shell/uMainForm.h"

void TfUpdate::SendCmd(const ByteString& Cmd) {
  const auto bytes = std::as_bytes(std::span(Cmd.data(), Cmd.size()));
  UDPPort.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                static_cast<std::int32_t>(Cmd.size()));
}

std::int32_t TfUpdate::StripEcho(std::int32_t CmdLen, std::int32_t RecvLen) {
  return qnf::StripEchoBytes(Response, SimpleBusMode, CmdLen, RecvLen);
}

std::int32_t TfUpdate::Transact(std::string_view command) {
  CmdStr.assign(command);
  SendCmd(CmdStr);
  return static_cast<std::int32_t>(UDPPort.Read(Response, 1));
}
