// What starts that were killed left behind: the files they were writing
// beside a file ("~tw{process id}-{number}.tmp", platform::create_file_beside).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "disk/held_folder.h"

namespace portable::extraction {

// The process id in a leftover's name: "~tw", decimal digits, "-", decimal
// digits, ".tmp" (ASCII case aside); std::nullopt for any other name.
[[nodiscard]] std::optional<std::uint32_t> leftover_process(std::string_view name) noexcept;

// Removes, in `folder` and the folders below it (never through a link; as
// deep as disk::kDeepestRemoval), each leftover whose process `is_running`
// says is gone: a running start's own files stay. `before_change` is asked
// before the first removal; when it says no, nothing is removed. Failures
// are passed over: a later start tries again. Returns how many it removed.
std::size_t remove_leftovers(disk::Folder& folder, const std::function<bool(std::uint32_t)>& is_running,
                             const std::function<bool()>& before_change);

}  // namespace portable::extraction
