// The environment the application starts with.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portable::launcher {

using EnvironmentVariable = std::pair<std::u16string, std::u16string>;  // name, value

// Orders two variable names: negative, zero or positive as `a` sorts before,
// with or after `b`.
using NameComparison = int (*)(std::u16string_view a, std::u16string_view b) noexcept;

// A CreateProcessW (CREATE_UNICODE_ENVIRONMENT) block: the `inherited`
// "NAME=value" entries with each of `overrides` applied in order, replacing
// an entry whose name compares equal, or added; nothing is removed. Sorted by
// name by `compare_names`, each entry NUL-terminated, the block ending with
// one more NUL. The launcher passes compare_names_as_system.
[[nodiscard]] std::u16string build_environment_block(const std::vector<std::u16string>& inherited,
                                                     const std::vector<EnvironmentVariable>& overrides,
                                                     NameComparison compare_names);

// The system's order of names: ordinal, ignoring case (CompareStringOrdinal).
[[nodiscard]] int compare_names_as_system(std::u16string_view a, std::u16string_view b) noexcept;

// The "NAME=value" entries of this process's environment.
[[nodiscard]] std::vector<std::u16string> current_environment();

}  // namespace portable::launcher
