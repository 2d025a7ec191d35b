/*
 * Produces a copy of a launcher program that carries a package, a vendor's branding, a build stamp
 * and a chosen subsystem. There are two ways in. embed_package works from a package file held in
 * memory: prepare_embed reads and checks the inputs, then write_embedded edits the image and
 * writes it. embed_packed works from a package that was just packed and replays its bytes in
 * pieces instead of holding them. Both start from a LauncherInput made by read_launcher, and both
 * finish through a temporary file renamed into place. brand_launcher takes the same path but
 * leaves the packages and the stamp alone.
 */
#include "embed.h"

#include <cstdio>
#include <memory>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

#include "create_package.h"
#include "file_io.h"
#include "file_system.h"
#include "output_checks.h"
#include "package/load_package.h"
#include "package/package.h"
#include "package/package_check.h"
#include "package/payload_decoder.h"
#include "pe_edit/package_resource.h"
#include "path_text.h"
#include "pe_edit/pe_image.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "windows_program.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The launcher's compiled-in package is sound: its section holds the
// package's exact length (8 bytes, little-endian), then a valid package (the
// bare launcher's empty one is). Fails with the reason.
Result<std::span<const std::uint8_t>> checked_compiled_package(const pe_edit::PeImage& image) {
  // The result is a span, not a copy, so read_launcher copies the bytes out before it moves the
  // image.
  auto package = compiled_package_bytes(pe_edit::section_bytes(image, ".twpkg"));
  if (!package) return package.failure();
  if (!portable::package::read_package(package->data(), package->size())) {
    return Failure::message("its compiled-in package is not valid: " +
                            portable::package::package_problem(package->data(), package->size()));
  }
  return package;
}

// The subsystem of the program `package` starts when a launcher whose
// compiled-in package is `compiled` carries it: its entry, looked up among
// the merged entries, decoded as far as its headers. Fails with one line
// naming `package_name` and the program as windows_program refuses it.
Result<pe_edit::Subsystem> carried_program(const portable::package::Package& compiled,
                                  const portable::package::Package& package, std::string_view package_name) {
  // The package is merged over the launcher's built-in one, so the program may be an entry of
  // either.
  const auto merged = portable::package::merge_packages(compiled, package);
  const std::string_view program = portable::text::trim_white_space(merged.package.executable);
  const std::string shown = std::string(package_name) + ": program " + portable::text::shown_text(program);
  // The program path and the entry names both go through entry_key, so they are compared in one
  // form and not as spelled.
  const std::string key = portable::package::entry_key(program);
  for (const auto& entry : merged.package.entries) {
    if (portable::package::entry_key(entry.name) != key) continue;
    std::vector<std::uint8_t> head;
    portable::package::PayloadDecoder decoder;
    // The headers are within the first bytes: the rest is not kept.
    (void)decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
      // Room is what the head still lacks, and the min keeps the subtraction from wrapping below
      // zero. When the head is 10 bytes short and a 64-byte piece arrives, 10 bytes are kept;
      // after that room is 0 and later pieces add nothing. The decode result is dropped, so
      // windows_program judges whatever head was collected.
      const std::size_t room = kProgramHeadSize - std::min(head.size(), kProgramHeadSize);
      head.insert(head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    });
    return windows_program(head, shown);
  }
  return Failure::message(shown + " names no file of the package");
}

// The note that a copy of the signed `launcher` lost its signature.
std::string signature_removed_note(const fs::path& launcher) {
  // The line ends with its own newline because callers append it to notes as it is.
  return "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
}

}  // namespace

// Conflicts between names are reported before a problem with the program path, so the caller gets
// one reason at a time.
std::string merged_names_problem(const portable::package::Package& merged) {
  if (std::string conflicts = portable::package::name_conflicts_text(merged.entries); !conflicts.empty()) {
    return "its files cannot stand beside each other or the launcher's built-in files: " + conflicts +
           "; rename them in the folder";
  }
  return portable::package::executable_problem(merged);
}

// The checks run as a chain through `checked`: the first failure skips the later ones and is
// wrapped once, at the end, with the launcher's path. A failure to read the file returns earlier,
// with its own message unwrapped.
Result<LauncherInput> read_launcher(const fs::path& launcher, bool needs_stamp_slot) {
  const auto launcher_bytes =
      read_file(launcher, kLargestLoadableImage, "the 2147483648 bytes (2 GiB) Windows loads as a program");
  if (!launcher_bytes) return launcher_bytes.failure();
  LauncherInput input;
  input.path = launcher;
  input.file_size = launcher_bytes->size();
  auto image = pe_edit::read_pe_image(*launcher_bytes);
  Status checked = image ? Status() : Status(image.failure());
  if (checked) {
    const auto compiled = checked_compiled_package(*image);
    if (compiled) {
      // Copied because the span must not outlive the image it was taken from, while the
      // LauncherInput keeps these bytes for the stamp and the package checks.
      input.compiled_bytes.assign(compiled->begin(), compiled->end());
    } else {
      checked = compiled.failure();
    }
  }
  if (checked) checked = check_program_with_resources(*image);
  if (checked && needs_stamp_slot) {
    // Dereferencing the section relies on `checked` still being good: the compiled-in package was
    // already found in this same section.
    if (const auto line = stamp_line_offset(*pe_edit::section_bytes(*image, ".twpkg")); !line) checked = line.failure();
  }
  if (!checked) {
    return Failure::message(path_text(launcher) + " is not a launcher twpack can use: " + checked.failure().text());
  }
  // Moved only here, after the last check that reads the image.
  input.image = std::move(image).value();
  // Read from input.compiled_bytes and not from the image, since the Package views the bytes it
  // was read from. Moving a LauncherInput keeps those views good, because a moved vector hands
  // over its buffer; a copy would not, which is why copying is deleted. The same bytes already
  // passed read_package above, so the empty fallback is just a formality.
  input.compiled = portable::package::read_package(input.compiled_bytes.data(), input.compiled_bytes.size())
                       .value_or(portable::package::Package{});
  return input;
}

Status check_carried_packages(const fs::path& package, std::span<const std::uint8_t> resource,
                              std::span<const std::uint8_t> compiled) {
  // These problems come first because the merge below dereferences its result without a test,
  // which relies on this list being empty.
  std::vector<std::string> problems = portable::package::launcher_package_problems(resource, compiled);
  if (problems.empty()) {
    // Sound for the launcher; the names must also stand together.
    const auto merged = portable::package::load_package_from(resource, compiled);
    if (std::string names = merged_names_problem(merged->package); !names.empty()) problems.push_back(std::move(names));
  }
  if (problems.empty()) return {};
  std::string text = path_text(package) + ": " + problems.front();
  // Three problems give the first one's text followed by " (and 2 more problems)".
  if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more problems)";
  return Failure::message(std::move(text));
}

// The reasons carry no path because read_launcher puts the launcher's name in front of them.
Status check_program_with_resources(const pe_edit::PeImage& image) {
  if (pe_edit::is_dll(image)) return Failure::message("it is a DLL, not a program");
  if (!image.resource_section) {
    return Failure::message("it has no resources (a launcher carries at least its manifest)");
  }
  return {};
}

fs::path windows_build_file(std::string_view file_name) {
  const fs::path self = own_program_path();
  const fs::path name = text_path(file_name);
  fs::path beside = self.parent_path() / name;
#ifdef TWPACK_WINDOWS_BIN
  // A twpack of the host build tree: the Windows build's files are in the
  // folder the build was configured with (PORTABLE_WINDOWS_BIN).
  std::error_code error;
  // The overloads taking an error code are used so that a folder that cannot be examined counts as
  // not found instead of throwing.
  if (!fs::exists(beside, error)) {
    fs::path in_build = fs::path(TWPACK_WINDOWS_BIN) / name;
    if (fs::exists(in_build, error)) return in_build;
  }
#endif
  return beside;
}

// `program` matters for kProgram alone; the other choices ignore it.
std::optional<pe_edit::Subsystem> chosen_subsystem(SubsystemChoice choice, pe_edit::Subsystem program) {
  switch (choice) {
    case SubsystemChoice::kLauncher:
      return std::nullopt;
    case SubsystemChoice::kProgram:
      return program;
    case SubsystemChoice::kWindows:
      return pe_edit::Subsystem::kWindows;
    case SubsystemChoice::kConsole:
      return pe_edit::Subsystem::kConsole;
  }
  // Reached only by a value outside the enumerators, which then keeps the launcher's subsystem.
  return std::nullopt;
}

// The image is taken by value, so the edits here never reach the caller's unless it was moved in.
Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher, std::span<const std::uint8_t> package,
                                                 const PreparedBranding& branding, const StampChoice& stamp) {
  apply_branding(branding, launcher.resources);
  pe_edit::set_package_resource(launcher.resources, package);
  if (stamp.rewrites()) {
    std::uint64_t value = stamp.given.value_or(0);
    if (!stamp.given) {
      // The stamp is derived from the compiled-in bytes as they stand before set_build_stamp
      // changes the image; swapping the two steps would feed the new stamp's image into the
      // derivation.
      const auto compiled = compiled_package_bytes(pe_edit::section_bytes(launcher, ".twpkg"));
      if (!compiled) return compiled.failure();
      const auto derived = content_build_stamp(*compiled, package);
      if (!derived) return derived.failure();
      value = *derived;
    }
    if (Status stamped = set_build_stamp(launcher, value); !stamped) return stamped.failure();
  }
  return pe_edit::write_pe_image(launcher);
}

Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher, std::span<const std::uint8_t> package,
                                                 const Branding& branding, std::string_view output_name,
                                                 const StampChoice& stamp) {
  // Branding is prepared before the launcher is moved on, so an unusable icon or version fails
  // before any edit.
  const auto prepared = prepare_branding(branding, output_name);
  if (!prepared) return prepared.failure();
  return embed_in_image(std::move(launcher), package, *prepared, stamp);
}

Result<PreparedEmbed> prepare_embed(const fs::path& launcher, const fs::path& package, const fs::path& output,
                                    const Branding& branding, const StampChoice& stamp, SubsystemChoice subsystem) {
  const NamedInput inputs[] = {{"the launcher", launcher}, {"the package", package}, {"the icon", branding.icon}};
  // Checked before any input is read, so an output that names one of the inputs is refused first.
  if (Status checked = check_output(output, inputs); !checked) return checked.failure();
  auto prepared_branding = prepare_branding(branding, path_text(output.filename()));
  if (!prepared_branding) return prepared_branding.failure();
  auto read = read_launcher(launcher, stamp.rewrites());
  if (!read) return read.failure();
  // Filled by position, so the order must match PreparedEmbed's fields. The package, the two
  // counts and the subsystem start empty and are set below as the checks pass.
  PreparedEmbed prepared{std::move(read).value(), {}, 0, 0, std::move(prepared_branding).value(), stamp, {}};

  // Refused before it is read: no launcher can carry it.
  const std::uintmax_t package_size = size_of_file(package).value_or(0);
  if (package_size >= kLargestLoadableImage) {
    return Failure::message(path_text(package) + " takes " + std::to_string(package_size) +
                            " bytes; a launcher carrying it would pass the 2147483648 bytes (2 GiB) Windows loads as a " +
                            "program");
  }
  // The limit is given again because the size above may have been unknown or may have changed
  // since. A file of 2147483647 bytes is within it; one byte more is not.
  auto package_bytes = read_file(package, kLargestLoadableImage - 1,
                                 "the 2147483647 bytes a launcher Windows loads can carry");
  if (!package_bytes) return package_bytes.failure();
  prepared.package = std::move(package_bytes).value();
  // The entries view prepared.package, so that vector must stay unchanged while read_package is in
  // use.
  const auto read_package = portable::package::read_package(prepared.package.data(), prepared.package.size());
  if (!read_package) {
    return Failure::message(path_text(package) + ": " +
                            portable::package::package_problem(prepared.package.data(), prepared.package.size()));
  }
  if (portable::text::trim_white_space(read_package->executable).empty()) {
    return Failure::message(path_text(package) + " names no executable; a launcher would refuse it");
  }
  if (Status carried = check_carried_packages(package, prepared.package, prepared.launcher.compiled_bytes); !carried) {
    return carried.failure();
  }
  // Run for every subsystem choice, even when the launcher's is kept, because it is also the check
  // that the program is one Windows can start.
  const auto program = carried_program(prepared.launcher.compiled, *read_package, path_text(package));
  if (!program) return program.failure();
  prepared.subsystem = chosen_subsystem(subsystem, *program);
  // What the summary counts: the package's files as they decode (every
  // payload decodes: check_carried_packages decoded them all).
  portable::package::PayloadDecoder decoder;
  for (const auto& entry : read_package->entries) {
    // The sink discards the bytes; only the decoded size is wanted. The launcher's built-in
    // entries are not counted here or in `files`.
    prepared.content_size += decoder.decode(entry.payload, [](std::span<const std::uint8_t>) {}).value_or(0);
  }
  prepared.files = read_package->entries.size();
  return prepared;
}

Status write_embedded(PreparedEmbed inputs, const fs::path& output, std::string& notes) {
  // The subsystem, the signature flag and the path are all used before the image is moved into
  // embed_in_image.
  if (inputs.subsystem) pe_edit::set_subsystem(inputs.launcher.image, *inputs.subsystem);
  if (inputs.launcher.image.was_signed) {
    notes += signature_removed_note(inputs.launcher.path);
  }
  const auto written = embed_in_image(std::move(inputs.launcher.image), inputs.package, inputs.branding, inputs.stamp);
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  return write_file_atomically(output, *written);
}

Status brand_launcher(const fs::path& launcher, const fs::path& output, const Branding& branding,
                      std::optional<pe_edit::Subsystem> subsystem, std::string& notes) {
  auto prepared = prepare_branding(branding, path_text(output.filename()));
  if (!prepared) return prepared.failure();
  // No stamp slot is asked for, since this copy keeps the launcher's stamp.
  auto read = read_launcher(launcher, false);
  if (!read) return read.failure();
  // A reference into `read`, so the edits below change the image that is written.
  pe_edit::PeImage& image = read->image;
  if (image.was_signed) notes += signature_removed_note(launcher);
  if (subsystem) pe_edit::set_subsystem(image, *subsystem);
  apply_branding(*prepared, image.resources);
  const auto written = pe_edit::write_pe_image(image);
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  return write_file_atomically(output, *written);
}

Status embed_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                     const Branding& branding, std::string& notes, const StampChoice& stamp,
                     SubsystemChoice subsystem) {
  auto prepared = prepare_embed(launcher, package, output, branding, stamp, subsystem);
  if (!prepared) return prepared.failure();
  // The prepared inputs are moved, not copied, as they hold the whole package in memory.
  return write_embedded(std::move(prepared).value(), output, notes);
}

Result<std::uint64_t> embed_packed(LauncherInput launcher, const PackedPackage& package, const fs::path& output,
                                   const PreparedBranding& branding, std::string& notes, const StampChoice& stamp,
                                   std::optional<pe_edit::Subsystem> subsystem) {
  pe_edit::PeImage& image = launcher.image;
  const auto cannot_write = [&](const Failure& failure) {
    return Failure::message("cannot write " + path_text(output) + ": " + failure.text());
  };
  const std::uint64_t package_size = package.size();
  // Replays the package from its start at each call: once for a derived stamp, once for the
  // checksum and once for the output. The passes must yield the same bytes, package_size of them,
  // or the checksum and the layout would not match the file.
  const auto each_piece = [&](const OutputSink& use) { return package.write(use); };
  if (subsystem) pe_edit::set_subsystem(image, *subsystem);
  if (image.was_signed) {
    notes += signature_removed_note(launcher.path);
  }
  if (stamp.rewrites()) {
    std::uint64_t value = stamp.given.value_or(0);
    if (!stamp.given) {
      // Uses the compiled-in bytes saved by read_launcher, so it does not depend on edits made to
      // the image.
      const auto derived = content_build_stamp(launcher.compiled_bytes, package_size, each_piece);
      if (!derived) return derived.failure();
      value = *derived;
    }
    if (Status stamped = set_build_stamp(image, value); !stamped) return cannot_write(stamped.failure());
  }
  apply_branding(branding, image.resources);
  // Gives the resource its size but not its bytes, so the layout leaves a gap for the package.
  pe_edit::set_outside_package_resource(image.resources, package_size);
  auto layout = pe_edit::lay_out_pe_image(image);
  if (!layout) return cannot_write(layout.failure());
  const std::span<const std::uint8_t> bytes = layout->bytes;
  // The package belongs between head and tail. With 1000 laid-out bytes, outside_at 900 and a
  // package of 5000, head is 900 bytes, tail is 100 and the output is 6000.
  const std::span<const std::uint8_t> head = bytes.first(layout->outside_at), tail = bytes.subspan(layout->outside_at);

  // The checksum covers the whole file: one pass over the package for it,
  // one to write.
  pe_edit::PeChecksum checksum;
  // Added in file order: head, package, tail.
  checksum.add(head);
  if (Status summed = each_piece([&](std::span<const std::uint8_t> piece) -> Status {
        checksum.add(piece);
        return {};
      });
      !summed) {
    return summed.failure();
  }
  checksum.add(tail);
  // Must come before the write: head and tail view the layout's bytes, so the checksum set here
  // goes out with them.
  pe_edit::set_checksum(*layout, checksum.finish());
  // The first piece that fails stops the rest, and replace_file then discards the partial file.
  Status saved = replace_file(output, [&](const fs::path& partial) {
    return write_file_streamed(partial, [&](const OutputSink& out) -> Status {
      if (Status put = out(head); !put) return put;
      if (Status put = each_piece(out); !put) return put;
      return out(tail);
    });
  });
  if (!saved) return saved.failure();
  return head.size() + package_size + tail.size();
}

}  // namespace twpack
