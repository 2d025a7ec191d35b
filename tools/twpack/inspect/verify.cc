#include "inspect/verify.h"

#include <cstdio>
#include <span>

#include "package/load_package.h"
#include "package/package_check.h"
#include "package/package_checks.h"
#include "pe_edit/little_endian.h"
#include "text/shown_text.h"

namespace twpack {
namespace {

using portable::package::PackageEntry;
using portable::text::shown_text;

// "{file} has {N} bytes after its image that are not a signature" (or
// "after its signature"); empty when nothing follows but the signature and
// the padding to eight bytes that signing tools put after it.
std::string trailing_data(const CarriedPackages& carried) {
  if (!carried.extent) return {};
  const pe_edit::ImageExtent& extent = *carried.extent;
  const bool is_signed = extent.signature_size != 0;
  const std::uint64_t end = is_signed ? extent.signature_offset + extent.signature_size : extent.image_end;
  const std::uint64_t size = carried.bytes.size();
  if (size <= end + (is_signed ? 7 : 0)) return {};
  return carried.file + " has " + std::to_string(size - end) + " bytes after its " +
         (is_signed ? "signature" : "image that are not a signature");
}

// "{file}: its image checksum is {stored}, its bytes give {computed}: ..."
// when a launcher records a checksum its bytes do not give; empty when they
// do, or when it records none (0: the linker's default, which the system
// takes as no checksum). `packages_sound` says whether every entry decoded
// to its digest, which tells where the damage lies.
std::string checksum_problem(const CarriedPackages& carried, bool packages_sound) {
  if (!carried.is_launcher) return {};
  const std::optional<std::size_t> field = pe_edit::checksum_offset(carried.bytes);
  if (!field) return {};
  const std::optional<std::uint32_t> stored = pe_edit::u32_at(carried.bytes, *field);
  if (!stored || *stored == 0) return {};
  const std::uint32_t computed = pe_edit::pe_checksum(carried.bytes, *field);
  if (*stored == computed) return {};
  char figures[64];
  std::snprintf(figures, sizeof figures, "0x%08x, its bytes give 0x%08x", static_cast<unsigned>(*stored),
                static_cast<unsigned>(computed));
  return carried.file + ": its image checksum is " + figures + ": the file changed after it was written (" +
         (packages_sound ? "its packages are sound, so the damage is in the launcher's code, headers or resources"
                         : "in the files named here") +
         "); download or build it again\n";
}

// What the package checks a launcher carries say of its packages: a line
// for each package whose recorded check does not match, or for a damaged
// slot; nothing for a launcher without the slot or a check not recorded.
std::string package_check_problems(const CarriedPackages& carried) {
  if (!carried.package_checks) return {};
  const auto checks = portable::package::read_package_checks(*carried.package_checks);
  if (!checks) return carried.file + ": " + checks.failure().text() + "\n";
  using portable::package::package_check;
  const auto mismatch = [&](const char* source) {
    return carried.file + ": " + source + " package: does not match the check twpack recorded (the file is damaged)\n";
  };
  std::string problems;
  if (checks->compiled && package_check(carried.compiled) != *checks->compiled) problems += mismatch("compiled-in");
  if (checks->resource && (carried.resource.empty() || package_check(carried.resource) != *checks->resource)) {
    problems += mismatch("TWPKG resource");
  }
  return problems;
}

}  // namespace

std::string subsystem_line(const CarriedPackages& carried) {
  return carried.subsystem ? "subsystem: " + std::string(pe_edit::subsystem_name(*carried.subsystem)) + "\n"
                           : std::string();
}

std::string signature_line(const CarriedPackages& carried) {
  if (!carried.is_launcher) return {};
  const bool is_signed = carried.extent && carried.extent->signature_size != 0;
  return is_signed ? "signed: yes (the signature is not checked)\n" : "signed: no\n";
}

std::string sound_package_line(const CarriedPackages& carried, const std::vector<NamedPackage>& packages) {
  if (carried.is_launcher || packages.empty()) return {};
  const portable::package::Package& package = packages.front().package;
  const std::size_t files = package.entries.size();
  return carried.file + ": sound: " + std::to_string(files) + (files == 1 ? " file" : " files") +
         " (each unpacks to its digest), program " + shown_text(package.executable) + "\n";
}

std::string verify_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages) {
  std::string problems;
  if (std::string trailing = trailing_data(carried); !trailing.empty()) problems += trailing + "\n";
  // The packages' own checks and their entries tell whether the damage a
  // wrong image checksum shows lies in them.
  std::string entry_problems = package_check_problems(carried);
  for (const NamedPackage& named : packages) {
    const std::string where = carried.file + ": " + (carried.is_launcher ? named.source + ": " : "");
    for (const PackageEntry& entry : named.package.entries) {
      if (const Status sound = portable::package::check_entry(entry); !sound) {
        entry_problems += where + shown_text(entry.name) + ": " + sound.failure().text() + "\n";
      }
    }
  }
  problems += checksum_problem(carried, entry_problems.empty()) + entry_problems;
  // What the launcher would make of its resource over its compiled-in
  // package; a package file is what the bare launcher carries as its
  // resource.
  using portable::package::kMarker;
  const std::string empty_package = std::string(kMarker) + std::string(kMarker);
  const std::span<const std::uint8_t> compiled =
      carried.is_launcher
          ? carried.compiled
          : std::span(reinterpret_cast<const std::uint8_t*>(empty_package.data()), empty_package.size());
  const std::span<const std::uint8_t> resource = carried.is_launcher ? carried.resource : carried.compiled;
  if (const Status runs = portable::package::check_launcher_runs(resource, compiled); !runs) {
    return problems + carried.file + ": " + runs.failure().text() + "\n";
  }
  // The launcher writes the last entry of a name and reports a file it
  // cannot write where a folder is needed: the application would not stand
  // as packed.
  const auto merged = portable::package::load_package_from(resource, compiled);
  if (std::string conflicts = portable::package::name_conflicts_text(merged->package.entries); !conflicts.empty()) {
    problems += carried.file + ": its files cannot stand together in one folder: " + conflicts + "\n";
  }
  return problems;
}

}  // namespace twpack
