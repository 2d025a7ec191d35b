#include "file_io.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "path_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace twpack {
namespace {

namespace fs = std::filesystem;

using UniqueFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

UniqueFile open_file(const fs::path& path, bool write) {
#ifdef _WIN32
  return UniqueFile(::_wfopen(path.c_str(), write ? L"wb" : L"rb"), std::fclose);
#else
  return UniqueFile(std::fopen(path.c_str(), write ? "wb" : "rb"), std::fclose);
#endif
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  UniqueFile file = open_file(path, false);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

std::string write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFile file = open_file(path, true);
  if (!file) return "cannot create " + path_text(path);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // fclose flushes: its result counts as much as fwrite's.
  if (std::fclose(file.release()) != 0 || !written) return "cannot write " + path_text(path);
  return {};
}

std::string replace_file(const fs::path& output, const std::function<std::string(const fs::path&)>& write) {
  fs::path partial = output;
  partial += ".twpack-partial";
  const auto discard = [&partial](std::string message) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return message;
  };
  if (std::string error = write(partial); !error.empty()) return discard(std::move(error));
#ifdef _WIN32
  // Replaces an existing output in one step, as rename does elsewhere.
  if (!::MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return discard("cannot replace " + path_text(output));
  }
#else
  std::error_code error;
  fs::rename(partial, output, error);
  if (error) return discard("cannot replace " + path_text(output) + ": " + error.message());
#endif
  return {};
}

std::string write_file_atomically(const fs::path& output, std::span<const std::uint8_t> bytes) {
  return replace_file(output, [bytes](const fs::path& partial) { return write_file(partial, bytes); });
}

}  // namespace twpack
