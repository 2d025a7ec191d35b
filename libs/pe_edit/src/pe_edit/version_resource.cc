#include "pe_edit/version_resource.h"

#include <string_view>

#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;
namespace {

// A version-record node: u16 length (without trailing padding), u16 value
// length, u16 type (1 text, 0 binary), the key (UTF-16, terminated), padding
// to 4 bytes, the value, then the children, each starting on 4 bytes.
// A node whose length passes 16 bits sets `overflow`.
class Node {
 public:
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
  std::size_t start_;
};

std::uint32_t high(const std::array<std::uint16_t, 4>& version) {
  return (std::uint32_t{version[0]} << 16) | version[1];
}
std::uint32_t low(const std::array<std::uint16_t, 4>& version) {
  return (std::uint32_t{version[2]} << 16) | version[3];
}

}  // namespace

Result<std::vector<std::uint8_t>> version_resource(const VersionRecord& record) {
  std::vector<std::uint8_t> out;
  bool overflow = false;
  {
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
      Node string_file_info(out, overflow, u"StringFileInfo", 0, true);
      Node table(out, overflow, u"040904B0", 0, true);
      for (const auto& [key, value] : record.strings) {
        pad_to_4(out);
        // The value's length counts UTF-16 units with the terminator.
        Node string(out, overflow, key, value.size() + 1, true);
        for (const char16_t unit : value) put_u16(out, static_cast<std::uint16_t>(unit));
        put_u16(out, 0);
      }
    }
    pad_to_4(out);
    Node var_file_info(out, overflow, u"VarFileInfo", 0, true);
    Node translation(out, overflow, u"Translation", 4, false);
    put_u16(out, 0x0409);  // US English
    put_u16(out, 1200);    // UTF-16
  }
  if (overflow) {
    return Failure::message("the version record would take " + std::to_string(out.size()) +
                            " bytes, more than the 65535 its format allows: shorten the branding texts");
  }
  return out;
}

}  // namespace pe_edit
