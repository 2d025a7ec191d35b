#include "embed.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "package/package.h"
#include "package/resource_name.h"
#include "path_text.h"
#include "pe_image.h"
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

// The whole file, or std::nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

// What both routes check before touching anything.
std::string check_inputs(const fs::path& launcher, const fs::path& package) {
  const auto launcher_bytes = read_all(launcher);
  if (!launcher_bytes) return "cannot read " + path_text(launcher);
  if (!is_pe_image(*launcher_bytes) || !find_section(*launcher_bytes, ".twpkg")) {
    return path_text(launcher) + " is not a launcher";
  }
  const auto package_bytes = read_all(package);
  if (!package_bytes) return "cannot read " + path_text(package);
  const auto read = portable::package::read_package(package_bytes->data(), package_bytes->size());
  if (!read) return path_text(package) + " is not a valid package";
  if (portable::text::trim_white_space(read->executable).empty()) {
    return path_text(package) + " names no executable; a launcher would refuse it";
  }
  return {};
}

#ifdef _WIN32

std::string embed_here(const fs::path& launcher, const fs::path& package, const fs::path& output) {
  const auto package_bytes = read_all(package);
  if (!package_bytes) return "cannot read " + path_text(package);
  fs::path partial = output;
  partial += L".twpack-partial";
  std::error_code error;
  fs::copy_file(launcher, partial, fs::copy_options::overwrite_existing, error);
  if (error) return "cannot write " + path_text(partial) + ": " + error.message();
  const auto fail = [&](const std::string& message) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return message;
  };
  const HANDLE update = ::BeginUpdateResourceW(partial.c_str(), FALSE);
  if (update == nullptr) return fail("cannot open " + path_text(partial) + " for resources");
  const BOOL updated = ::UpdateResourceW(update, MAKEINTRESOURCEW(portable::package::kResourceType),
                                         portable::package::kResourceNameWide,
                                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                         const_cast<std::uint8_t*>(package_bytes->data()),
                                         static_cast<DWORD>(package_bytes->size()));
  // EndUpdateResourceW releases the handle either way.
  if (!::EndUpdateResourceW(update, !updated) || !updated) return fail("cannot write the TWPKG resource");
  if (!::MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail("cannot replace " + path_text(output));
  }
  return {};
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

std::string embed_through_wine(const fs::path& launcher, const fs::path& package, const fs::path& output,
                               fs::path windows_twpack) {
  if (windows_twpack.empty()) {
    if (const char* configured = std::getenv("TWPACK_WINDOWS")) windows_twpack = configured;
  }
  if (windows_twpack.empty()) {
    // The build keeps the host tools in build/host/bin and the Windows ones
    // in build/windows/bin.
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    windows_twpack = self.parent_path().parent_path().parent_path() / "windows" / "bin" / "twpack.exe";
  }
  if (!fs::exists(windows_twpack)) {
    return "embedding needs the Windows build of twpack (" + path_text(windows_twpack) +
           " not found; set TWPACK_WINDOWS)";
  }
  const std::string arguments[] = {"wine", path_text(windows_twpack), "embed", wine_path(launcher),
                                   wine_path(package), "-o", wine_path(output)};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "wine", nullptr, nullptr, argv.data(), environ) != 0) {
    return "cannot start wine, which embedding needs on this system";
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the Windows twpack under wine could not embed the package";
  }
  return {};
}

#endif

}  // namespace

std::string embed_package(const fs::path& launcher, const fs::path& package, const fs::path& output,
                          const fs::path& windows_twpack) {
  if (std::string error = check_inputs(launcher, package); !error.empty()) return error;
#ifdef _WIN32
  (void)windows_twpack;
  return embed_here(launcher, package, output);
#else
  return embed_through_wine(launcher, package, output, windows_twpack);
#endif
}

}  // namespace twpack
