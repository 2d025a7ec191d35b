#include "launcher/damaged_package.h"

#include "text/shown_text.h"

namespace portable::launcher {

namespace {

std::string damaged_start(std::string_view exe_name) {
  return (exe_name.empty() ? std::string("the launcher") : text::shown_text(exe_name)) +
         " is damaged: download it again (";
}

}  // namespace

std::string damaged_package_text(std::string_view exe_name, const std::vector<std::string>& damaged) {
  std::string text = damaged_start(exe_name);
  text += damaged.empty() ? std::string("a file") : text::shown_text(damaged.front());
  if (damaged.size() > 1) {
    const std::size_t more = damaged.size() - 1;
    text += " and " + std::to_string(more) + (more == 1 ? " more file" : " more files");
  }
  return text + " cannot be unpacked)";
}

std::string damaged_download_text(std::string_view exe_name) {
  return damaged_start(exe_name) + "its packed files do not match their check)";
}

}  // namespace portable::launcher
