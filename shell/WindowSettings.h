#pragma once

#include <QString>

// What the window keeps between runs, in the user's settings (QSettings): what the user last
// typed and ticked, and two values a support person may need to change without a new build.
namespace window_settings {

// The address box, the dongle box and the image, as the user left them.
QString Address();  // empty when never saved
void SetAddress(const QString& address);
bool DongleTicked();
void SetDongleTicked(bool ticked);
QString Image();
void SetImage(const QString& path);

// The address the address box starts with before the user typed one; today's default when unset.
QString DefaultAddress();
// The guard behind ":Q" and the MCU digit that the boot loaders expect; today's when unset. Not
// checked here: the update refuses a malformed one before anything is sent.
QString EntryGuard();

// Where the traces of the last commands are kept: the user's state folder.
QString TraceFolder();

}  // namespace window_settings
