// A vendor's icon, version record, extract folder and program start for a
// launcher copy: read and checked here, as plain data, then applied to the
// copy's resources (the icon file and the version record are the PE
// editor's: icon_file.h, version_resource.h), its extract folder slot
// (extract_folder_slot.h) and its program start slot
// (program_start_slot.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "launcher/program_start.h"
#include "pe_edit/icon_file.h"
#include "pe_edit/resource_tree.h"
#include "pe_edit/version_resource.h"

namespace twpack {

// What the branding options ask for; an empty field leaves that part alone.
struct Branding {
  std::filesystem::path icon;
  std::string product_name, company, description, file_version, product_version, copyright;
  std::string extract_folder;             // the folder the copy's files go to (--extract-folder)
  std::vector<std::string> program_args;  // --arg, in order
  std::optional<portable::launcher::WorkingFolder> working_folder;  // --working-folder
  bool no_name_rules = false;                                       // --no-name-rules
  // Set by build: write a version record of the output's own even when no
  // version option is given, so the copy never keeps the launcher's names.
  bool own_version_record = false;

  // True when any of the version record's fields is given.
  [[nodiscard]] bool has_version_record() const;
  // True when any of the program start's settings is given.
  [[nodiscard]] bool has_program_start() const;
};

// "a.b", "a.b.c" or "a.b.c.d", each part a decimal number up to 65535, the
// parts not given 0 ("1.2" is 1.2.0.0); std::nullopt otherwise (one number,
// five or more, an empty part).
[[nodiscard]] std::optional<std::array<std::uint16_t, 4>> parse_version(std::string_view text);

// The version record `branding` asks for, for an output named `output_name`
// ("App.exe"): the given texts and versions; OriginalFilename is the name,
// InternalName its stem ("App"); ProductName and FileDescription are the
// stem unless given; versions not given are 0.0.0.0 (one version given
// serves for both).
[[nodiscard]] pe_edit::VersionRecord version_record(const Branding& branding, std::string_view output_name);

// "{option} must be two to four numbers (a.b, a.b.c or a.b.c.d), each up to
// 65535: {text}" when
// `text` is not a version parse_version takes; nothing when it is. The one
// check of a version text, for the command line and for a Branding.
[[nodiscard]] Status check_version_text(std::string_view option, std::string_view text);

// A Branding read and checked for one output: the icon read once and its
// images parsed, the version record made. Applying it reads no file.
struct PreparedBranding {
  std::optional<std::vector<pe_edit::IconImage>> icon;    // without --icon: none
  std::optional<std::vector<std::uint8_t>> version_info;  // the VS_VERSIONINFO resource, when one is written
  std::optional<std::string> extract_folder;              // without --extract-folder: none
  // Without --arg, --working-folder or --no-name-rules: none (the
  // launcher's slot stays).
  std::optional<portable::launcher::ProgramStart> program_start;
  std::string notes;  // lines for the command's output: an icon scaled down
  // The manifest's assembly name, from --product-name (manifest_identity.h);
  // without it, or when nothing of it can name one, the launcher's stays.
  std::optional<std::string> manifest_name;
};

// Reads and checks `branding` for an output named `output_name` ("App.exe"):
// the versions (check_version_text), the extract folder
// (check_extract_folder_option), the program start
// (portable::launcher::check_program_start), the icon (a regular file of at most 16 MiB,
// read once, parse_icon_file) and the record (version_record,
// version_resource). Fails with a one-line message for the first malformed
// version, an extract folder Windows cannot hold, program arguments that
// do not fit the launcher's slot, an unreadable or
// malformed icon, or a record past its format's limit.
[[nodiscard]] Result<PreparedBranding> prepare_branding(const Branding& branding, std::string_view output_name);

// Applies `branding` to `resources`, an executable's: with an icon, every
// icon group and image is removed and the icon's images become RT_ICON 1..n
// with one group (RT_GROUP_ICON 1) naming them; with a version record every
// version record is replaced by it; with a manifest name every manifest's
// first assembly identity is named so. Everything else stays.
void apply_branding(const PreparedBranding& branding, std::vector<pe_edit::Resource>& resources);

// prepare_branding and apply_branding in one; fails as prepare_branding does.
[[nodiscard]] Status apply_branding(const Branding& branding, std::string_view output_name,
                                    std::vector<pe_edit::Resource>& resources);

}  // namespace twpack
