#include "launcher/launch_options.h"

#include <algorithm>

#include "text/unicode.h"
#include "text/utf.h"

namespace portable::launcher {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::string_view launch_mode_text(LaunchMode mode) noexcept {
  return mode == LaunchMode::Customer ? "customer" : "admin";
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> elements;
  std::size_t i = 0;

  // The program name: quotes toggle and are dropped; backslashes are plain.
  std::u16string program_name;
  bool in_quotes = false;
  for (; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
    if (line[i] == u'"') {
      in_quotes = !in_quotes;
    } else {
      program_name.push_back(line[i]);
    }
  }
  elements.push_back(std::move(program_name));
  while (i < line.size() && is_blank(line[i])) ++i;

  std::u16string current;
  in_quotes = false;
  while (i < line.size()) {
    const char16_t c = line[i];
    if (is_blank(c) && !in_quotes) {
      elements.push_back(std::move(current));
      current.clear();
      while (i < line.size() && is_blank(line[i])) ++i;
      continue;
    }
    if (c == u'\\') {
      std::size_t run = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++run;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        current.append(run / 2, u'\\');
        if (run % 2 == 1) {
          current.push_back(u'"');
          ++i;
        }
      } else {
        current.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (!in_quotes) {
        in_quotes = true;
        ++i;
      } else if (i + 1 < line.size() && line[i + 1] == u'"') {
        current.push_back(u'"');
        i += 2;
      } else if (i + 1 < line.size()) {
        in_quotes = false;
        ++i;
      } else {
        ++i;  // a closing quote at the very end: the text ends inside quotes
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (!current.empty() || in_quotes) elements.push_back(std::move(current));
  return elements;
}

std::u16string_view file_name_of(std::u16string_view path) noexcept {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

LaunchMode decide_launch_mode(std::u16string_view own_file_name) {
  const std::string lower = text::to_lower(text::utf16_to_utf8_lossy(own_file_name));
  return lower.find("customer") != std::string::npos ? LaunchMode::Customer : LaunchMode::Admin;
}

std::variant<LaunchOptions, InvalidCommandLineElement> make_launch_options(
    const std::vector<std::u16string>& elements, std::u16string own_path) {
  LaunchOptions options;
  for (std::size_t index = 0; index < elements.size(); ++index) {
    auto converted = text::utf16_to_utf8(elements[index]);
    if (!converted) return InvalidCommandLineElement{index};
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
  options.silent = options.install_mode || has_arg("--silent-install");
  options.update_requested = !options.extra_args.empty() && options.extra_args.front() == "--update";
  options.own_file_name = std::u16string(file_name_of(own_path));
  options.own_path = std::move(own_path);
  options.mode = decide_launch_mode(options.own_file_name);
  return options;
}

std::vector<std::string> build_child_args(const LaunchOptions& options) {
  if (options.install_mode) return {"--install"};
  std::vector<std::string> args = options.extra_args;
  if (options.quick_support && std::find(args.begin(), args.end(), "--quick_support") == args.end()) {
    args.emplace_back("--quick_support");
  }
  return args;
}

}  // namespace portable::launcher
