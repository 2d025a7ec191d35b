#include "embed.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "file_io.h"
#include "package/package.h"
#include "package/resource_name.h"
#include "path_text.h"
#include "pe_image.h"
#include "resource_writer.h"
#include "text/unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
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

// The inputs' bytes, read once.
struct Inputs {
  std::vector<std::uint8_t> launcher;
  std::vector<std::uint8_t> package;
};

// What both routes check before touching anything; the bytes they read.
Result<Inputs> check_inputs(const fs::path& launcher, const fs::path& package, const Branding& branding) {
  auto launcher_bytes = read_file(launcher);
  if (!launcher_bytes) return launcher_bytes.failure();
  if (!is_pe_image(*launcher_bytes) || !find_section(*launcher_bytes, ".twpkg")) {
    return Failure::message(path_text(launcher) + " is not a launcher");
  }
  auto package_bytes = read_file(package);
  if (!package_bytes) return package_bytes.failure();
  const auto read = portable::package::read_package(package_bytes->data(), package_bytes->size());
  if (!read) return Failure::message(path_text(package) + " is not a valid package");
  if (portable::text::trim_white_space(read->executable).empty()) {
    return Failure::message(path_text(package) + " names no executable; a launcher would refuse it");
  }
  if (Status checked = check_branding(branding); !checked) return checked.failure();
  return Inputs{std::move(launcher_bytes).value(), std::move(package_bytes).value()};
}

#ifdef _WIN32

Status embed_here(Inputs inputs, const fs::path& launcher, const fs::path& output, const Branding& branding,
                  std::string& notes) {
  std::vector<std::uint8_t>& launcher_bytes = inputs.launcher;
  if (has_signature(launcher_bytes)) {
    auto unsigned_bytes = without_signature(launcher_bytes);
    if (!unsigned_bytes) return Failure::message(path_text(launcher) + " has a damaged signature");
    launcher_bytes = std::move(*unsigned_bytes);
    notes += "twpack: " + path_text(launcher) + " was signed; the signature is removed (sign the output again)\n";
  }
  auto branded = branding_changes(branding, launcher_bytes, path_text(output.filename()));
  if (!branded) return branded.failure();
  std::vector<ResourceChange> changes = std::move(branded).value();
  changes.push_back(package_resource(std::move(inputs.package)));
  return replace_file(output, [&](const fs::path& partial) {
    if (Status written = write_file(partial, launcher_bytes); !written) return written;
    return write_resources(partial, changes);
  });
}

#else

// A path as Wine's Z: drive names it.
std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + path_text(fs::absolute(path));
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

Status embed_through_wine(const fs::path& launcher, const fs::path& package, const fs::path& output,
                          const Branding& branding, fs::path windows_twpack) {
  if (windows_twpack.empty()) {
    if (const char* configured = std::getenv("TWPACK_WINDOWS")) windows_twpack = configured;
  }
  if (windows_twpack.empty()) windows_twpack = windows_build_file("twpack.exe");
  if (!fs::exists(windows_twpack)) {
    return Failure::message("embedding needs the Windows build of twpack (" + path_text(windows_twpack) +
                            " not found; set TWPACK_WINDOWS)");
  }
  std::vector<std::string> arguments = {"wine", path_text(windows_twpack), "embed", wine_path(launcher),
                                        wine_path(package), "-o", wine_path(output)};
  if (!branding.icon.empty()) arguments.insert(arguments.end(), {"--icon", wine_path(branding.icon)});
  for (const auto& [option, value] :
       {std::pair{"--product-name", &branding.product_name}, std::pair{"--company", &branding.company},
        std::pair{"--description", &branding.description}, std::pair{"--file-version", &branding.file_version},
        std::pair{"--product-version", &branding.product_version}, std::pair{"--copyright", &branding.copyright}}) {
    if (!value->empty()) arguments.insert(arguments.end(), {option, *value});
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "wine", nullptr, nullptr, argv.data(), environ) != 0) {
    return Failure::message("cannot start wine, which embedding needs on this system");
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failure::message("the Windows twpack under wine could not embed the package");
  }
  return {};
}

#endif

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

Status embed_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                     const Branding& branding, std::string& notes, const fs::path& windows_twpack) {
  auto checked = check_inputs(launcher, package, branding);
  if (!checked) return checked.failure();
#ifdef _WIN32
  (void)windows_twpack;
  return embed_here(std::move(checked).value(), launcher, output, branding, notes);
#else
  // The Windows twpack does the work, and says what it notes itself.
  (void)notes;
  return embed_through_wine(launcher, package, output, branding, windows_twpack);
#endif
}

}  // namespace twpack
