// One-call launcher copies for the tests: a copy in memory, embed and brand
// as single calls, each made from a CopyPlan as the commands make theirs.
// Test targets only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copy/branding.h"
#include "copy/embed.h"
#include "copy/launcher_copy.h"
#include "host/failure.h"
#include "pe_edit/pe_image.h"

namespace twpack::test_support {

// The bytes of a copy of `launcher` carrying `package` as its TWPKG
// resource, with `branding` (prepared for an output named `output_name`)
// and the stamp `stamp` chooses. Fails as prepare_branding or
// write_launcher_copy does (a stamp for a launcher without a slot).
[[nodiscard]] Result<std::vector<std::uint8_t>> embed_in_image(pe_edit::PeImage launcher,
                                                               std::span<const std::uint8_t> package,
                                                               const Branding& branding, std::string_view output_name,
                                                               const StampChoice& stamp = {});

// prepare_embed, then the copy written to `output`; `notes` gets copy_notes.
[[nodiscard]] Status embed_package(const std::filesystem::path& launcher, const std::filesystem::path& package,
                                   const std::filesystem::path& output, const Branding& branding, std::string& notes,
                                   const StampChoice& stamp = {},
                                   SubsystemChoice subsystem = SubsystemChoice::kLauncher);

// brand_plan, then the copy written to `output`; `notes` gets copy_notes.
[[nodiscard]] Status brand_launcher(const std::filesystem::path& launcher, const std::filesystem::path& output,
                                    const Branding& branding, std::optional<pe_edit::Subsystem> subsystem,
                                    std::string& notes);

}  // namespace twpack::test_support
