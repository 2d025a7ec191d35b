/*
 * Turns branding settings into Windows icon and version resources and puts them into a program's
 * resource list. prepare_branding does the work that can fail: it checks version texts, reads and
 * splits the icon file, and serialises the version record. apply_branding then replaces the old
 * entries with the prepared ones, so a failed preparation leaves the list as it was.
 * version_record chooses the texts and their defaults, and version_resource writes them as nested
 * Node objects, whose destructors fill in the lengths.
 */
#include "branding.h"

#include "file_io.h"
#include "little_endian.h"
#include "path_text.h"
#include "text/utf.h"

namespace twpack {
namespace {

// Reads of bytes whose length the caller has checked.
std::uint16_t u16_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u16_at(bytes, at); }
std::uint32_t u32_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u32_at(bytes, at); }

std::u16string utf16(std::string_view utf8) { return portable::text::utf8_to_utf16(utf8); }

// A version-record node: u16 length (without trailing padding), u16 value
// length, u16 type (1 text, 0 binary), the key (UTF-16, terminated), padding
// to 4 bytes, the value, then the children, each starting on 4 bytes.
// A node whose length passes 16 bits sets `overflow`.
class Node {
 public:
  // Writes the header with a length of 0 that the destructor replaces. value_length is given in
  // bytes for binary values and in UTF-16 units for text. Padding is measured from the start of
  // `out`, which works because the root node begins at offset 0.
  Node(std::vector<std::uint8_t>& out, bool& overflow, std::u16string_view key, std::size_t value_length, bool text)
      : out_(out), overflow_(overflow), start_(out.size()) {
    if (value_length > 0xFFFF) overflow_ = true;
    put_u16(out_, 0);
    put_u16(out_, static_cast<std::uint16_t>(value_length));
    put_u16(out_, text ? 1 : 0);
    for (const char16_t unit : key) put_u16(out_, static_cast<std::uint16_t>(unit));
    put_u16(out_, 0);
    pad_to_4(out_);
  }
  // Runs when the value and children have been appended, so a node's scope decides what its length
  // covers. Key "ProductName" with value "Tool": 6 + 24 = 30 bytes, padded to 32, plus 5 units of
  // 2 bytes gives 42. The next sibling pads to 44 first, and those 2 bytes count in the parent,
  // not here.
  ~Node() {
    const std::size_t length = out_.size() - start_;
    if (length > 0xFFFF) overflow_ = true;
    set_u16(out_, start_, static_cast<std::uint16_t>(length));
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

 private:
  std::vector<std::uint8_t>& out_;
  bool& overflow_;
  // An offset, not a pointer, because `out_` may reallocate as it grows.
  std::size_t start_;
};

std::uint32_t high(const std::array<std::uint16_t, 4>& version) {
  return (std::uint32_t{version[0]} << 16) | version[1];
}
std::uint32_t low(const std::array<std::uint16_t, 4>& version) {
  return (std::uint32_t{version[2]} << 16) | version[3];
}

}  // namespace

// The icon does not count here, and prepare_branding tests own_version_record separately.
bool Branding::has_version_record() const {
  return !product_name.empty() || !company.empty() || !description.empty() || !file_version.empty() ||
         !product_version.empty() || !copyright.empty();
}

std::optional<std::array<std::uint16_t, 4>> parse_version(std::string_view text) {
  std::array<std::uint16_t, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The first three parts end at a dot; the last takes the rest of the text. In "1.2.3.4.5" the
    // last part is therefore "4.5", which the digit test rejects, and "1.2.3" fails because no
    // third dot is found.
    const std::size_t end = i + 1 < parts.size() ? text.find('.') : text.size();
    // One to five characters per part: an empty part is refused, and five digits (99999 at most)
    // cannot overflow the 32-bit value before the range test. Leading zeros are accepted.
    if (end == std::string_view::npos || end == 0 || end > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text.substr(0, end)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return std::nullopt;
    parts[i] = static_cast<std::uint16_t>(value);
    text.remove_prefix(i + 1 < parts.size() ? end + 1 : end);
  }
  return parts;
}

Result<std::vector<IconImage>> parse_icon_file(std::span<const std::uint8_t> bytes, std::string_view source) {
  const auto bad = [source](const std::string& why) {
    return Failure::message(std::string(source) + " is not an icon file: " + why);
  };
  if (bytes.size() < 6 || u16_in(bytes, 0) != 0 || u16_in(bytes, 2) != 1) return bad("no icon directory");
  const std::uint16_t count = u16_in(bytes, 4);
  if (count == 0) return bad("it holds no image");
  // The directory is 6 bytes plus 16 per image. Once this holds, the entry reads in the loop stay
  // inside the file.
  if (bytes.size() < 6 + std::size_t{count} * 16) return bad("its directory is cut short");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + i * 16;
    const std::uint32_t size = u32_in(bytes, entry + 8), offset = u32_in(bytes, entry + 12);
    // Eight bytes are the least the tests below need: std::equal compares the 8-byte PNG signature
    // without knowing where the image ends, and u32_in reads 4 bytes unchecked.
    if (size < 8) {
      return bad("image " + std::to_string(i + 1) + (size == 0 ? " is empty" : " is too small to be an image"));
    }
    // Subtracting avoids adding two 32-bit values from the file: 0xFFFFFFF0 + 0x20 would wrap to
    // 0x10 and seem to fit. The first test keeps the subtraction from going below zero.
    if (offset > bytes.size() || bytes.size() - offset < size) {
      return bad("image " + std::to_string(i + 1) + " lies outside the file");
    }
    const auto image = bytes.subspan(offset, size);
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = std::equal(std::begin(kPng), std::end(kPng), image.begin());
    const bool dib = u32_in(image, 0) == 40;  // a BITMAPINFOHEADER's own size
    if (!png && !dib) return bad("image " + std::to_string(i + 1) + " is neither PNG nor a bitmap");
    IconImage icon;
    // Width, height and colour count come from the entry; the reserved fourth byte is written as 0
    // whatever the file holds.
    icon.size_and_colours = {bytes[entry], bytes[entry + 1], bytes[entry + 2], 0};
    icon.planes = u16_in(bytes, entry + 4);
    icon.bits_per_pixel = u16_in(bytes, entry + 6);
    // Copied, so the images do not depend on the file's buffer after the return.
    icon.bytes.assign(image.begin(), image.end());
    images.push_back(std::move(icon));
  }
  return images;
}

// Builds the directory an icon group resource holds. It resembles the file's directory, but an
// entry ends with a 2-byte resource id in place of the 4-byte offset, making 14 bytes. Two images
// with first_id 1 give 6 + 2 * 14 = 34 bytes and the ids 1 and 2, which must be the ids the images
// are stored under.
std::vector<std::uint8_t> icon_group(std::span<const IconImage> images, std::uint16_t first_id) {
  std::vector<std::uint8_t> out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.insert(out.end(), images[i].size_and_colours.begin(), images[i].size_and_colours.end());
    put_u16(out, images[i].planes);
    put_u16(out, images[i].bits_per_pixel);
    put_u32(out, static_cast<std::uint32_t>(images[i].bytes.size()));
    put_u16(out, static_cast<std::uint16_t>(first_id + i));
  }
  return out;
}

// The outer block is essential: the nodes write their lengths, and may set `overflow`, on leaving
// it. Before that `out` still holds zero lengths.
Result<std::vector<std::uint8_t>> version_resource(const VersionRecord& record) {
  std::vector<std::uint8_t> out;
  bool overflow = false;
  {
    // 52 is the size of the thirteen 32-bit fields that follow, 13 * 4; adding or removing one
    // means changing it.
    Node root(out, overflow, u"VS_VERSION_INFO", 52, false);
    // VS_FIXEDFILEINFO
    put_u32(out, 0xFEEF04BD);  // signature
    put_u32(out, 0x00010000);  // structure version 1.0
    put_u32(out, high(record.file_version));
    put_u32(out, low(record.file_version));
    put_u32(out, high(record.product_version));
    put_u32(out, low(record.product_version));
    put_u32(out, 0x3F);     // VS_FFI_FILEFLAGSMASK
    put_u32(out, 0);        // flags
    put_u32(out, 0x40004);  // VOS_NT_WINDOWS32
    put_u32(out, 1);        // VFT_APP
    put_u32(out, 0);        // subtype
    put_u32(out, 0);        // date, high
    put_u32(out, 0);        // date, low
    {
      pad_to_4(out);
      // The inner block ends this node and its table before VarFileInfo starts; otherwise
      // VarFileInfo would count as their child.
      Node string_file_info(out, overflow, u"StringFileInfo", 0, true);
      // The key spells the language and code page in hexadecimal, 0x0409 and 0x04B0 = 1200, and
      // must agree with the Translation value below.
      Node table(out, overflow, u"040904B0", 0, true);
      for (const auto& [key, value] : record.strings) {
        // Padding goes in before the string's node is opened, so it stays out of the preceding
        // string's length.
        pad_to_4(out);
        // The value's length counts UTF-16 units with the terminator.
        Node string(out, overflow, key, value.size() + 1, true);
        for (const char16_t unit : value) put_u16(out, static_cast<std::uint16_t>(unit));
        put_u16(out, 0);
      }
    }
    pad_to_4(out);
    Node var_file_info(out, overflow, u"VarFileInfo", 0, true);
    // The value is 4 bytes, the two 16-bit numbers below.
    Node translation(out, overflow, u"Translation", 4, false);
    put_u16(out, 0x0409);  // US English
    put_u16(out, 1200);    // UTF-16
  }
  // An overflowing length has been cut to 16 bits in the record, so the bytes are unusable.
  // out.size() still gives the full size for the message.
  if (overflow) {
    return Failure::message("the version record would take " + std::to_string(out.size()) +
                            " bytes, more than the 65535 its format allows: shorten the branding texts");
  }
  return out;
}

VersionRecord version_record(const Branding& branding, std::string_view output_name) {
  VersionRecord record;
  const std::string& given_file = branding.file_version.empty() ? branding.product_version : branding.file_version;
  const std::string& given_product =
      branding.product_version.empty() ? branding.file_version : branding.product_version;
  const std::string file_version = given_file.empty() ? "0.0.0.0" : given_file;
  const std::string product_version = given_product.empty() ? "0.0.0.0" : given_product;
  // A text that does not parse becomes four zeros here without an error; prepare_branding has
  // refused such texts before calling.
  record.file_version = parse_version(file_version).value_or(std::array<std::uint16_t, 4>{});
  record.product_version = parse_version(product_version).value_or(std::array<std::uint16_t, 4>{});
  // Cuts at the last dot: "tool.v2.exe" gives "tool.v2". Without a dot rfind returns npos, and
  // substr keeps the whole name.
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
    // An empty text, such as a company that was not given, leaves its key out of the record
    // instead of writing a blank value.
    if (!value.empty()) record.strings.emplace_back(key, utf16(value));
  }
  return record;
}

namespace {

// The icon's images; fails with a one-line message.
Result<std::vector<IconImage>> read_icon(const std::filesystem::path& icon) {
  const auto bytes = read_file(icon);
  if (!bytes) return bytes.failure();
  // The path is used to name the file in error messages. The parser builds those before it
  // returns, so the temporary text lives long enough.
  return parse_icon_file(*bytes, path_text(icon));
}

}  // namespace

Status check_version_text(std::string_view option, std::string_view text) {
  if (parse_version(text)) return {};
  return Failure::message(std::string(option) + " must be four numbers a.b.c.d, each up to 65535: " + std::string(text));
}

Result<PreparedBranding> prepare_branding(const Branding& branding, std::string_view output_name) {
  for (const auto& [option, value] : {std::pair{"--file-version", &branding.file_version},
                                      std::pair{"--product-version", &branding.product_version}}) {
    // Empty means not given, which version_record handles with its defaults, so it is not an
    // error.
    if (value->empty()) continue;
    if (Status checked = check_version_text(option, *value); !checked) return checked.failure();
  }
  PreparedBranding prepared;
  if (!branding.icon.empty()) {
    auto images = read_icon(branding.icon);
    if (!images) return images.failure();
    prepared.icon = std::move(images).value();
  }
  // own_version_record asks for a record even without texts; it then consists of defaults made
  // from the output name and 0.0.0.0. If neither condition holds, version_info stays empty and an
  // existing version resource is kept.
  if (branding.has_version_record() || branding.own_version_record) {
    auto record = version_resource(version_record(branding, output_name));
    if (!record) return record.failure();
    prepared.version_info = std::move(record).value();
  }
  return prepared;
}

void apply_branding(const PreparedBranding& branding, std::vector<Resource>& resources) {
  const auto of_type = [](std::uint16_t type) {
    // Compares the type alone, so entries match whatever their name or language.
    return [type](const ResourceKey& key) { return key.type == ResourceName{type, {}}; };
  };
  if (branding.icon) {
    const std::vector<IconImage>& images = *branding.icon;
    // Groups and images go together: a group left behind would refer to images that were removed,
    // and old image ids could collide with the new ones counted from 1.
    remove_resources(resources, of_type(kGroupIconType));
    remove_resources(resources, of_type(kIconType));
    constexpr std::uint16_t kFirstImage = 1;
    for (std::size_t i = 0; i < images.size(); ++i) {
      resources.push_back({{{kIconType, {}}, {static_cast<std::uint16_t>(kFirstImage + i), {}}, kNeutralLanguage},
                           images[i].bytes});
    }
    // Uses the same first id as the loop above, so the group's entries point at the images just
    // added. The group's own id 1 does not clash with image 1, because their types differ.
    resources.push_back(
        {{{kGroupIconType, {}}, {1, {}}, kNeutralLanguage}, icon_group(images, kFirstImage)});
  }
  if (branding.version_info) {
    remove_resources(resources, of_type(kVersionType));
    resources.push_back({{{kVersionType, {}}, {1, {}}, kUsEnglish}, *branding.version_info});
  }
}

// Prepares, then applies; a failure returns before `resources` is touched.
Status apply_branding(const Branding& branding, std::string_view output_name, std::vector<Resource>& resources) {
  const auto prepared = prepare_branding(branding, output_name);
  if (!prepared) return prepared.failure();
  apply_branding(*prepared, resources);
  return {};
}

}  // namespace twpack
