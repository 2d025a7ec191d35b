// Changes to an executable's resources, written by the system's own resource
// updater (BeginUpdateResourceW, UpdateResourceW, EndUpdateResourceW). The
// description of a change is plain data; only the writer needs Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "failure.h"

namespace twpack {

inline constexpr std::uint16_t kIconType = 3;        // RT_ICON
inline constexpr std::uint16_t kGroupIconType = 14;  // RT_GROUP_ICON
inline constexpr std::uint16_t kVersionType = 16;    // RT_VERSION
inline constexpr std::uint16_t kNeutralLanguage = 0;
inline constexpr std::uint16_t kUsEnglish = 0x0409;

// One resource to write, or to remove when `remove` is set (`bytes` unused).
// The resource is named by `text` when it is not empty, else by `id`.
struct ResourceChange {
  std::uint16_t type = 0;
  std::uint16_t id = 0;
  std::u16string text;
  std::uint16_t language = kNeutralLanguage;
  std::vector<std::uint8_t> bytes;
  bool remove = false;
};

// The change that makes `package` an executable's TWPKG resource.
[[nodiscard]] ResourceChange package_resource(std::vector<std::uint8_t> package);

#ifdef _WIN32
// Applies `changes` to the executable at `path`, in order, in one update:
// either all of them are written or the file is left as it was. Fails with a
// one-line message naming the file (and the resource that could not be
// written).
[[nodiscard]] Status write_resources(const std::filesystem::path& path, std::span<const ResourceChange> changes);
#endif

}  // namespace twpack
