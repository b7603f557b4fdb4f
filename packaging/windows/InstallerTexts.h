#pragma once

#include <string_view>

#include "platform/Translation.h"

// The installer's own texts, in English as the installer shows them, marked for the catalogs.
// Nothing compiles this file: scripts/installer-texts.sh makes an NSIS language string of each row,
// named by its first field, in English and in every catalog's language, and the installer scripts
// show them as $(NAME). NSIS's own pages come in each language from NSIS's language files.
// Placeholders: {1} the product's name, {2} its version, {3} the oldest Windows build it runs on,
// {4} the list of running programs, {5} the uninstaller's file.
namespace qnf::installer {

struct InstallerText {
  std::string_view Name;
  std::string_view Text;
};

// clang-format off
inline constexpr InstallerText kInstallerTexts[] = {
    // TRANSLATORS: The installer's first page; the page adds its own "Click Next to continue." after it.
    {"WELCOME_TEXT", N_("This installs {1} {2} for you alone, in your own programs folder; no administrator rights are needed. It brings the window, the command line and a simulated controller to try them without one.\n\nIt runs on Windows 10 version 1607 or later and on Windows 11, 64-bit.")},
    {"TOO_OLD_TEXT", N_("{1} needs Windows 10 version 1607 (build {3}) or later, or Windows 11, 64-bit. This Windows is older; nothing was installed.")},
    // TRANSLATORS: The type of a .QNF file, as the file manager names it.
    {"IMAGE_TYPE_NAME", N_("Motor controller firmware image")},
    // TRANSLATORS: Retry and Cancel are the box's buttons, named as the system names them.
    {"IN_USE_TEXT", N_("These programs of {1} are running:{4}\n\nClose them, then press Retry. Cancel leaves {1} installed as it is.")},
    {"STILL_RUNNING_TEXT", N_("Nothing was removed: {1} is still running.")},
    {"NO_WORKER_TEXT", N_("{1} cannot be uninstalled: {5} is missing or cannot be copied to the temporary folder. Nothing was removed.")},
};
// clang-format on

}  // namespace qnf::installer
