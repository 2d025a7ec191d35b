/*
 * Checks a vendor's folder name and converts it to and from a fixed-length, NUL-padded slot.
 * Checking splits the name at either separator and tests the pieces one by one, stopping at the
 * first failure. Reading a slot runs the same check on the name found there, while writing one
 * relies on the caller having done so.
 */
#include "extraction/extract_folder.h"

#include "package/entry_name.h"
#include "text/shown_text.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// `text` between double quotes.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

Status check_extract_folder(std::string_view name) {
  // Must come first: front() below is undefined on an empty name.
  if (name.empty()) return Failure::message("it is empty");
  if (name.size() > kLongestExtractFolder) {
    return Failure::message("it is longer than " + std::to_string(kLongestExtractFolder) + " bytes");
  }
  if (!text::is_valid_utf8(name)) return Failure::message("it is not UTF-8 text");
  // A leading separator covers both rooted and UNC paths; the colon test also refuses
  // drive-relative names such as "C:apps".
  if (is_separator(name.front()) || (name.size() >= 2 && name[1] == ':')) {
    return Failure::message(
        "it is a full path; give a folder below the local application-data folder, such as \"Company/Product\"");
  }
  for (const std::string& component : extract_folder_components(name)) {
    if (component.empty()) return Failure::message("it has an empty component (a separator doubled or at its end)");
    if (component == "." || component == "..") {
      return Failure::message(quoted(component).append(" cannot be one of its components"));
    }
    if (!package::is_storable_component(component)) {
      return Failure::message(quoted(text::shown_text(component))
                                  .append(" is not a folder name Windows keeps (no control characters or <>:\"|?*, no "
                                          "device name such as CON, no . or blank at its end)"));
    }
  }
  return {};
}

std::vector<std::string> extract_folder_components(std::string_view name) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // Runs one step past the last byte so that the final component is stored too: "a/" gives "a" and
  // "", which lets the check see a trailing separator.
  for (std::size_t end = 0; end <= name.size(); ++end) {
    if (end == name.size() || is_separator(name[end])) {
      components.emplace_back(name.substr(start, end - start));
      start = end + 1;
    }
  }
  return components;
}

Result<std::string> extract_folder_in_slot(std::string_view slot) {
  if (slot.size() != kExtractFolderSlotLength || !slot.starts_with(kExtractFolderPrefix)) {
    return Failure::message("its extract folder slot is damaged");
  }
  std::string_view rest = slot.substr(kExtractFolderPrefix.size());
  // Without a NUL, find gives npos and the name is all 239 bytes after the prefix, which the
  // length check then refuses.
  const std::string_view name = rest.substr(0, rest.find('\0'));
  if (rest.substr(name.size()).find_first_not_of('\0') != std::string_view::npos) {
    return Failure::message("its extract folder slot is damaged");
  }
  if (name.empty()) return std::string();
  if (Status checked = check_extract_folder(name); !checked) {
    return Failure::message("its extract folder " + text::shown_text(name) +
                            " cannot be used: " + checked.failure().text());
  }
  return std::string(name);
}

std::string extract_folder_slot(std::string_view name) {
  std::string slot(kExtractFolderPrefix);
  slot += name;
  // Would cut an overlong name silently; a checked one fills at most 17 + 200 bytes, leaving at
  // least 39 NULs.
  slot.resize(kExtractFolderSlotLength, '\0');
  return slot;
}

}  // namespace portable::extraction
