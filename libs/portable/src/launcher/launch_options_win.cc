/*
 * Gathers the command line and module path of the running process and leaves their meaning to
 * make_launch_options.
 */
#include <windows.h>

#include "launcher/command_line.h"
#include "launcher/launch_options.h"
#include "platform/module_path_win.h"

namespace portable::launcher {

Result<LaunchOptions> read_launch_options() {
  auto module_path = platform::own_module_path();
  std::u16string own_path;
  // An unknown path is no failure: it stays empty, which gives the admin mode.
  if (module_path) own_path = std::move(module_path).value();

  // Borrowed from the process; never freed.
  const auto* command_line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
  std::vector<std::u16string> elements;
  if (command_line == nullptr || *command_line == u'\0') {
    // Copied, since own_path is still moved into the call below.
    elements.push_back(own_path);
  } else {
    elements = split_command_line(command_line);
  }
  return make_launch_options(elements, std::move(own_path));
}

}  // namespace portable::launcher
