#include "embed.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "create_package.h"
#include "file_io.h"
#include "package/package.h"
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
Result<PeImage> read_launcher(const fs::path& launcher) {
  const auto launcher_bytes = read_file(launcher);
  if (!launcher_bytes) return launcher_bytes.failure();
  auto image = read_pe_image(*launcher_bytes);
  Status compiled = image ? check_compiled_package(*image) : Status(image.failure());
  if (!compiled) {
    return Failure::message(path_text(launcher) + " is not a launcher twpack can use: " + compiled.failure().text());
  }
  return image;
}

Result<Inputs> check_inputs(const fs::path& launcher, const fs::path& package, const Branding& branding) {
  auto image = read_launcher(launcher);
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
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  return Inputs{std::move(image).value(), std::move(package_bytes).value()};
}

}  // namespace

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

Status check_launcher(const fs::path& launcher) {
  const auto image = read_launcher(launcher);
  return image ? Status() : Status(image.failure());
}

Result<std::vector<std::uint8_t>> embed_in_image(PeImage launcher, std::span<const std::uint8_t> package,
                                                 const Branding& branding, std::string_view output_name) {
  if (Status branded = apply_branding(branding, output_name, launcher.resources); !branded) {
    return branded.failure();
  }
  set_package_resource(launcher.resources, package);
  return write_pe_image(launcher);
}

Status embed_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                     const Branding& branding, std::string& notes) {
  auto checked = check_inputs(launcher, package, branding);
  if (!checked) return checked.failure();
  Inputs& inputs = *checked;
  if (inputs.launcher.was_signed) {
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  const auto written = embed_in_image(std::move(inputs.launcher), inputs.package, branding,
                                      path_text(output.filename()));
  if (!written) return Failure::message("cannot write " + path_text(output) + ": " + written.failure().text());
  return write_file_atomically(output, *written);
}

Status embed_new_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                         const Branding& branding, std::string& notes) {
  auto image = read_launcher(launcher);
  if (!image) return image.failure();
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  std::error_code error;
  const std::uintmax_t package_size = fs::file_size(package, error);
  if (error) return Failure::message("cannot read " + path_text(package));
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
    if (std::ferror(file.get()) || total != layout->outside_size) return cannot_read();
    return {};
  };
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
  return replace_file(output, [&](const fs::path& partial) {
    return write_file_streamed(partial, [&](const OutputSink& out) -> Status {
      if (Status put = out(head_bytes); !put) return put;
      if (Status put = each_piece(out); !put) return put;
      return out(tail);
    });
  });
}

}  // namespace twpack
