#include "embed.h"

#include <cstdio>
#include <memory>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "create_package.h"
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

// The subsystem the copy gets, as `choice` says, `found` being what the
// program `program` says (std::nullopt: no PE image); a note when the program
// cannot tell.
Subsystem chosen_subsystem(SubsystemChoice choice, std::optional<Subsystem> found, std::string_view program,
                           std::string& notes) {
  if (choice == SubsystemChoice::kConsole) return Subsystem::kConsole;
  if (choice == SubsystemChoice::kWindows) return Subsystem::kWindows;
  if (!found) {
    notes += "twpack: " + std::string(program) +
             " is not a Windows program (no PE image): the launcher is windowed (--subsystem console makes it a "
             "console launcher)\n";
  }
  return found.value_or(Subsystem::kWindows);
}

// chosen_subsystem for the program `package` (its bytes) starts.
Subsystem chosen_subsystem(SubsystemChoice choice, const PeImage& launcher, std::span<const std::uint8_t> package,
                           std::string& notes) {
  if (choice != SubsystemChoice::kProgram) return chosen_subsystem(choice, std::nullopt, {}, notes);
  const auto read = portable::package::read_package(package.data(), package.size());
  const auto found = read ? program_subsystem(compiled_package(launcher), *read) : std::nullopt;
  return chosen_subsystem(choice, found, read ? portable::text::trim_white_space(read->executable) : std::string_view(),
                          notes);
}

// The names and program path of the package file `package`, as a Package
// whose entries have no digest or payload: read a record head at a time,
// so that a package of any size costs no memory for its payloads. For a
// package twpack has just written; fails with "cannot read {package}" when
// it is not one.
Result<portable::package::Package> package_names(const fs::path& package) {
  const auto cannot_read = [&] { return Failure::message("cannot read " + path_text(package)); };
  std::ifstream in(package, std::ios::binary);
  char marker[8];
  if (!in.read(marker, 8) || std::string_view(marker, 8) != "tarnwick") return cannot_read();
  portable::package::Package names;
  const auto u32_at = [](const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
  };
  while (true) {
    char head[8];
    if (!in.read(head, 8)) return cannot_read();
    if (std::string_view(head, 8) == "tarnwick") break;
    // Not the end marker: the record's name length, then its name.
    if (!in.seekg(-4, std::ios::cur)) return cannot_read();
    std::string name(u32_at(head), '\0');
    char length[4];
    if (!in.read(name.data(), static_cast<std::streamsize>(name.size())) || !in.read(length, 4)) return cannot_read();
    if (!in.seekg(static_cast<std::streamoff>(u32_at(length)) + 32, std::ios::cur)) return cannot_read();
    names.entries.push_back({std::move(name), {}, {}});
  }
  names.executable.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return names;
}

// Why the merged package's names cannot stand together in one folder, or
// its program path names no file: the launcher runs such a package, but
// twpack makes none. Empty when there is nothing.
std::string merged_names_problem(const portable::package::Package& merged) {
  if (std::string conflicts = portable::package::name_conflicts_text(merged.entries); !conflicts.empty()) {
    return "its files cannot stand beside each other or the launcher's built-in files: " + conflicts +
           "; rename them in the folder";
  }
  return portable::package::executable_problem(merged);
}

Result<Inputs> check_inputs(const fs::path& launcher, const fs::path& package, const Branding& branding,
                            const StampChoice& stamp) {
  auto image = read_launcher(launcher, stamp.rewrites());
  if (!image) return image.failure();
  // Refused before it is read: no launcher can carry it.
  std::error_code size_error;
  const std::uintmax_t package_size = fs::file_size(package, size_error);
  if (!size_error && package_size >= kLargestLoadableImage) {
    return Failure::message(path_text(package) + " takes " + std::to_string(package_size) +
                            " bytes; a launcher carrying it would pass the 2147483648 bytes (2 GiB) Windows loads as a " +
                            "program");
  }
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
    if (std::string names = merged_names_problem(merged->package); !names.empty()) problems.push_back(std::move(names));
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

Status brand_launcher(const fs::path& launcher, const fs::path& output, const Branding& branding,
                      std::optional<Subsystem> subsystem, std::string& notes) {
  auto image = read_launcher(launcher, false);
  if (!image) return image.failure();
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  if (image->was_signed) {
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  if (subsystem) set_subsystem(*image, *subsystem);
  if (Status branded = apply_branding(branding, path_text(output.filename()), image->resources); !branded) {
    return Failure::message("cannot write " + path_text(output) + ": " + branded.failure().text());
  }
  const auto written = write_pe_image(*image);
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  return write_file_atomically(output, *written);
}

Status embed_new_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                         const Branding& branding, std::string& notes, const StampChoice& stamp,
                         SubsystemChoice subsystem, const fs::path& program) {
  auto image = read_launcher(launcher, stamp.rewrites());
  if (!image) return image.failure();
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  std::error_code error;
  const std::uintmax_t package_size = fs::file_size(package, error);
  if (error) return Failure::message("cannot read " + path_text(package));

  // The package's bytes, a piece at a time, to `use`; fails when the file
  // cannot be read or is no longer the size it was.
  std::vector<std::uint8_t> buffer(1 << 20);
  const auto each_piece = [&](const OutputSink& use) -> Status {
    const auto cannot_read = [&] { return Failure::message("cannot read " + path_text(package)); };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
#ifdef _WIN32
        ::_wfopen(package.c_str(), L"rb"),
#else
        std::fopen(package.c_str(), "rb"),
#endif
        std::fclose);
    if (!file) return cannot_read();
    std::uint64_t total = 0;
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
      total += read;
      if (Status used = use(std::span<const std::uint8_t>(buffer.data(), read)); !used) return used;
    }
    if (std::ferror(file.get()) || total != package_size) return cannot_read();
    return {};
  };

  // Its names, over the launcher's built-in ones: read without the payloads.
  const auto names = package_names(package);
  if (!names) return names.failure();
  const auto merged = portable::package::merge_packages(compiled_package(*image), *names);
  if (std::string problem = merged_names_problem(merged.package); !problem.empty()) {
    return Failure::message(path_text(package) + ": " + problem);
  }

  // Said only of a launcher that was written: a failure is the one line.
  std::string subsystem_note;
  if (subsystem != SubsystemChoice::kLauncher) {
    std::optional<Subsystem> found;
    if (subsystem == SubsystemChoice::kProgram) {
      // The headers are within the file's first pages.
      std::vector<char> head(1 << 16);
      std::ifstream in(program, std::ios::binary);
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      found = pe_subsystem(std::span(reinterpret_cast<const std::uint8_t*>(head.data()),
                                     static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0))));
    }
    set_subsystem(*image, chosen_subsystem(subsystem, found, portable::text::trim_white_space(names->executable),
                                           subsystem_note));
  }
  if (stamp.rewrites()) {
    std::uint64_t value = stamp.given.value_or(0);
    if (!stamp.given) {
      const auto compiled = compiled_package_bytes(*section_bytes(*image, ".twpkg"));
      const auto derived = content_build_stamp(*compiled, package_size, each_piece);
      if (!derived) return derived.failure();
      value = *derived;
    }
    if (Status stamped = set_build_stamp(*image, value); !stamped) return stamped.failure();
  }

  if (image->was_signed) {
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  if (Status branded = apply_branding(branding, path_text(output.filename()), image->resources); !branded) {
    return Failure::message("cannot write " + path_text(output) + ": " + branded.failure().text());
  }
  set_outside_package_resource(image->resources, package_size);
  const auto layout = lay_out_pe_image(*image);
  if (!layout) return Failure::message("cannot write " + path_text(output) + ": " + layout.failure().text());
  const std::span<const std::uint8_t> bytes = layout->bytes;
  const std::span<const std::uint8_t> head = bytes.first(layout->outside_at), tail = bytes.subspan(layout->outside_at);

  // The checksum covers the whole file: one pass over the package for it,
  // one to write.
  PeChecksum checksum;
  checksum.add(head);
  if (Status summed = each_piece([&](std::span<const std::uint8_t> piece) -> Status {
        checksum.add(piece);
        return {};
      });
      !summed) {
    return summed;
  }
  checksum.add(tail);
  const std::uint32_t sum = checksum.finish();
  std::vector<std::uint8_t> head_bytes(head.begin(), head.end());
  for (int i = 0; i < 4; ++i) head_bytes[layout->checksum_at + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  Status saved = replace_file(output, [&](const fs::path& partial) {
    return write_file_streamed(partial, [&](const OutputSink& out) -> Status {
      if (Status put = out(head_bytes); !put) return put;
      if (Status put = each_piece(out); !put) return put;
      return out(tail);
    });
  });
  if (saved) notes += subsystem_note;
  return saved;
}

}  // namespace twpack
