#include "inspect/inspect.h"

#include <cstdio>

#include "copy/build_stamp.h"
#include "copy/extract_folder_slot.h"
#include "extraction/extraction_dir.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/path_text.h"
#include "pack/create_package.h"
#include "pack/size_text.h"
#include "package/compiled_layout.h"
#include "package/load_package.h"
#include "package/package_check.h"
#include "package/package_checks.h"
#include "package/payload_decoder.h"
#include "package/resource_name.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/pe_image.h"
#include "platform/digest.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using portable::package::Package;
using portable::package::PackageEntry;

// `text` (UTF-8) as a JSON string: the code points a line never shows raw
// (text::is_hidden_control) as \uNNNN escapes, which give back the same text.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const char32_t code_point = portable::text::decode_utf8(text, position);
    if (code_point == '"' || code_point == '\\') {
      out += '\\';
      out += static_cast<char>(code_point);
    } else if (portable::text::is_hidden_control(code_point)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code_point));
      out += escaped;
    } else {
      out += text.substr(start, position - start);
    }
  }
  return out + "\"";
}

// A name or program path from a package, for a line.
std::string shown(std::string_view name) { return portable::text::shown_text(name); }

// The entry's raw size and content digest, decoded a piece at a time (a
// file of several GiB costs no more memory than a small one); std::nullopt
// when its payload does not decode.
struct DecodedEntry {
  std::uint64_t size = 0;
  std::string digest;  // empty when the provider failed
};
std::optional<DecodedEntry> decode(const PackageEntry& entry, bool with_digest) {
  portable::package::PayloadDecoder decoder;
  portable::platform::Md5Hasher hasher;
  const auto size = decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
    if (with_digest) hasher.update(bytes);
  });
  if (!size) return std::nullopt;
  DecodedEntry decoded{*size, {}};
  if (with_digest) {
    const auto digest = hasher.finish();
    if (digest) decoded.digest = portable::platform::to_lower_hex(*digest);
  }
  return decoded;
}

// "{file} is cut short: ..." when the file ends before its image or its
// signature does; empty otherwise. The system starts no such program.
std::string cut_short(const CarriedPackages& carried) {
  if (!carried.extent) return {};
  const pe_edit::ImageExtent& extent = *carried.extent;
  const std::uint64_t size = carried.bytes.size();
  if (size < extent.image_end) {
    return carried.file + " is cut short: its image takes " + std::to_string(extent.image_end) +
           " bytes, the file has " + std::to_string(size);
  }
  const std::uint64_t signature_end = extent.signature_offset + extent.signature_size;
  if (extent.signature_size != 0 && size < signature_end) {
    return carried.file + " is cut short: its signature ends at byte " + std::to_string(signature_end) +
           ", the file has " + std::to_string(size) + " bytes";
  }
  return {};
}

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

// What a listed file is, for its header line.
std::string kind_of(const CarriedPackages& carried) { return carried.is_launcher ? "launcher" : "package file"; }

// The sums of a listing: its files, their raw sizes (unknown when a payload
// does not decode) and their compressed sizes.
struct ListTotals {
  std::uint64_t files = 0, raw = 0, compressed = 0;
  std::uint64_t undecoded = 0;  // payloads that do not decode

  void add(std::optional<std::uint64_t> raw_size, std::uint64_t compressed_size) {
    ++files;
    compressed += compressed_size;
    if (raw_size) {
      raw += *raw_size;
    } else {
      ++undecoded;
    }
  }

  // "total: 4 files, 13.8 MB packed to 4.3 MB (the payloads alone: 31%)\n"; "?" for the raw size,
  // and how many payloads do not decode, when one does not.
  [[nodiscard]] std::string line() const {
    std::string text = "total: " + std::to_string(files) + (files == 1 ? " file, " : " files, ");
    if (undecoded) {
      return text + "? packed to " + size_text(compressed) + " (" + std::to_string(undecoded) +
             (undecoded == 1 ? " payload does" : " payloads do") + " not decode)\n";
    }
    text += size_text(raw) + " packed to " + size_text(compressed);
    if (raw > 0) text += " (the payloads alone: " + percent_text(compressed, raw) + ")";
    return text + "\n";
  }
};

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
  carried.bytes = std::move(bytes_read).value();
  const std::span<const std::uint8_t> bytes = carried.bytes;
  if (!pe_edit::is_pe_image(bytes)) {
    carried.compiled = bytes;
    return carried;
  }
  carried.is_launcher = true;
  carried.subsystem = pe_edit::pe_subsystem(bytes);
  carried.extent = pe_edit::image_extent(bytes);
  if (std::string cut = cut_short(carried); !cut.empty()) return Failure::message(std::move(cut));
  const auto section = pe_edit::find_section(bytes, kCompiledSection);
  const auto compiled = compiled_package_bytes(section);
  if (!compiled) return Failure::message(path_text(path) + " is a program, but " + compiled.failure().text());
  carried.compiled = *compiled;
  carried.build_stamp = carried_build_stamp(*section);
  carried.extract_folder = carried_extract_folder(*section);
  if (const auto layout = portable::package::compiled_layout(*section); layout && layout->package_checks) {
    carried.package_checks = std::string(reinterpret_cast<const char*>(section->data() + *layout->package_checks),
                                         portable::package::kPackageChecksSlot.length);
  }
  if (const auto resource = pe_edit::find_rcdata_resource(bytes, portable::package::kResourceName))
    carried.resource = *resource;
  return carried;
}

Result<std::vector<NamedPackage>> read_carried(const CarriedPackages& carried) {
  std::vector<NamedPackage> packages;
  const auto add = [&](std::span<const std::uint8_t> bytes, const char* source) -> Status {
    auto package = portable::package::read_package(bytes.data(), bytes.size());
    if (!package) {
      const std::string where = carried.is_launcher ? carried.file + ": " + source + " package" : carried.file;
      return Failure::message(where + ": " +
                              portable::package::check_package(bytes.data(), bytes.size()).failure().text());
    }
    packages.push_back({source, std::move(*package)});
    return {};
  };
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
         " (each unpacks to its digest), program " + shown(package.executable) + "\n";
}

std::string list_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages, bool json) {
  std::string out = json ? "{" : carried.file + ": " + kind_of(carried) + "\n";
  if (carried.subsystem) {
    const std::string name(pe_edit::subsystem_name(*carried.subsystem));
    out += json ? "\"subsystem\": \"" + name + "\", " : "subsystem: " + name + "\n";
  }
  if (carried.build_stamp) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(*carried.build_stamp));
    out += json ? "\"build_stamp\": " + std::to_string(*carried.build_stamp) + ", "
                : "build stamp: " + std::to_string(*carried.build_stamp) + " (" + hex + ")\n";
  }
  if (carried.extract_folder) {
    out += json ? "\"extract_folder\": " + json_string(*carried.extract_folder) + ", "
                : "extract folder: " + shown(*carried.extract_folder) + "\n";
  }
  ListTotals totals;
  if (json) out += "\"packages\": [";
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const NamedPackage& named = packages[p];
    // The bare launcher's way: nothing built in, everything in the resource.
    const bool empty_compiled_in = carried.is_launcher && p == 0 && named.package.entries.empty() &&
                                   portable::text::trim_white_space(named.package.executable).empty();
    if (json) {
      out += std::string(p ? ", " : "") + "{\"source\": " + json_string(named.source) +
             ", \"executable\": " + json_string(named.package.executable) + ", \"entries\": [";
    } else if (!empty_compiled_in) {
      out += "package: " + named.source + "\nexecutable: " + shown(named.package.executable) + "\n";
    }
    for (std::size_t e = 0; e < named.package.entries.size(); ++e) {
      const PackageEntry& entry = named.package.entries[e];
      const auto content = decode(entry, false);
      totals.add(content ? std::optional(content->size) : std::nullopt, entry.payload.size());
      const std::string raw = content ? std::to_string(content->size) : (json ? "null" : "?");
      const std::string digest = portable::text::to_valid_utf8(entry.digest);
      if (json) {
        out += std::string(e ? ", " : "") + "{\"name\": " + json_string(entry.name) + ", \"raw_size\": " + raw +
               ", \"compressed_size\": " + std::to_string(entry.payload.size()) +
               ", \"digest\": " + json_string(digest) + "}";
      } else {
        out += shown(entry.name) + "\t" + raw + "\t" + std::to_string(entry.payload.size()) + "\t" + digest + "\n";
      }
    }
    if (json) out += "]}";
  }
  if (!json) return out + totals.line();
  return out + "], \"file\": " + json_string(portable::text::to_valid_utf8(carried.file)) + ", \"kind\": \"" +
         kind_of(carried) + "\", \"totals\": {\"files\": " + std::to_string(totals.files) +
         ", \"raw_size\": " + (totals.undecoded ? "null" : std::to_string(totals.raw)) +
         ", \"compressed_size\": " + std::to_string(totals.compressed) + "}}\n";
}

namespace {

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
        entry_problems += where + shown(entry.name) + ": " + sound.failure().text() + "\n";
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

namespace {

// Makes the folders of `components` (all but the last) below `directory`
// and returns the path of the file, following no link: a link or junction
// met there, or a non-folder where a folder is needed, fails with one line
// naming it (as text::shown_text shows it).
Result<fs::path> file_below(const fs::path& directory, const std::vector<std::string>& components) {
  fs::path target = directory;
  for (std::size_t i = 0; i < components.size(); ++i) {
    target /= text_path(components[i]);
    // A symbolic link, or on Windows any reparse point (a junction too).
    const fs::file_type type = own_file_type(target);
    if (type == fs::file_type::symlink) {
      return Failure::message(shown(path_text(target)) + " is a link: extract follows no link inside " +
                              path_text(directory));
    }
    const bool last = i + 1 == components.size();
    if (last) {
      if (type == fs::file_type::directory) return Failure::message(shown(path_text(target)) + " is a folder");
      break;
    }
    if (type == fs::file_type::not_found) {
      if (const std::error_code error = create_folder(target)) {
        return Failure::message("cannot create " + shown(path_text(target)) + ": " + error.message());
      }
    } else if (type != fs::file_type::directory) {
      return Failure::message(shown(path_text(target)) + " is not a folder");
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
      problems += shown(entry.name) + ": name cannot be written below " + path_text(directory) + "\n";
      continue;
    }
    // Nothing is kept of an entry that does not decode to its digest: it is
    // decoded once to know, then again into the file.
    if (const Status sound = portable::package::check_entry(entry); !sound) {
      problems += shown(entry.name) + ": " + sound.failure().text() + "; not written\n";
      continue;
    }
    const auto target = file_below(directory, *components);
    if (!target) {
      problems += shown(entry.name) + ": " + target.failure().text() + "\n";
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
    if (!written) problems += shown(entry.name) + ": " + shown(written.failure().text()) + "\n";
  }
  if (problems.empty()) return {};
  return Failure::message(std::move(problems));
}

}  // namespace twpack
