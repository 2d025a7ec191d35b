/*
 * Turns a file's bytes into the packages it holds, in two steps: load_carried reads the file and
 * marks where each package lies, and read_carried parses those places into named packages, which
 * name_notes then searches for clashing names. A file that is no PE image is taken whole as one
 * package, and its content is not judged before read_carried. The spans and the parsed packages
 * point into the `bytes` of the CarriedPackages, so that object has to outlive them; a copy of it
 * would still have spans into the first one's bytes.
 */
#include "inspect/carried_packages.h"

#include "copy/build_stamp.h"
#include "copy/extract_folder_slot.h"
#include "copy/program_start_slot.h"
#include "host/file_io.h"
#include "host/path_text.h"
#include "pack/create_package.h"
#include "package/compiled_layout.h"
#include "package/load_package.h"
#include "package/package_check.h"
#include "package/package_checks.h"
#include "package/resource_name.h"
#include "pe_edit/pe_image.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// "{file} is cut short: ..." when the file ends before its image or its
// signature does; empty otherwise. The system starts no such program.
std::string cut_short(const CarriedPackages& carried) {
  // A package file has no extent, so neither length is tested for it.
  if (!carried.extent) return {};
  const pe_edit::ImageExtent& extent = *carried.extent;
  const std::uint64_t size = carried.bytes.size();
  if (size < extent.image_end) {
    return carried.file + " is cut short: its image takes " + std::to_string(extent.image_end) +
           " bytes, the file has " + std::to_string(size);
  }
  // A signature size of 0 means unsigned, and the offset then counts for nothing. With offset 4096
  // and size 1000 the signature ends at 5096: a file of 5000 bytes is cut short, one of exactly
  // 5096 passes.
  const std::uint64_t signature_end = extent.signature_offset + extent.signature_size;
  if (extent.signature_size != 0 && size < signature_end) {
    return carried.file + " is cut short: its signature ends at byte " + std::to_string(signature_end) +
           ", the file has " + std::to_string(size) + " bytes";
  }
  return {};
}

// "{file} has {N} bytes after its image that are not a signature" (or
// "after its signature"); empty when nothing follows but the signature and

}  // namespace

Result<CarriedPackages> load_carried(const fs::path& path) {
  CarriedPackages carried;
  // No launcher is larger, nor carries a larger package: a file past that
  // is refused before it is read.
  auto bytes_read = read_file(path, pe_edit::kLargestLoadableImage,
                              "the " + std::to_string(pe_edit::kLargestLoadableImage) +
                                  " bytes (2 GiB) of the largest launcher or package a launcher carries");
  if (!bytes_read) return bytes_read.failure();
  carried.file = path_text(path);
  // The bytes move to their final place before a span is taken, as every span below points into
  // them.
  carried.bytes = std::move(bytes_read).value();
  const std::span<const std::uint8_t> bytes = carried.bytes;
  if (!pe_edit::is_pe_image(bytes)) {
    carried.compiled = bytes;
    return carried;
  }
  carried.is_launcher = true;
  carried.subsystem = pe_edit::pe_subsystem(bytes);
  carried.extent = pe_edit::image_extent(bytes);
  // Tested before the section is looked up, so that a launcher that lost its tail is reported as
  // cut short and not as one with a damaged section.
  if (std::string cut = cut_short(carried); !cut.empty()) return Failure::message(std::move(cut));
  const auto section = pe_edit::find_section(bytes, kCompiledSection);
  const auto compiled = compiled_package_bytes(section);
  // Every `*section` below relies on this return: compiled_package_bytes is handed the lookup's
  // result unchecked and has to fail when no section was found.
  if (!compiled) return Failure::message(path_text(path) + " is a program, but " + compiled.failure().text());
  carried.compiled = *compiled;
  carried.build_stamp = carried_build_stamp(*section);
  carried.extract_folder = carried_extract_folder(*section);
  if (auto start = carried_program_start(*section); start && *start != portable::launcher::ProgramStart{}) {
    carried.program_start = std::move(start);
  }
  // The layout gives the slot's offset within the section, not within the file. The slot is copied
  // out at its fixed length, unparsed.
  if (const auto layout = portable::package::compiled_layout(*section); layout && layout->package_checks) {
    carried.package_checks = std::string(reinterpret_cast<const char*>(section->data() + *layout->package_checks),
                                         portable::package::kPackageChecksSlot.length);
  }
  // Without a resource the span stays empty, which read_carried takes as "none"; a resource of
  // zero length is treated the same.
  if (const auto resource = pe_edit::find_rcdata_resource(bytes, portable::package::kResourceName))
    carried.resource = *resource;
  return carried;
}

Result<std::vector<NamedPackage>> read_carried(const CarriedPackages& carried) {
  std::vector<NamedPackage> packages;
  const auto add = [&](std::span<const std::uint8_t> bytes, const char* source) -> Status {
    // read_package gives no reason when it fails, so check_package goes over the same bytes again
    // for the text of the message.
    auto package = portable::package::read_package(bytes.data(), bytes.size());
    if (!package) {
      const std::string where = carried.is_launcher ? carried.file + ": " + source + " package" : carried.file;
      return Failure::message(where + ": " +
                              portable::package::check_package(bytes.data(), bytes.size()).failure().text());
    }
    packages.push_back({source, std::move(*package)});
    return {};
  };
  // The compiled-in package goes first: name_notes and extract_packages take index 0 as the
  // built-in package and index 1 as the resource laid over it.
  if (Status added = add(carried.compiled, carried.is_launcher ? "compiled-in" : "package"); !added) {
    return added.failure();
  }
  if (!carried.resource.empty()) {
    if (Status added = add(carried.resource, "TWPKG resource"); !added) return added.failure();
  }
  return packages;
}

std::string name_notes(const CarriedPackages& carried, const std::vector<NamedPackage>& packages) {
  std::string notes;
  // Empty text adds nothing, so `notes` stays empty exactly when no package has a conflict, which
  // the merge step below tests.
  const auto note = [&](const std::string& source, const std::string& text) {
    if (!text.empty()) notes += "twpack: note: " + carried.file + ": " + source + ": " + text + "\n";
  };
  for (const NamedPackage& named : packages)
    note(named.source, portable::package::name_conflicts_text(named.package.entries));
  // What only the merge brings about (a resource file where a built-in one
  // needs a folder), when neither package has a note of its own.
  if (notes.empty() && packages.size() > 1) {
    const auto merged = portable::package::merge_packages(packages[0].package, packages[1].package);
    note(packages[0].source + " and " + packages[1].source,
         portable::package::name_conflicts_text(merged.package.entries));
  }
  return notes;
}

}  // namespace twpack
