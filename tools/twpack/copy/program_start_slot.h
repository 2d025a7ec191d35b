// How a launcher copy starts its program (portable::launcher's
// program_start.h: the vendor's arguments, the working folder, the name
// rules), and how twpack gives a copy its settings.
//
// The slot is compiled data of the launcher, in its section ".twpkg" after
// the package checks slot (portable::package's compiled_layout.h).
// Rewriting its bytes gives a copy its settings without moving anything; a
// launcher of an older kit has no slot, and starts its program as the
// linked slot does.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "host/failure.h"
#include "launcher/program_start.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// What the slot of the section ".twpkg" `section` asks for; std::nullopt
// when it has no slot, or a damaged one.
[[nodiscard]] std::optional<portable::launcher::ProgramStart> carried_program_start(
    std::span<const std::uint8_t> section);

// Succeeds when `section` (as above) has the slot; else fails with
// "it has no program start slot (a launcher of an older kit)".
[[nodiscard]] Status check_program_start_slot(std::span<const std::uint8_t> section);

// Writes `start` (checked: portable::launcher::check_program_start) into
// `image`'s slot. Fails as check_program_start_slot does.
[[nodiscard]] Status set_program_start(pe_edit::PeImage& image, const portable::launcher::ProgramStart& start);

// "--arg {argument}: {reason}" when `argument` cannot be one
// (portable::launcher::check_program_argument); nothing when it can.
[[nodiscard]] Status check_program_argument_option(std::string_view argument);

}  // namespace twpack
