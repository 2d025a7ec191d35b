#include "inspect/listing.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "pack/size_text.h"
#include "package/payload_decoder.h"
#include "platform/digest.h"
#include "text/hex.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace twpack {
namespace {

using portable::package::PackageEntry;
using portable::text::shown_text;

// `text` (UTF-8) as a JSON string: the code points a line never shows raw
// (text::is_hidden_control) as \uNNNN escapes, which give back the same text.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    const char32_t code_point = portable::text::decode_utf8(text, position);
    if (code_point == '"' || code_point == '\\') {
      out += '\\';
      out += static_cast<char>(code_point);
    } else if (portable::text::is_hidden_control(code_point)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code_point));
      out += escaped;
    } else {
      out += text.substr(start, position - start);
    }
  }
  return out + "\"";
}

// A name or program path from a package, for a line.
// The entry's raw size and content digest, decoded a piece at a time (a
// file of several GiB costs no more memory than a small one); std::nullopt
// when its payload does not decode.
struct DecodedEntry {
  std::uint64_t size = 0;
  std::string digest;  // empty when the provider failed
};
std::optional<DecodedEntry> decode(const PackageEntry& entry, bool with_digest) {
  portable::package::PayloadDecoder decoder;
  portable::platform::Md5Hasher hasher;
  const auto size = decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
    if (with_digest) hasher.update(bytes);
  });
  if (!size) return std::nullopt;
  DecodedEntry decoded{*size, {}};
  if (with_digest) {
    const auto digest = hasher.finish();
    if (digest) decoded.digest = portable::text::bytes_to_hex(*digest);
  }
  return decoded;
}

// What a listed file is, for its header line.
std::string kind_of(const CarriedPackages& carried) { return carried.is_launcher ? "launcher" : "package file"; }

// The sums of a listing: its files, their raw sizes (unknown when a payload
// does not decode) and their compressed sizes.
struct ListTotals {
  std::uint64_t files = 0, raw = 0, compressed = 0;
  std::uint64_t undecoded = 0;  // payloads that do not decode

  void add(std::optional<std::uint64_t> raw_size, std::uint64_t compressed_size) {
    ++files;
    compressed += compressed_size;
    if (raw_size) {
      raw += *raw_size;
    } else {
      ++undecoded;
    }
  }

  // "total: 4 files, 13.8 MB packed to 4.3 MB (the payloads alone: 31%)\n"; "?" for the raw size,
  // and how many payloads do not decode, when one does not.
  [[nodiscard]] std::string line() const {
    std::string text = "total: " + std::to_string(files) + (files == 1 ? " file, " : " files, ");
    if (undecoded) {
      return text + "? packed to " + size_text(compressed) + " (" + std::to_string(undecoded) +
             (undecoded == 1 ? " payload does" : " payloads do") + " not decode)\n";
    }
    text += size_text(raw) + " packed to " + size_text(compressed);
    if (raw > 0) text += " (the payloads alone: " + percent_text(compressed, raw) + ")";
    return text + "\n";
  }
};

}  // namespace

std::string list_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages, bool json) {
  std::string out = json ? "{" : carried.file + ": " + kind_of(carried) + "\n";
  if (carried.subsystem) {
    const std::string name(pe_edit::subsystem_name(*carried.subsystem));
    out += json ? "\"subsystem\": \"" + name + "\", " : "subsystem: " + name + "\n";
  }
  if (carried.build_stamp) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(*carried.build_stamp));
    out += json ? "\"build_stamp\": " + std::to_string(*carried.build_stamp) + ", "
                : "build stamp: " + std::to_string(*carried.build_stamp) + " (" + hex + ")\n";
  }
  if (carried.extract_folder) {
    out += json ? "\"extract_folder\": " + json_string(*carried.extract_folder) + ", "
                : "extract folder: " + shown_text(*carried.extract_folder) + "\n";
  }
  if (const auto& start = carried.program_start) {
    const bool program_folder = start->working_folder == portable::launcher::WorkingFolder::kProgram;
    std::string arguments;
    for (const std::string& argument : start->arguments) {
      if (json) {
        arguments += (arguments.empty() ? "" : ", ") + json_string(argument);
      } else {
        arguments += (arguments.empty() ? "" : " ") + std::string("\"") + shown_text(argument) + "\"";
      }
    }
    if (json) {
      out += "\"program_arguments\": [" + arguments + "], \"working_folder\": \"" +
             (program_folder ? "program" : "caller") + "\", \"name_rules\": " + (start->name_rules ? "true" : "false") +
             ", ";
    } else {
      if (!start->arguments.empty()) out += "program arguments: " + arguments + "\n";
      if (program_folder) out += "working folder: the program's\n";
      if (!start->name_rules) out += "name rules: off\n";
    }
  }
  ListTotals totals;
  if (json) out += "\"packages\": [";
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const NamedPackage& named = packages[p];
    // The bare launcher's way: nothing built in, everything in the resource.
    const bool empty_compiled_in = carried.is_launcher && p == 0 && named.package.entries.empty() &&
                                   portable::text::trim_white_space(named.package.executable).empty();
    if (json) {
      out += std::string(p ? ", " : "") + "{\"source\": " + json_string(named.source) +
             ", \"executable\": " + json_string(named.package.executable) + ", \"entries\": [";
    } else if (!empty_compiled_in) {
      out += "package: " + named.source + "\nexecutable: " + shown_text(named.package.executable) + "\n";
    }
    for (std::size_t e = 0; e < named.package.entries.size(); ++e) {
      const PackageEntry& entry = named.package.entries[e];
      const auto content = decode(entry, false);
      totals.add(content ? std::optional(content->size) : std::nullopt, entry.payload.size());
      const std::string raw = content ? std::to_string(content->size) : (json ? "null" : "?");
      const std::string digest = portable::text::to_valid_utf8(entry.digest);
      if (json) {
        out += std::string(e ? ", " : "") + "{\"name\": " + json_string(entry.name) + ", \"raw_size\": " + raw +
               ", \"compressed_size\": " + std::to_string(entry.payload.size()) +
               ", \"digest\": " + json_string(digest) + "}";
      } else {
        out += shown_text(entry.name) + "\t" + raw + "\t" + std::to_string(entry.payload.size()) + "\t" + digest + "\n";
      }
    }
    if (json) out += "]}";
  }
  if (!json) return out + totals.line();
  return out + "], \"file\": " + json_string(portable::text::to_valid_utf8(carried.file)) + ", \"kind\": \"" +
         kind_of(carried) + "\", \"totals\": {\"files\": " + std::to_string(totals.files) +
         ", \"raw_size\": " + (totals.undecoded ? "null" : std::to_string(totals.raw)) +
         ", \"compressed_size\": " + std::to_string(totals.compressed) + "}}\n";
}

}  // namespace twpack
