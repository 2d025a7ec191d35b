/*
 * Decides whether a list of relative paths can be packed for Windows and, if not, puts the reasons
 * into one line of text. Each path is turned into its stored form and sorted into one of four
 * outcomes: a backslash in a component, a name reserved for the launcher, a name that cannot be
 * stored, or a usable name. Only the usable names go on to the search for conflicts between names.
 * Reserved names and other problems are gathered apart and joined at the end, the reserved ones
 * first.
 */
#include "pack/windows_names.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "package/entry_name.h"
#include "package/package.h"

namespace twpack {
namespace {

// Keeps the message on one line: a newline in a name shows as \x0a. Bytes from 0x80 up pass
// unchanged, so UTF-8 names stay readable; without the cast they would be negative where char is
// signed and be escaped too.
std::string printable(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // A backslash, an x, two hex digits and the closing null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// Why the launcher keeps `component`, the first of a file's path, for itself.
std::string reserved_reason(portable::package::ReservedName reserved, const std::string& component) {
  using portable::package::ReservedName;
  const std::string stamp(portable::package::kStampFileName);
  const std::string shown = "`" + printable(component) + "`";
  switch (reserved) {
    case ReservedName::kStampFile:
      return shown + " is the launcher's own file name; rename it in the folder";
    case ReservedName::kPartialStampFile:
      return shown + " is the name the launcher first writes its own file " + stamp + " under; rename it in the folder";
    case ReservedName::kStampShortName:
      return shown + " is a short name Windows may give the launcher's own file " + stamp + "; rename it in the folder";
    case ReservedName::kNone:
      break;
  }
  return {};
}

}  // namespace

// "docs/a.txt" becomes ".\docs\a.txt". The components are taken as UTF-8, so the result does not
// depend on the locale.
std::string stored_entry_name(const std::filesystem::path& relative) {
  std::string name = ".";
  for (const std::filesystem::path& part : relative) {
    const std::u8string component = part.u8string();
    name += '\\';
    name.append(component.begin(), component.end());
  }
  return name;
}

Status check_windows_names(const std::vector<std::filesystem::path>& relative_files) {
  // Problems in the order of the files that show them; those of files that
  // stand where a folder must, last.
  std::vector<std::pair<std::size_t, std::string>> problems;  // file index, text
  std::vector<std::string> reserved;                          // the launcher's own names taken, once each
  std::vector<std::string> names;                             // the storable ones, as the package would store them
  // Runs parallel to `names`: refused files are left out there, so a position in `names` is not a
  // position in `relative_files`.
  std::vector<std::size_t> file_of_name;
  for (std::size_t file = 0; file < relative_files.size(); ++file) {
    const std::filesystem::path& relative = relative_files[file];
    std::string name = stored_entry_name(relative);
    bool backslash = false;
    for (const std::filesystem::path& part : relative) {
      backslash = backslash || part.u8string().find(u8'\\') != std::u8string::npos;
    }
    // Must come before the checks on `name`, where a backslash is the separator: a single file
    // called "a\b" and a file b in folder a would both be stored as ".\a\b".
    if (backslash) {
      const std::u8string generic = relative.generic_u8string();
      problems.emplace_back(file,
                            printable(std::string(generic.begin(), generic.end())) + " (backslash in a file name)");
    } else if (const auto taken = portable::package::reserved_name(name);
               taken != portable::package::ReservedName::kNone) {
      const std::u8string first = relative.begin()->u8string();
      std::string reason = reserved_reason(taken, std::string(first.begin(), first.end()));
      // Many files under one reserved folder give the same text, which is kept once.
      if (std::find(reserved.begin(), reserved.end(), reason) == reserved.end()) reserved.push_back(std::move(reason));
    } else if (!portable::package::is_storable_name(name)) {
      problems.emplace_back(file, printable(name));
    } else {
      names.push_back(std::move(name));
      file_of_name.push_back(file);
    }
  }
  // The launcher's own check, so that create refuses exactly the folders
  // whose packages the launcher would refuse.
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (const portable::package::NameConflict& conflict : portable::package::find_name_conflicts(views)) {
    if (conflict.kind == portable::package::NameConflict::Kind::kSameName) {
      // A clash is listed at the place of its second file, the one that `conflict.second` leads
      // back to.
      problems.emplace_back(
          file_of_name[conflict.second],
          printable(names[conflict.first]) + " and " + printable(names[conflict.second]) + " (same name to Windows)");
    } else {
      // One past the last file index, so the sort puts it after the problems tied to a file.
      problems.emplace_back(relative_files.size(), printable(names[conflict.first]) + " (a file and a folder)");
    }
  }
  if (problems.empty() && reserved.empty()) return {};
  std::string line;
  for (const std::string& reason : reserved) line += (line.empty() ? "" : "; ") + reason;
  if (problems.empty()) return Failure::message(std::move(line));
  // Conflicts were added after the loop, so the sort moves them in among the rest; being stable,
  // it keeps entries of equal index in the order they were found.
  std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  line += line.empty() ? "names Windows cannot hold:" : "; names Windows cannot hold:";
  // A folder may hold thousands of such names: the line shows the first few.
  constexpr std::size_t kShown = 5;
  for (std::size_t i = 0; i < std::min(problems.size(), kShown); ++i) {
    line += (i == 0 ? " " : ", ") + problems[i].second;
  }
  // With 7 problems the line names 5 and ends in " and 2 more". Reserved names are not part of
  // this count.
  if (problems.size() > kShown) line += " and " + std::to_string(problems.size() - kShown) + " more";
  return Failure::message(std::move(line));
}

}  // namespace twpack
