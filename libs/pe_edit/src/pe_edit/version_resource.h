// The version record an executable carries (an RT_VERSION resource), written
// from plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace pe_edit {

// The strings and numbers of a version record.
struct VersionRecord {
  std::array<std::uint16_t, 4> file_version{}, product_version{};
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, value; in this order
};

// The VS_VERSIONINFO resource of `record`: its fixed file info (an
// application for Windows NT) and one string table, US English, UTF-16
// (block "040904B0"), with the translation that names it. Fails with a
// one-line message when the record would pass 65535 bytes: every length in
// it is 16 bits.
[[nodiscard]] portable::Result<std::vector<std::uint8_t>> version_resource(const VersionRecord& record);

}  // namespace pe_edit
