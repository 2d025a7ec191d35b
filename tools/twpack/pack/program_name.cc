#include "pack/program_name.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "package/package.h"
#include "text/nearest_word.h"
#include "text/unicode.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// ".\" followed by `executable` with '\' between components and without
// the ".\" prefixes it had.
std::string executable_name(std::string executable) {
  std::replace(executable.begin(), executable.end(), '/', '\\');
  std::string_view rest = executable;
  while (rest.starts_with(".\\")) rest.remove_prefix(2);
  return ".\\" + std::string(rest);
}

}  // namespace

Result<std::string> program_entry_name(const fs::path& app_dir, std::string_view given) {
  const auto outside = [&] {
    return Failure::message("--exe must be a path inside the folder: " + std::string(given));
  };
  if (given.empty()) return outside();
  std::string relative(given);
  if (const fs::path path = text_path(given); path.is_absolute()) {
    // Taken as the path below the folder, both resolved as far as they exist.
    if (!lies_inside(path, app_dir)) return outside();
    const fs::path below = resolved_as_far_as_known(path).lexically_relative(resolved_as_far_as_known(app_dir));
    if (below.empty()) return outside();
    relative = path_text(below);
  }
  std::string executable = executable_name(relative);
  if (!portable::package::is_contained_name(executable)) return outside();
  return executable;
}

std::optional<std::string> same_name_in_another_case(const fs::path& app_dir, const WalkOptions& walk,
                                                     const std::string& given) {
  const auto found = list_folder_files(app_dir, walk);
  if (!found) return std::nullopt;
  const std::string wanted = portable::text::to_lower(given);
  std::optional<std::string> same;
  for (const FoundFile& file : found->files) {
    std::string relative = path_text(file.relative);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (portable::text::to_lower(relative) != wanted) continue;
    // Two names that differ only in case are refused later, naming both.
    if (same) return std::nullopt;
    same = std::move(relative);
  }
  return same;
}

std::string program_hint(const fs::path& app_dir, const WalkOptions& walk, const std::string& given) {
  constexpr std::size_t kShownPrograms = 8;
  const auto found = list_folder_files(app_dir, walk);
  if (!found) return {};
  const std::string wanted = portable::text::to_lower(given);
  std::vector<std::string> programs;
  for (const FoundFile& file : found->files) {
    std::string relative = path_text(file.relative);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string lowered = portable::text::to_lower(relative);
    if (lowered.ends_with(".exe")) programs.push_back(relative);
  }
  if (programs.empty()) return {};
  if (programs.size() == 1) return "; the folder's only program is " + programs.front() + ": --exe " + programs.front();
  std::sort(programs.begin(), programs.end());
  std::vector<std::string> lowered;
  for (const std::string& program : programs) lowered.push_back(portable::text::to_lower(program));
  const std::vector<std::string_view> known(lowered.begin(), lowered.end());
  std::string hint;
  if (const auto nearest = portable::text::nearest_word(wanted, known)) {
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (known[i].data() == nearest->data()) hint = "; did you mean --exe " + programs[i] + "?";
    }
  }
  hint += "; the folder's programs are ";
  for (std::size_t i = 0; i < programs.size() && i < kShownPrograms; ++i) {
    if (i > 0) hint += ", ";
    hint += programs[i];
  }
  if (programs.size() > kShownPrograms) hint += " and " + std::to_string(programs.size() - kShownPrograms) + " more";
  return hint;
}

}  // namespace twpack
