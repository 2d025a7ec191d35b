// The create tests' fixture: an application folder of a few files in a
// fresh folder of the test's own, and create_package's failure as text.
#pragma once

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "pack/create_package.h"

namespace twpack::create_testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string decode(std::span<const std::uint8_t> payload) {
  std::string out(1 << 20, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(payload.size(), payload.data(), &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return "<corrupt>";
  }
  out.resize(size);
  return out;
}

class CreatePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("twpack-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    app_ = root_ / "app";
    write_text(app_ / "App.exe", "MZ program bytes");
    write_text(app_ / "core.dll", std::string(100000, 'x'));
    write_text(app_ / "data" / "sub" / "asset.txt", "asset");
    write_text(app_ / "\xC3\xA9t\xC3\xA9.txt", "unicode name");
  }
  void TearDown() override { fs::remove_all(root_); }

  // create_package's failure message; empty on success.
  std::string create(const CreateOptions& options) {
    const auto created = create_package(options).outcome;
    return created ? std::string() : created.failure().text();
  }

  fs::path root_, app_;
};

}  // namespace twpack::create_testing
