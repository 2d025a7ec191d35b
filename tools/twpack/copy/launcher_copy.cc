#include "copy/launcher_copy.h"

#include <functional>
#include <utility>
#include <vector>

#include "copy/build_stamp.h"
#include "copy/extract_folder_slot.h"
#include "copy/program_start_slot.h"
#include "host/file_system.h"
#include "host/path_text.h"
#include "package/compiled_layout.h"
#include "package/package.h"
#include "package/package_checks.h"
#include "package/resource_name.h"
#include "pe_edit/package_resource.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The launcher's compiled-in package is sound: its section holds the
// package's exact length (8 bytes, little-endian), then a valid package (the
// bare launcher's empty one is). Fails with the reason.
Result<std::span<const std::uint8_t>> checked_compiled_package(const pe_edit::PeImage& image) {
  auto package = compiled_package_bytes(pe_edit::section_bytes(image, kCompiledSection));
  if (!package) return package.failure();
  if (const Status whole = portable::package::check_package(package->data(), package->size()); !whole) {
    return Failure::message("its compiled-in package is not valid: " + whole.failure().text());
  }
  return package;
}

// Hands the bytes of the package a copy carries outside its laid-out image
// to a sink: nothing unless it is streamed.
using PackagePieces = std::function<Status(const OutputSink&)>;

// The build stamp `plan` asks for, when it rewrites one: given, or derived
// from the compiled-in package and the carried one. Fails with the
// derivation's failure (a streamed package that cannot be read).
Result<std::optional<std::uint64_t>> chosen_stamp(const CopyPlan& plan, const PackagePieces& pieces,
                                                  std::uint64_t streamed_size) {
  if (!plan.stamp.rewrites()) return std::optional<std::uint64_t>{};
  if (plan.stamp.given) return plan.stamp.given;
  const std::span<const std::uint8_t> compiled = plan.launcher.compiled_bytes;
  Result<std::uint64_t> derived = std::visit(
      [&](const auto& source) -> Result<std::uint64_t> {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, HeldPackage>) {
          return content_build_stamp(compiled, source.bytes);
        } else if constexpr (std::is_same_v<Source, StreamedPackage>) {
          return content_build_stamp(compiled, streamed_size, pieces);
        } else {
          return content_build_stamp(compiled, std::span<const std::uint8_t>{});
        }
      },
      plan.package);
  if (!derived) return derived.failure();
  return std::optional<std::uint64_t>(*derived);
}

// The pieces of a streamed package, each also added to `check`: one read of
// the package serves the stamp and the check.
PackagePieces checking(const PackagePieces& pieces, portable::package::PackageCheck& check) {
  return [&pieces, &check](const OutputSink& use) -> Status {
    return pieces([&](std::span<const std::uint8_t> piece) -> Status {
      check.update(piece);
      return use(piece);
    });
  };
}

// The TWPKG resource a launcher carries now: its bytes when it has exactly
// one (the one the launcher reads); none when it has none, or several (in
// several languages, of which the system picks one: no check is recorded).
std::optional<std::span<const std::uint8_t>> kept_resource(const pe_edit::PeImage& image) {
  std::optional<std::span<const std::uint8_t>> found;
  int count = 0;
  for (const pe_edit::Resource& resource : image.resources) {
    if (resource.key.type != pe_edit::ResourceName{pe_edit::kRcdataType, {}} ||
        resource.key.name.text != portable::package::kResourceNameUtf16) {
      continue;
    }
    ++count;
    found = resource.bytes;
  }
  return count == 1 ? found : std::nullopt;
}

// Writes the checks of the packages the copy carries into `image`'s package
// checks slot, when it has one (a launcher of an older kit has none, and
// checks nothing): the compiled-in package's, and the TWPKG resource's
// (`resource`; none when the copy carries none, or several).
void set_package_checks(pe_edit::PeImage& image, std::span<const std::uint8_t> compiled,
                        std::optional<std::uint64_t> resource) {
  const auto section = pe_edit::section_bytes(image, kCompiledSection);
  if (!section) return;
  const auto layout = portable::package::compiled_layout(*section);
  if (!layout || !layout->package_checks) return;
  const std::string slot =
      portable::package::package_checks_slot({portable::package::package_check(compiled), resource});
  std::copy(slot.begin(), slot.end(), section->begin() + static_cast<std::ptrdiff_t>(*layout->package_checks));
}

}  // namespace

Result<LauncherInput> read_launcher(const fs::path& launcher, bool needs_stamp_slot, bool needs_folder_slot,
                                    bool needs_start_slot) {
  const auto launcher_bytes = read_file(launcher, pe_edit::kLargestLoadableImage, pe_edit::loadable_limit_text());
  if (!launcher_bytes) return launcher_bytes.failure();
  LauncherInput input;
  input.path = launcher;
  input.file_size = launcher_bytes->size();
  auto image = pe_edit::read_pe_image(*launcher_bytes);
  Status checked = image ? Status() : Status(image.failure());
  if (checked) {
    const auto compiled = checked_compiled_package(*image);
    if (compiled) {
      input.compiled_bytes.assign(compiled->begin(), compiled->end());
    } else {
      checked = compiled.failure();
    }
  }
  if (checked) checked = check_program_with_resources(*image);
  if (checked && needs_stamp_slot) {
    if (const auto line = stamp_line_offset(*pe_edit::section_bytes(*image, kCompiledSection)); !line)
      checked = line.failure();
  }
  if (checked && needs_folder_slot) {
    if (const auto slot = extract_folder_slot_offset(*pe_edit::section_bytes(*image, kCompiledSection)); !slot) {
      checked = slot.failure();
    }
  }
  if (checked && needs_start_slot)
    checked = check_program_start_slot(*pe_edit::section_bytes(*image, kCompiledSection));
  if (!checked) {
    return Failure::message(path_text(launcher) + " is not a launcher twpack can use: " + checked.failure().text());
  }
  input.image = std::move(image).value();
  input.compiled = portable::package::read_package(input.compiled_bytes.data(), input.compiled_bytes.size())
                       .value_or(portable::package::Package{});
  return input;
}

Status check_program_with_resources(const pe_edit::PeImage& image) {
  if (pe_edit::is_dll(image)) return Failure::message("it is a DLL, not a program");
  if (!image.resource_section) {
    return Failure::message("it has no resources (a launcher carries at least its manifest)");
  }
  return {};
}

std::string copy_notes(const CopyPlan& plan) {
  if (!plan.launcher.image.was_signed) return plan.branding.notes;
  return plan.branding.notes + "twpack: " + path_text(plan.launcher.path) +
         " was signed; the signature is removed (sign the output again)\n";
}

namespace {

// A copy laid out: its bytes but a streamed package's, the checksum in
// place, and that package's pieces, which belong at `layout.outside_at`.
struct LaidOutCopy {
  pe_edit::PeImageLayout layout;
  PackagePieces pieces;
};

// Applies `plan` to its image and lays the copy out; fails as
// write_launcher_copy does, before anything is written.
Result<LaidOutCopy> lay_out_copy(CopyPlan& plan, std::string_view output_shown) {
  const auto cannot_write = [&](const Failure& failure) {
    return Failure::message("cannot write " + std::string(output_shown) + ": " + failure.text());
  };
  pe_edit::PeImage& image = plan.launcher.image;
  const auto* streamed = std::get_if<StreamedPackage>(&plan.package);
  const std::uint64_t streamed_size = streamed ? streamed->package->size() : 0;
  PackagePieces pieces = [streamed](const OutputSink& use) -> Status {
    return streamed ? streamed->package->write(use) : Status();
  };

  if (plan.subsystem) pe_edit::set_subsystem(image, *plan.subsystem);
  // A streamed package is read once for its stamp and its check, or for
  // its check alone.
  portable::package::PackageCheck streamed_check;
  const PackagePieces checked_pieces = checking(pieces, streamed_check);
  const auto stamp = chosen_stamp(plan, checked_pieces, streamed_size);
  if (!stamp) return streamed ? stamp.failure() : cannot_write(stamp.failure());
  const bool stamp_read_pieces = plan.stamp.from_content && !plan.stamp.given;
  if (streamed && !stamp_read_pieces) {
    if (Status read = checked_pieces([](std::span<const std::uint8_t>) { return Status(); }); !read) {
      return read.failure();
    }
  }
  std::optional<std::uint64_t> resource_check;
  if (const auto* held = std::get_if<HeldPackage>(&plan.package)) {
    resource_check = portable::package::package_check(held->bytes);
  } else if (streamed) {
    resource_check = streamed_check.finish();
  } else if (const auto kept = kept_resource(image)) {
    resource_check = portable::package::package_check(*kept);
  }
  set_package_checks(image, plan.launcher.compiled_bytes, resource_check);
  if (*stamp) {
    if (Status stamped = set_build_stamp(image, **stamp); !stamped) return cannot_write(stamped.failure());
  }
  if (plan.branding.extract_folder) {
    if (Status set = set_extract_folder(image, *plan.branding.extract_folder); !set) return cannot_write(set.failure());
  }
  if (plan.branding.program_start) {
    if (Status set = set_program_start(image, *plan.branding.program_start); !set) return cannot_write(set.failure());
  }
  apply_branding(plan.branding, image.resources);
  if (const auto* held = std::get_if<HeldPackage>(&plan.package)) {
    pe_edit::set_package_resource(image.resources, held->bytes);
  } else if (streamed) {
    pe_edit::set_outside_package_resource(image.resources, streamed_size);
  }
  auto layout = pe_edit::lay_out_pe_image(image);
  if (!layout) return cannot_write(layout.failure());

  // The checksum covers the whole file: one pass over a streamed package
  // for it, one to write.
  const std::span<const std::uint8_t> bytes = layout->bytes;
  pe_edit::PeChecksum checksum;
  checksum.add(bytes.first(layout->outside_at));
  if (Status summed = pieces([&](std::span<const std::uint8_t> piece) -> Status {
        checksum.add(piece);
        return {};
      });
      !summed) {
    return summed.failure();
  }
  checksum.add(bytes.subspan(layout->outside_at));
  pe_edit::set_checksum(*layout, checksum.finish());
  return LaidOutCopy{std::move(layout).value(), std::move(pieces)};
}

// Hands `copy`'s bytes to `out` in order.
Status stream_copy(const LaidOutCopy& copy, const OutputSink& out) {
  const std::span<const std::uint8_t> bytes = copy.layout.bytes;
  if (Status put = out(bytes.first(copy.layout.outside_at)); !put) return put;
  if (Status put = copy.pieces(out); !put) return put;
  return out(bytes.subspan(copy.layout.outside_at));
}

}  // namespace

Status write_launcher_copy(CopyPlan plan, std::string_view output_shown, const OutputSink& out) {
  const auto copy = lay_out_copy(plan, output_shown);
  if (!copy) return copy.failure();
  return stream_copy(*copy, out);
}

Result<std::uint64_t> write_launcher_copy(CopyPlan plan, const fs::path& output) {
  const auto copy = lay_out_copy(plan, path_text(output));
  if (!copy) return copy.failure();
  std::uint64_t size = 0;
  Status saved = replace_file(output, [&](const fs::path& partial) {
    return write_file_streamed(partial, [&](const OutputSink& out) {
      return stream_copy(*copy, [&](std::span<const std::uint8_t> piece) {
        size += piece.size();
        return out(piece);
      });
    });
  });
  if (!saved) return saved.failure();
  return size;
}

}  // namespace twpack
