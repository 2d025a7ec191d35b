#include "launcher/failure_box.h"

#include "launcher/exit_status.h"

namespace portable::launcher {
namespace {

// Each text continues a sentence that the application's name opens, so it starts in lower case
// without a space and ends with a full stop.
std::string_view what_happened(int exit_status) {
  switch (exit_status) {
    case kExitInvalidPackage:
    case kExitDamagedPackage:
      return "cannot start: this copy of it is damaged. Download it again.";
    case kExitInvalidCommandLine:
      return "cannot start: its command line holds text Windows cannot pass on. Start it without those arguments.";
    case kExitSplashThreadFailed:
      return "cannot start: Windows refused it a thread. Close some programs and start it again.";
    case kExitApplicationNotStarted:
      return "could not start its program. Start it again; if this keeps happening, download it again.";
    case kExitNoLocalAppData:
      return "cannot start: Windows reports no local application-data folder for this user. Sign in with your own "
             "account, or ask your administrator.";
    // Also takes kExitSuccess and unknown numbers, so a text always comes back.
    default:
      return "cannot start. Start it again; if this keeps happening, download it again.";
  }
}

}  // namespace

std::string failure_box_text(std::string_view application, int exit_status, std::string_view technical) {
  std::string text(application);
  text += ' ';
  text += what_happened(exit_status);
  text += "\n\n";
  // Appended as given, with no newline after it.
  text += technical;
  return text;
}

bool failure_box_wanted(const BoxCircumstances& circumstances) noexcept {
  if (circumstances.silent_install || circumstances.no_dialog_variable || !circumstances.visible_window_station) {
    return false;
  }
  if (!circumstances.console_launcher) return !circumstances.error_handle && !circumstances.console_attached;
  return circumstances.console_attached && circumstances.console_processes == 1 &&
         (!circumstances.error_handle || circumstances.error_handle_is_console);
}

}  // namespace portable::launcher
