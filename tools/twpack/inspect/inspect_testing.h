// What the inspect tests build their files from: launcher-like images
// around a package, and Brotli streams.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace twpack::inspect_testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A launcher-like image whose ".twpkg" section is `section` and whose TWPKG
// resource, when given, is `resource`.
inline std::vector<std::uint8_t> image_with(std::vector<std::uint8_t> section,
                                            std::optional<std::string_view> resource) {
  pe_edit::testing::TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  if (resource) fixture.resources.push_back({{{pe_edit::kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(*resource)});
  return pe_edit::testing::build_test_image(fixture);
}

inline std::vector<std::uint8_t> section_of(std::string_view package) {
  std::vector<std::uint8_t> section;
  pe_edit::put_u32(section, static_cast<std::uint32_t>(package.size()));
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), package.begin(), package.end());
  return section;
}

// The Brotli stream of `content`.
inline std::string stream_of(const std::string& content) {
  std::string stream(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = stream.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(stream.data())));
  stream.resize(size);
  return stream;
}

}  // namespace twpack::inspect_testing
