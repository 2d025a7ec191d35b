#include "copy/program_start_slot.h"

#include <algorithm>
#include <string>

#include "copy/build_stamp.h"
#include "package/compiled_layout.h"
#include "text/shown_text.h"

namespace twpack {
namespace {

using portable::package::kProgramStartSlot;

// The offset of the slot's text in `section`; none when it has no slot.
std::optional<std::size_t> slot_offset(std::span<const std::uint8_t> section) {
  const auto layout = portable::package::compiled_layout(section);
  if (!layout) return std::nullopt;
  return layout->program_start;
}

}  // namespace

std::optional<portable::launcher::ProgramStart> carried_program_start(std::span<const std::uint8_t> section) {
  const auto offset = slot_offset(section);
  if (!offset) return std::nullopt;
  auto start = portable::launcher::read_program_start(
      std::string_view(reinterpret_cast<const char*>(section.data() + *offset), kProgramStartSlot.length));
  if (!start) return std::nullopt;
  return std::move(start).value();
}

Status check_program_start_slot(std::span<const std::uint8_t> section) {
  if (!slot_offset(section)) return Failure::message("it has no program start slot (a launcher of an older kit)");
  return {};
}

Status set_program_start(pe_edit::PeImage& image, const portable::launcher::ProgramStart& start) {
  const auto section = pe_edit::section_bytes(image, kCompiledSection);
  if (!section) return Failure::message("it has no compiled-in package");
  const auto offset = slot_offset(*section);
  if (!offset) return check_program_start_slot(*section);
  const std::string slot = portable::launcher::program_start_slot(start);
  std::copy(slot.begin(), slot.end(), section->begin() + static_cast<std::ptrdiff_t>(*offset));
  return {};
}

Status check_program_argument_option(std::string_view argument) {
  if (Status checked = portable::launcher::check_program_argument(argument); !checked) {
    return Failure::message("--arg " + portable::text::shown_text(argument) + ": " + checked.failure().text());
  }
  return {};
}

}  // namespace twpack
