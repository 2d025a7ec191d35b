// The name a launcher copy's manifest gives its assembly: the product's,
// when the vendor names one, instead of the kit's own. Windows reads it as
// the program's identity (side-by-side activation, the application's
// settings that tools key on it); a copy that keeps the kit's name shares
// it with every other vendor's launcher.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twpack {

// The assembly name for `product_name`: its ASCII letters, digits and '-'
// as they are, every run of other characters one '.', none at either end,
// at most kLongestManifestName bytes ("My App 2" gives "My.App.2"); empty
// when nothing of it is left (a name of other scripts only).
inline constexpr std::size_t kLongestManifestName = 100;
[[nodiscard]] std::string manifest_name(std::string_view product_name);

// `manifest` (an RT_MANIFEST resource's bytes) with the name attribute of
// its first <assemblyIdentity> element set to `name` (a manifest_name);
// std::nullopt when it has no such element and attribute, and is then
// best left as it is.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> with_manifest_name(std::span<const std::uint8_t> manifest,
                                                                          std::string_view name);

}  // namespace twpack
