/*
 * Turns the branding options into finished data and puts that data into an executable's resource
 * list. prepare_branding does the work that can fail: it checks the version texts, the extract
 * folder and the program start, reads the icon file and builds the version record, and returns the
 * results as a PreparedBranding. The first apply_branding then edits the resource vector in memory
 * and has no failure to report. The second runs both in that order, so a failed check leaves the
 * resources as they were. The extract folder and the program start are passed on in
 * PreparedBranding; neither apply_branding uses them.
 */
#include "copy/branding.h"

#include "copy/extract_folder_slot.h"
#include "copy/manifest_identity.h"
#include "host/file_io.h"
#include "host/path_text.h"
#include "pe_edit/icon_scaling.h"
#include "text/decimal.h"
#include "text/utf.h"

namespace twpack {
namespace {

std::u16string utf16(std::string_view utf8) { return portable::text::utf8_to_utf16(utf8); }

}  // namespace

// own_version_record is not counted here, so prepare_branding asks for it separately.
bool Branding::has_version_record() const {
  return !product_name.empty() || !company.empty() || !description.empty() || !file_version.empty() ||
         !product_version.empty() || !copyright.empty();
}

bool Branding::has_program_start() const {
  // working_folder counts once it is set, even to kCaller, the value prepare_branding uses when it
  // is not.
  return !program_args.empty() || working_folder.has_value() || no_name_rules;
}

std::optional<std::array<std::uint16_t, 4>> parse_version(std::string_view text) {
  // The parts not given are 0, as .NET reads "1.2" as 1.2.0.0.
  std::array<std::uint16_t, 4> parts{};
  std::size_t count = 0;
  while (true) {
    // Tested before a part is read, so parts[count++] stays in bounds. A fifth part ends here, and
    // so does the empty rest of "1.2.3.4.".
    if (count == parts.size()) return std::nullopt;
    // With no dot left, find gives npos; the minimum turns that into the text's length, so the
    // last part runs to the end.
    const std::size_t end = std::min(text.find('.'), text.size());
    // An empty part has end 0, as in ".1" or "1..3". The length limit counts leading zeros:
    // "001.2" passes, "000001.2" does not, although both parts are 1.
    if (end == 0 || end > 5) return std::nullopt;
    const auto value = portable::text::parse_decimal(text.substr(0, end));
    // Five digits reach 99999, so the range is tested before the cast, which would turn 65536 into
    // 0.
    if (!value || *value > 0xFFFF) return std::nullopt;
    parts[count++] = static_cast<std::uint16_t>(*value);
    if (end == text.size()) break;
    // A dot stands at `end` here, so end + 1 is at most the text's size. After a trailing dot the
    // text is empty and the next round refuses it.
    text.remove_prefix(end + 1);
  }
  if (count < 2) return std::nullopt;
  return parts;
}

pe_edit::VersionRecord version_record(const Branding& branding, std::string_view output_name) {
  pe_edit::VersionRecord record;
  const std::string& given_file = branding.file_version.empty() ? branding.product_version : branding.file_version;
  const std::string& given_product =
      branding.product_version.empty() ? branding.file_version : branding.product_version;
  // `strings` below holds views of these two, so they must live until the loop has converted them.
  const std::string file_version = given_file.empty() ? "0.0.0.0" : given_file;
  const std::string product_version = given_product.empty() ? "0.0.0.0" : given_product;
  record.file_version = parse_version(file_version).value_or(std::array<std::uint16_t, 4>{});
  record.product_version = parse_version(product_version).value_or(std::array<std::uint16_t, 4>{});
  // Without a dot rfind gives npos and the stem is the whole name; "My.App.exe" gives "My.App".
  const std::string_view stem = output_name.substr(0, output_name.rfind('.'));
  const std::pair<const char16_t*, std::string_view> strings[] = {
      {u"CompanyName", branding.company},
      {u"FileDescription", branding.description.empty() ? stem : std::string_view(branding.description)},
      {u"FileVersion", file_version},
      {u"InternalName", stem},
      {u"LegalCopyright", branding.copyright},
      {u"OriginalFilename", output_name},
      {u"ProductName", branding.product_name.empty() ? stem : std::string_view(branding.product_name)},
      {u"ProductVersion", product_version}};
  for (const auto& [key, value] : strings) {
    if (!value.empty()) record.strings.emplace_back(key, utf16(value));
  }
  return record;
}

namespace {

// The most an icon file may take: 16 MiB. The usual nine sizes up to 256 x
// 256 pixels as 32-bit bitmaps take under 1.5 MiB, as PNG far less; the
// icon goes into every launcher, and the file is held whole while it is
// read.
constexpr std::uint64_t kLargestIcon = std::uint64_t{16} << 20;

// The icon's images; fails with a one-line message.
// The icon's images; `notes` gets a line when a PNG was scaled down to be one.
Result<std::vector<pe_edit::IconImage>> read_icon(const std::filesystem::path& icon, std::string& notes) {
  // The phrase ends the message for a file that is too large, so its number must change together
  // with kLargestIcon.
  const auto bytes = read_file(icon, kLargestIcon, "the 16777216 bytes (16 MiB) an icon file may take");
  if (!bytes) return bytes.failure();
  auto images = pe_edit::parse_icon_file(*bytes, path_text(icon));
  if (!images) return images;
  // The longer side decides: 300 x 200 gets the note, 256 x 256 does not.
  if (const auto size = pe_edit::png_size(*bytes);
      size && std::max((*size)[0], (*size)[1]) > pe_edit::kLargestIconSize) {
    notes += "twpack: note: " + path_text(icon) + " is " + std::to_string((*size)[0]) + " x " +
             std::to_string((*size)[1]) +
             " pixels, larger than an icon's 256 x 256: scaled down to 256 (give an .ico to choose its pixels)\n";
  }
  return images;
}

}  // namespace

Status check_version_text(std::string_view option, std::string_view text) {
  if (parse_version(text)) return {};
  return Failure::message(
      std::string(option) +
      " must be two to four numbers (a.b, a.b.c or a.b.c.d), each up to 65535: " + std::string(text));
}

Result<PreparedBranding> prepare_branding(const Branding& branding, std::string_view output_name) {
  for (const auto& [option, value] : {std::pair{"--file-version", &branding.file_version},
                                      std::pair{"--product-version", &branding.product_version}}) {
    // check_version_text refuses an empty text, so an option that was not given has to be skipped
    // first.
    if (value->empty()) continue;
    if (Status checked = check_version_text(option, *value); !checked) return checked.failure();
  }
  PreparedBranding prepared;
  if (!branding.extract_folder.empty()) {
    if (Status checked = check_extract_folder_option(branding.extract_folder); !checked) return checked.failure();
    prepared.extract_folder = branding.extract_folder;
  }
  if (branding.has_program_start()) {
    portable::launcher::ProgramStart start;
    start.arguments = branding.program_args;
    start.working_folder = branding.working_folder.value_or(portable::launcher::WorkingFolder::kCaller);
    start.name_rules = !branding.no_name_rules;
    if (Status checked = portable::launcher::check_program_start(start); !checked) {
      return Failure::message("--arg: " + checked.failure().text());
    }
    prepared.program_start = std::move(start);
  }
  if (!branding.icon.empty()) {
    auto images = read_icon(branding.icon, prepared.notes);
    if (!images) return images.failure();
    prepared.icon = std::move(images).value();
  }
  // An empty result leaves the launcher's manifest name in place; "Vendor App" becomes
  // "Vendor.App".
  if (std::string name = manifest_name(branding.product_name); !name.empty()) prepared.manifest_name = std::move(name);
  if (branding.has_version_record() || branding.own_version_record) {
    auto record = pe_edit::version_resource(version_record(branding, output_name));
    if (!record) return record.failure();
    prepared.version_info = std::move(record).value();
  }
  return prepared;
}

void apply_branding(const PreparedBranding& branding, std::vector<pe_edit::Resource>& resources) {
  const auto of_type = [](std::uint16_t type) {
    return [type](const pe_edit::ResourceKey& key) { return key.type == pe_edit::ResourceName{type, {}}; };
  };
  if (branding.icon) {
    const std::vector<pe_edit::IconImage>& images = *branding.icon;
    // Groups name their images by id, and the new ids start at 1 again, so old groups and images
    // both go before the new ones are added.
    pe_edit::remove_resources(resources, of_type(pe_edit::kGroupIconType));
    pe_edit::remove_resources(resources, of_type(pe_edit::kIconType));
    constexpr std::uint16_t kFirstImage = 1;
    // Image i gets id i + 1, so four images are 1 to 4. icon_group gets the same first id, which
    // keeps the group's entries pointing at these images.
    for (std::size_t i = 0; i < images.size(); ++i) {
      resources.push_back(
          {{{pe_edit::kIconType, {}}, {static_cast<std::uint16_t>(kFirstImage + i), {}}, pe_edit::kNeutralLanguage},
           images[i].bytes});
    }
    resources.push_back(
        {{{pe_edit::kGroupIconType, {}}, {1, {}}, pe_edit::kNeutralLanguage}, icon_group(images, kFirstImage)});
  }
  if (branding.manifest_name) {
    for (pe_edit::Resource& resource : resources) {
      if (resource.key.type != pe_edit::ResourceName{pe_edit::kManifestType, {}}) continue;
      // A manifest for which with_manifest_name gives no result keeps its bytes.
      if (auto named = with_manifest_name(resource.bytes, *branding.manifest_name)) resource.bytes = std::move(*named);
    }
  }
  if (branding.version_info) {
    pe_edit::remove_resources(resources, of_type(pe_edit::kVersionType));
    resources.push_back({{{pe_edit::kVersionType, {}}, {1, {}}, pe_edit::kUsEnglish}, *branding.version_info});
  }
}

Status apply_branding(const Branding& branding, std::string_view output_name,
                      std::vector<pe_edit::Resource>& resources) {
  const auto prepared = prepare_branding(branding, output_name);
  if (!prepared) return prepared.failure();
  apply_branding(*prepared, resources);
  return {};
}

}  // namespace twpack
