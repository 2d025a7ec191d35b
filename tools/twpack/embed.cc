#include "embed.h"

#include <system_error>
#include <vector>

#include "file_io.h"
#include "package/load_package.h"
#include "package/package.h"
#include "package/package_check.h"
#include "package/payload_decoder.h"
#include "package_resource.h"
#include "path_text.h"
#include "pe_image.h"
#include "text/unicode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The running program's own path; empty when it cannot be found.
fs::path own_path() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return fs::path(path.substr(0, length));
    path.resize(path.size() * 2);
  }
#else
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
#endif
}

// The launcher's compiled-in package is sound: its section holds the
// package's exact length (8 bytes, little-endian), then a valid package (the
// bare launcher's empty one is). Fails with the reason.
Status check_compiled_package(const PeImage& image) {
  const auto section = section_bytes(image, ".twpkg");
  if (!section) return Failure::message("it has no compiled-in package");
  std::uint64_t length = 0;
  for (std::size_t i = section->size() < 8 ? 0 : 8; i-- > 0;) length = (length << 8) | (*section)[i];
  if (section->size() < 8 || length > section->size() - 8) {
    return Failure::message("its compiled-in package section is damaged");
  }
  if (!portable::package::read_package(section->data() + 8, static_cast<std::size_t>(length))) {
    return Failure::message("its compiled-in package is not valid: " +
                            portable::package::package_problem(section->data() + 8, static_cast<std::size_t>(length)));
  }
  return {};
}

// The inputs, read once and checked before anything is written.
struct Inputs {
  PeImage launcher;
  std::vector<std::uint8_t> package;
};

// The launcher read for editing; fails as check_launcher does.
Result<PeImage> read_launcher(const fs::path& launcher, bool needs_stamp_slot) {
  const auto launcher_bytes = read_file(launcher);
  if (!launcher_bytes) return launcher_bytes.failure();
  auto image = read_pe_image(*launcher_bytes);
  Status compiled = image ? check_compiled_package(*image) : Status(image.failure());
  if (compiled) compiled = check_program_with_resources(*image);
  if (compiled && needs_stamp_slot) {
    if (const auto line = stamp_line_offset(*section_bytes(*image, ".twpkg")); !line) compiled = line.failure();
  }
  if (!compiled) {
    return Failure::message(path_text(launcher) + " is not a launcher twpack can use: " + compiled.failure().text());
  }
  return image;
}

// The launcher's compiled-in package, read (check_compiled_package passed).
portable::package::Package compiled_package(const PeImage& image) {
  const auto section = section_bytes(image, ".twpkg");
  std::uint64_t length = 0;
  for (std::size_t i = 8; i-- > 0;) length = (length << 8) | (*section)[i];
  return portable::package::read_package(section->data() + 8, static_cast<std::size_t>(length)).value_or(
      portable::package::Package{});
}

// The subsystem the copy gets, as `choice` says; a note when the program
// cannot tell.
Subsystem chosen_subsystem(SubsystemChoice choice, const PeImage& launcher, std::span<const std::uint8_t> package,
                           std::string& notes) {
  if (choice == SubsystemChoice::kConsole) return Subsystem::kConsole;
  if (choice == SubsystemChoice::kWindows) return Subsystem::kWindows;
  const auto read = portable::package::read_package(package.data(), package.size());
  const auto found = read ? program_subsystem(compiled_package(launcher), *read) : std::nullopt;
  if (!found) {
    notes += "twpack: " + std::string(read ? portable::text::trim_white_space(read->executable) : std::string_view()) +
             " is not a Windows program (no PE image): the launcher is windowed (--subsystem console makes it a "
             "console launcher)\n";
  }
  return found.value_or(Subsystem::kWindows);
}

Result<Inputs> check_inputs(const fs::path& launcher, const fs::path& package, const Branding& branding,
                            const StampChoice& stamp) {
  auto image = read_launcher(launcher, stamp.rewrites());
  if (!image) return image.failure();
  auto package_bytes = read_file(package);
  if (!package_bytes) return package_bytes.failure();
  const auto read = portable::package::read_package(package_bytes->data(), package_bytes->size());
  if (!read) {
    return Failure::message(path_text(package) + ": " +
                            portable::package::package_problem(package_bytes->data(), package_bytes->size()));
  }
  if (portable::text::trim_white_space(read->executable).empty()) {
    return Failure::message(path_text(package) + " names no executable; a launcher would refuse it");
  }
  const auto compiled = compiled_package_bytes(*section_bytes(*image, ".twpkg"));
  if (Status carried = check_carried_packages(package, *package_bytes, *compiled); !carried) return carried.failure();
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  return Inputs{std::move(image).value(), std::move(package_bytes).value()};
}

}  // namespace

Status check_carried_packages(const fs::path& package, std::span<const std::uint8_t> resource,
                              std::span<const std::uint8_t> compiled) {
  std::vector<std::string> problems = portable::package::launcher_package_problems(resource, compiled);
  if (problems.empty()) {
    // Sound for the launcher; the names must also stand together.
    const auto merged = portable::package::load_package_from(resource, compiled);
    if (std::string conflicts = portable::package::name_conflicts_text(merged->package.entries); !conflicts.empty()) {
      problems.push_back("its files cannot stand beside each other or the launcher's built-in files: " + conflicts +
                         "; rename them in the folder");
    }
  }
  if (problems.empty()) return {};
  std::string text = path_text(package) + ": " + problems.front();
  if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more problems)";
  return Failure::message(std::move(text));
}

Status check_program_with_resources(const PeImage& image) {
  constexpr std::uint16_t kDllFlag = 0x2000;
  const std::size_t characteristics = image.optional_header - 2;
  if (image.file[characteristics + 1] & (kDllFlag >> 8)) return Failure::message("it is a DLL, not a program");
  if (!image.resource_section) {
    return Failure::message("it has no resources (a launcher carries at least its manifest)");
  }
  return {};
}

fs::path windows_build_file(std::string_view file_name) {
  const fs::path self = own_path();
  const fs::path name = text_path(file_name);
  const fs::path beside = self.parent_path() / name;
#ifdef TWPACK_WINDOWS_BIN
  // A twpack of the host build tree: the Windows build's files are in the
  // folder the build was configured with (PORTABLE_WINDOWS_BIN).
  std::error_code error;
  if (!fs::exists(beside, error)) {
    const fs::path in_build = fs::path(TWPACK_WINDOWS_BIN) / name;
    if (fs::exists(in_build, error)) return in_build;
  }
#endif
  return beside;
}

std::optional<Subsystem> program_subsystem(const portable::package::Package& compiled,
                                           const portable::package::Package& package) {
  const auto merged = portable::package::merge_packages(compiled, package);
  const std::string key = portable::package::entry_key(portable::text::trim_white_space(merged.package.executable));
  for (const auto& entry : merged.package.entries) {
    if (portable::package::entry_key(entry.name) != key) continue;
    const auto content = portable::package::decode_payload(entry.payload);
    if (!content) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const auto& piece : content->pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return pe_subsystem(bytes);
  }
  return std::nullopt;
}

Status check_launcher(const fs::path& launcher, bool needs_stamp_slot) {
  const auto image = read_launcher(launcher, needs_stamp_slot);
  return image ? Status() : Status(image.failure());
}

Result<std::vector<std::uint8_t>> embed_in_image(PeImage launcher, std::span<const std::uint8_t> package,
                                                 const Branding& branding, std::string_view output_name,
                                                 const StampChoice& stamp) {
  if (Status branded = apply_branding(branding, output_name, launcher.resources); !branded) {
    return branded.failure();
  }
  set_package_resource(launcher.resources, package);
  if (stamp.rewrites()) {
    std::uint64_t value = stamp.given.value_or(0);
    if (!stamp.given) {
      const auto section = section_bytes(launcher, ".twpkg");
      const auto compiled = section ? compiled_package_bytes(*section) : std::nullopt;
      if (!compiled) return Failure::message("the launcher has no compiled-in package");
      const auto derived = content_build_stamp(*compiled, package);
      if (!derived) return derived.failure();
      value = *derived;
    }
    if (Status stamped = set_build_stamp(launcher, value); !stamped) return stamped.failure();
  }
  return write_pe_image(launcher);
}

Status embed_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                     const Branding& branding, std::string& notes, const StampChoice& stamp,
                     SubsystemChoice subsystem) {
  auto checked = check_inputs(launcher, package, branding, stamp);
  if (!checked) return checked.failure();
  Inputs& inputs = *checked;
  // Said only of a launcher that was written: a failure is the one line.
  std::string subsystem_note;
  if (subsystem != SubsystemChoice::kLauncher) {
    set_subsystem(inputs.launcher, chosen_subsystem(subsystem, inputs.launcher, inputs.package, subsystem_note));
  }
  if (inputs.launcher.was_signed) {
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  const auto written = embed_in_image(std::move(inputs.launcher), inputs.package, branding,
                                      path_text(output.filename()), stamp);
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  Status saved = write_file_atomically(output, *written);
  if (saved) notes += subsystem_note;
  return saved;
}

Status set_launcher_subsystem(const fs::path& launcher, const fs::path& output, Subsystem subsystem,
                              std::string& notes) {
  auto image = read_launcher(launcher, false);
  if (!image) return image.failure();
  if (image->was_signed) {
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  set_subsystem(*image, subsystem);
  const auto written = write_pe_image(*image);
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  return write_file_atomically(output, *written);
}

}  // namespace twpack
