#include "inspect/extract.h"

#include <span>
#include <string>
#include <vector>

#include "extraction/extraction_dir.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/path_text.h"
#include "package/load_package.h"
#include "package/package_check.h"
#include "package/payload_decoder.h"
#include "text/shown_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using portable::package::Package;
using portable::package::PackageEntry;
using portable::text::shown_text;

// Makes the folders of `components` (all but the last) below `directory`
// and returns the path of the file, following no link: a link or junction
// met there, or a non-folder where a folder is needed, fails with one line
// naming it (as text::shown_text shows it).
Result<fs::path> file_below(const fs::path& directory, const std::vector<std::string>& components) {
  fs::path target = directory;
  for (std::size_t i = 0; i < components.size(); ++i) {
    target /= text_path(components[i]);
    // What cannot be looked at is not a folder to go into, nor a file in
    // the way: opening it says why.
    const Result<fs::file_type> looked = own_file_type(target);
    const fs::file_type type = looked ? *looked : fs::file_type::none;
    // A symbolic link, or on Windows any reparse point (a junction too).
    if (type == fs::file_type::symlink) {
      return Failure::message(shown_text(path_text(target)) + " is a link: extract follows no link inside " +
                              path_text(directory));
    }
    const bool last = i + 1 == components.size();
    if (last) {
      if (type == fs::file_type::directory) return Failure::message(shown_text(path_text(target)) + " is a folder");
      break;
    }
    if (type == fs::file_type::not_found) {
      if (Status made = create_folder(target); !made) return made.failure();
    } else if (type != fs::file_type::directory) {
      return Failure::message(shown_text(path_text(target)) + " is not a folder");
    }
  }
  return target;
}

}  // namespace

Status extract_packages(const CarriedPackages& carried, const fs::path& directory) {
  auto read = read_carried(carried);
  if (!read) return Failure::message(read.failure().text() + "\n");
  std::vector<NamedPackage>& packages = *read;
  Package resource = packages.size() > 1 ? std::move(packages[1].package) : Package{};
  const auto merged = portable::package::merge_packages(std::move(packages[0].package), std::move(resource));

  std::string problems;
  // A folder that cannot be made fails each entry, which says why.
  (void)create_folders(directory);
  for (const PackageEntry& entry : merged.package.entries) {
    const auto components = portable::extraction::dropped_file_components(entry.name);
    if (!components) {
      problems += shown_text(entry.name) + ": name cannot be written below " + path_text(directory) + "\n";
      continue;
    }
    // Nothing is kept of an entry that does not decode to its digest: it is
    // decoded once to know, then again into the file.
    if (const Status sound = portable::package::check_entry(entry); !sound) {
      problems += shown_text(entry.name) + ": " + sound.failure().text() + "; not written\n";
      continue;
    }
    const auto target = file_below(directory, *components);
    if (!target) {
      problems += shown_text(entry.name) + ": " + target.failure().text() + "\n";
      continue;
    }
    Status written = replace_file(
        *target,
        [&](const fs::path& partial) {
          return write_file_streamed(partial, [&](const OutputSink& out) -> Status {
            Status put;
            portable::package::PayloadDecoder decoder;
            (void)decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
              if (put) put = out(bytes);
            });
            return put;
          });
        },
        false);
    // The message names the file, and so the entry's name.
    if (!written) problems += shown_text(entry.name) + ": " + shown_text(written.failure().text()) + "\n";
  }
  if (problems.empty()) return {};
  return Failure::message(std::move(problems));
}

}  // namespace twpack
