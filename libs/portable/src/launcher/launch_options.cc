#include "launcher/launch_options.h"

#include <algorithm>

#include "platform/system_path.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::launcher {
std::string_view launch_mode_text(LaunchMode mode) noexcept {
  return mode == LaunchMode::kCustomer ? "customer" : "admin";
}

LaunchMode decide_launch_mode(std::u16string_view own_file_name) {
  const std::string lower = text::to_lower(text::utf16_to_utf8_lossy(own_file_name));
  return lower.find("customer") != std::string::npos ? LaunchMode::kCustomer : LaunchMode::kAdmin;
}

Result<LaunchOptions> make_launch_options(const std::vector<std::u16string>& elements, std::u16string own_path) {
  LaunchOptions options;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    auto converted = text::utf16_to_utf8(elements[index]);
    if (!converted) {
      return Failure::message("command line element " + std::to_string(index) + " is not valid UTF-16");
    }
    if (index == 0) {
      options.program_name = std::move(*converted);
    } else {
      options.extra_args.push_back(std::move(*converted));
    }
  }
  const std::string lower_name = text::to_lower(options.program_name);
  const auto contains = [&](std::string_view part) { return lower_name.find(part) != std::string::npos; };
  const auto has_arg = [&](std::string_view arg) {
    return std::find(options.extra_args.begin(), options.extra_args.end(), arg) != options.extra_args.end();
  };
  options.install_mode = options.extra_args.empty() && lower_name.ends_with("install.exe");
  options.quick_support = contains("-qs-") || contains("-qs.exe") || contains("_qs.exe") || contains("customer");
  options.silent_install = has_arg("--silent-install");
  options.silent = options.install_mode || options.silent_install;
  options.update_requested = !options.extra_args.empty() && options.extra_args.front() == "--update";
  options.own_file_name = std::u16string(platform::last_component(own_path));
  options.own_path = std::move(own_path);
  options.mode = decide_launch_mode(options.own_file_name);
  return options;
}

LaunchOptions without_name_rules(LaunchOptions options) {
  options.install_mode = false;
  options.quick_support = false;
  options.silent = options.silent_install;
  options.mode = LaunchMode::kAdmin;
  return options;
}

std::vector<std::string> build_child_args(const LaunchOptions& options) {
  // Install mode wins over quick_support, so nothing is added to "--install".
  if (options.install_mode) return {"--install"};
  std::vector<std::string> args = options.extra_args;
  // Matches whole arguments only, with case; one already given keeps its place.
  if (options.quick_support && std::find(args.begin(), args.end(), "--quick_support") == args.end()) {
    args.emplace_back("--quick_support");
  }
  return args;
}

}  // namespace portable::launcher
