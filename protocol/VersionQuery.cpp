#include "protocol/Commands.h"
#include "protocol/DetectionReplies.h"
#include "protocol/VersionText.h"
#include "shell/uMainForm.h"

using namespace qnf;

namespace {

constexpr auto kBootLoaderVersionText =
    "Version information is not available, but MC is ready for updating.";

}  // namespace

void TfUpdate::btVersionClick() {
  DisableControls();
  SetStatusColor(clBtnFace());
  ControlsEnabler enabler(*this);
  ShowStatus(QString());
  if (!ConnectController()) return;

  ByteString version;
  if (MCInBootloaderStatus) {
    version = kBootLoaderVersionText;
  } else {
    UDPPort.Open();
    PortCloser closer;
    const std::int32_t received = Transact(kVersionCommand);
    if (IsVersionReply(StripEcho(static_cast<std::int32_t>(CmdStr.size()), received))) {
      version = VersionText(std::span(Response).first<kVersionReplyLength>());
    }
  }
  ShowStatus(QString::fromLatin1(version.data(), static_cast<qsizetype>(version.size())));
}
