// Package bytes for tests, built with the package writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_writer.h"

namespace portable::testing {

struct FixtureEntry {
  std::string name;
  std::string payload;  // any bytes; a test that decodes needs a real stream
  std::string digest = std::string(32, 'a');
};

inline std::vector<std::uint8_t> package_bytes(const std::vector<FixtureEntry>& entries,
                                               const std::string& executable) {
  std::vector<package::EntryToWrite> to_write;
  to_write.reserve(entries.size());
  for (const FixtureEntry& entry : entries) {
    to_write.push_back({entry.name,
                        {reinterpret_cast<const std::uint8_t*>(entry.payload.data()), entry.payload.size()},
                        entry.digest});
  }
  return package::write_package(to_write, executable);
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace portable::testing
