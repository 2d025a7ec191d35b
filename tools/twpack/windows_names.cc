/*
 * Checks that a list of relative paths can exist side by side on Windows, gathering the problems
 * into one failure message instead of stopping at the first. Each path is rebuilt as a name such
 * as .\dir\file, and names that can be stored are compared by their entry_key. Clashes between
 * files show up in the first loop, those between a file and a folder in the second.
 */
#include "windows_names.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "package/entry_name.h"
#include "package/package.h"

namespace twpack {
namespace {

std::string printable(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    // A newline becomes \x0a, so a name cannot split the message. Without the cast, UTF-8 bytes
    // from 0x80 up would be negative where char is signed, and be escaped too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace

Status check_windows_names(const std::vector<std::filesystem::path>& relative_files) {
  std::vector<std::string> problems;
  std::map<std::string, std::string> name_of_key;
  std::vector<std::pair<std::string, std::string>> files;  // key, name
  std::set<std::string> folder_keys;
  for (const std::filesystem::path& relative : relative_files) {
    std::string name = ".";
    bool backslash = false;
    for (const std::filesystem::path& part : relative) {
      const std::u8string component = part.u8string();
      // Tested before joining, since afterwards a backslash inside a component would look like a
      // separator.
      backslash = backslash || component.find(u8'\\') != std::u8string::npos;
      name += "\\" + std::string(component.begin(), component.end());
    }
    if (backslash) {
      const std::u8string generic = relative.generic_u8string();
      problems.push_back(printable(std::string(generic.begin(), generic.end())) + " (backslash in a file name)");
      continue;
    }
    if (!portable::package::is_storable_name(name)) {
      problems.push_back(printable(name));
      continue;
    }
    std::string key = portable::package::entry_key(name);
    // emplace keeps the first name for a key, so a third duplicate is also paired with the first.
    const auto [first, inserted] = name_of_key.emplace(key, name);
    if (!inserted) problems.push_back(printable(first->second) + " and " + printable(name) + " (same name to Windows)");
    // For a key a/b/c this adds a and a/b; the last part has no slash after it and stays out.
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      folder_keys.insert(key.substr(0, slash));
    }
    files.emplace_back(std::move(key), std::move(name));
  }
  // Runs after the first loop because a file can be listed before the path that makes its name a
  // folder.
  for (const auto& [key, name] : files) {
    if (folder_keys.contains(key)) problems.push_back(printable(name) + " (a file and a folder)");
  }
  if (problems.empty()) return {};
  std::string line = "names Windows cannot hold:";
  for (std::size_t i = 0; i < problems.size(); ++i) line += (i == 0 ? " " : ", ") + problems[i];
  return Failure::message(std::move(line));
}

}  // namespace twpack
