// The launch options: what the command line and the launcher's own file name
// ask of one run, and the arguments the application receives.
#pragma once

#include <string>
#include <string_view>

#include <vector>
#include "platform/result.h"

namespace portable::launcher {

enum class LaunchMode { kCustomer, kAdmin };

// "customer" or "admin", the text the application receives.
[[nodiscard]] std::string_view launch_mode_text(LaunchMode mode) noexcept;

struct LaunchOptions {
  std::string program_name;             // first command-line element, UTF-8
  std::vector<std::string> extra_args;  // the other elements, unchanged, in order
  bool install_mode = false;            // no extra_args and the name ends with "install.exe"
  bool quick_support = false;           // the name contains "-qs-", "-qs.exe", "_qs.exe" or "customer"
  bool silent = false;                  // install_mode, or an element "--silent-install"
  bool silent_install = false;          // an element "--silent-install" (no failure box then)
  bool update_requested = false;        // the first extra argument is "--update"
  std::u16string own_path;              // the running module's full path; empty when unknown
  std::u16string own_file_name;         // platform::last_component of own_path; empty when none
  LaunchMode mode = LaunchMode::kAdmin;
};

// `customer` when the lower-cased file name (unpaired surrogates as U+FFFD)
// contains "customer"; `admin` otherwise, also for an empty name.
[[nodiscard]] LaunchMode decide_launch_mode(std::u16string_view own_file_name);

// The options for the command-line `elements` (at least the program name)
// and the module's own path. Fails when an element holds an unpaired
// surrogate, which cannot be carried as text: "command line element {index}
// is not valid UTF-16", the index counting from 0, the program name.
[[nodiscard]] Result<LaunchOptions> make_launch_options(const std::vector<std::u16string>& elements,
                                                        std::u16string own_path);

// The application's arguments: exactly "--install" in install mode; else the
// extra arguments, then "--quick_support" for a quick-support name unless an
// argument already is exactly that.
[[nodiscard]] std::vector<std::string> build_child_args(const LaunchOptions& options);

// `options` as a vendor that turned the name rules off asks for them: no
// install mode, no quick support and the mode `admin`, whatever the names
// say; silent only for "--silent-install". The arguments stay as given.
[[nodiscard]] LaunchOptions without_name_rules(LaunchOptions options);

// The options of this process: GetCommandLineW (an empty command line counts
// as the own path alone) and the module's own path. Fails as
// make_launch_options does.
[[nodiscard]] Result<LaunchOptions> read_launch_options();

}  // namespace portable::launcher
