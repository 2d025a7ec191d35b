// The environment the application starts with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace portable::launcher {

using EnvironmentVariable = std::pair<std::u16string, std::u16string>;  // name, value

// A CreateProcessW (CREATE_UNICODE_ENVIRONMENT) block: the `inherited`
// "NAME=value" entries with each of `overrides` applied in order, replacing
// an entry whose name is the same without regard to case, or added; nothing
// is removed. Sorted by name as the system sorts it (ordinal, ignoring case),
// each entry NUL-terminated, the block ending with one more NUL.
[[nodiscard]] std::u16string build_environment_block(const std::vector<std::u16string>& inherited,
                                                     const std::vector<EnvironmentVariable>& overrides);

// The "NAME=value" entries of this process's environment.
[[nodiscard]] std::vector<std::u16string> current_environment();

}  // namespace portable::launcher
