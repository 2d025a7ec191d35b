/*
 * Puts together the one-line message for a damaged download, passing names through
 * text::shown_text so that a line break in one cannot split it.
 */
#include "launcher/damaged_package.h"

#include "text/shown_text.h"

namespace portable::launcher {

std::string damaged_package_text(std::string_view exe_name, const std::vector<std::string>& damaged) {
  std::string text = exe_name.empty() ? std::string("the launcher") : text::shown_text(exe_name);
  text += " is damaged: download it again (";
  // front() needs an entry, so an empty list says "a file".
  text += damaged.empty() ? std::string("a file") : text::shown_text(damaged.front());
  if (damaged.size() > 1) {
    const std::size_t more = damaged.size() - 1;
    text += " and " + std::to_string(more) + (more == 1 ? " more file" : " more files");
  }
  return text + " cannot be unpacked)";
}

}  // namespace portable::launcher
