/*
 * Loads the packages a file carries, then lists, verifies or extracts them. load_carried finds the
 * package bytes, either the whole file or the parts inside a program, and read_carried parses them
 * into an ordered list that the other functions work on. The loaded bytes must outlive the views
 * load_carried makes into them. Listing, verifying and extracting share one decoding helper, and
 * verifying and extracting gather problems entry by entry, so one bad entry does not hide the
 * rest.
 */
#include "inspect.h"

#include <cstdio>

#include "extraction/extraction_dir.h"
#include "file_io.h"
#include "package/payload_decoder.h"
#include "package/resource_name.h"
#include "path_text.h"
#include "pe_image.h"
#include "platform/md5.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using portable::package::Package;
using portable::package::PackageEntry;

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The entry's raw size and content digest, decoded a piece at a time (a
// file of several GiB costs no more memory than a small one); std::nullopt
// when its payload does not decode.
struct DecodedEntry {
  std::uint64_t size = 0;
  std::string digest;  // empty when the provider failed
};
// Decodes the whole payload even when just the size is wanted; `with_digest` saves the hashing,
// not the decoding.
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
    if (digest) decoded.digest = portable::platform::to_lower_hex(*digest);
  }
  return decoded;
}

}  // namespace

Result<CarriedPackages> load_carried(const fs::path& path) {
  CarriedPackages carried;
  auto bytes_read = read_file(path);
  if (!bytes_read) return bytes_read.failure();
  carried.file = path_text(path);
  carried.bytes = std::move(bytes_read).value();
  // Taken after the bytes have moved into `carried`, because `compiled` is a view into this
  // buffer.
  const std::span<const std::uint8_t> bytes = carried.bytes;
  // Anything that is not a program is taken whole as a package; whether it is one shows when
  // read_carried parses it.
  if (!is_pe_image(bytes)) {
    carried.compiled = bytes;
    return carried;
  }
  carried.is_launcher = true;
  // The section holds the package's exact length, then the package.
  const auto section = find_section(bytes, ".twpkg");
  if (!section || section->size() < 8) {
    return Failure::message(path_text(path) + " is a program without a compiled-in package");
  }
  std::uint64_t length = 0;
  // The length is little-endian, so the loop starts at the highest byte: 2C 01 followed by six
  // zeros gives 1, then 1 * 256 + 0x2C = 300.
  for (int i = 7; i >= 0; --i) length = (length << 8) | (*section)[static_cast<std::size_t>(i)];
  // Subtracting from the size, known to be at least 8, cannot wrap, whereas adding 8 to a huge
  // length could.
  if (length > section->size() - 8) {
    return Failure::message(path_text(path) + " has a damaged compiled-in package section");
  }
  // Bytes after the stated length are left out of the package.
  carried.compiled = section->subspan(8, static_cast<std::size_t>(length));
  if (const auto resource = find_rcdata_resource(bytes, portable::package::kResourceName)) carried.resource = *resource;
  return carried;
}

// The order matters to extract_packages: the compiled-in package or package file comes first, the
// resource, if there is one, second. The first package that cannot be read fails the whole call.
Result<std::vector<NamedPackage>> read_carried(const CarriedPackages& carried) {
  std::vector<NamedPackage> packages;
  const auto add = [&](std::span<const std::uint8_t> bytes, const char* source) -> Status {
    auto package = portable::package::read_package(bytes.data(), bytes.size());
    if (!package) {
      // A launcher can carry two packages, so its message also says which one is at fault.
      const std::string where = carried.is_launcher ? carried.file + ": " + source + " package" : carried.file;
      return Failure::message(where + ": " + portable::package::package_problem(bytes.data(), bytes.size()));
    }
    packages.push_back({source, std::move(*package)});
    return {};
  };
  if (Status added = add(carried.compiled, carried.is_launcher ? "compiled-in" : "package"); !added) {
    return added.failure();
  }
  if (!carried.resource.empty()) {
    if (Status added = add(carried.resource, "TWPKG resource"); !added) return added.failure();
  }
  return packages;
}

std::string list_packages(const std::vector<NamedPackage>& packages, bool json) {
  std::string out = json ? "{\"packages\": [" : "";
  for (std::size_t p = 0; p < packages.size(); ++p) {
    const NamedPackage& named = packages[p];
    if (json) {
      out += std::string(p ? ", " : "") + "{\"source\": " + json_string(named.source) +
             ", \"executable\": " + json_string(named.package.executable) + ", \"entries\": [";
    } else {
      out += "package: " + named.source + "\nexecutable: " + named.package.executable + "\n";
    }
    for (std::size_t e = 0; e < named.package.entries.size(); ++e) {
      const PackageEntry& entry = named.package.entries[e];
      // The raw size comes from decoding the payload. An entry that does not decode is still
      // listed, with null in JSON or "?" in text.
      const auto content = decode(entry, false);
      const std::string raw = content ? std::to_string(content->size) : (json ? "null" : "?");
      // The recorded digest is made valid UTF-8 first, since json_string passes its bytes through.
      const std::string digest = portable::text::to_valid_utf8(entry.digest);
      if (json) {
        out += std::string(e ? ", " : "") + "{\"name\": " + json_string(entry.name) + ", \"raw_size\": " + raw +
               ", \"compressed_size\": " + std::to_string(entry.payload.size()) + ", \"digest\": " +
               json_string(digest) + "}";
      } else {
        out += entry.name + "\t" + raw + "\t" + std::to_string(entry.payload.size()) + "\t" + digest + "\n";
      }
    }
    if (json) out += "]}";
  }
  if (json) out += "]}\n";
  return out;
}

// Returns one line for each problem, and an empty string when there is none.
std::string verify_packages(const std::vector<NamedPackage>& packages) {
  std::string problems;
  for (const NamedPackage& named : packages) {
    for (const PackageEntry& entry : named.package.entries) {
      const auto content = decode(entry, true);
      if (!content) {
        problems += named.source + ": " + entry.name + ": payload does not decode\n";
        continue;
      }
      const std::string& digest = content->digest;
      // The recorded digest must match the computed lower-case hex exactly, letter case included.
      if (digest != entry.digest) {
        problems += named.source + ": " + entry.name + ": content digest " + digest + " differs from " +
                    portable::text::to_valid_utf8(entry.digest) + "\n";
      }
    }
  }
  return problems;
}

Status extract_packages(const CarriedPackages& carried, const fs::path& directory) {
  auto read = read_carried(carried);
  // The line break matches the problem lines gathered below, so each failure text ends in one.
  if (!read) return Failure::message(read.failure().text() + "\n");
  std::vector<NamedPackage>& packages = *read;
  // A second package exists only when the file carried a resource; otherwise an empty one is
  // merged.
  Package resource = packages.size() > 1 ? std::move(packages[1].package) : Package{};
  const auto merged = portable::package::merge_packages(std::move(packages[0].package), std::move(resource));

  std::string problems;
  for (const PackageEntry& entry : merged.package.entries) {
    const auto components = portable::extraction::dropped_file_components(entry.name);
    if (!components) {
      problems += entry.name + ": name cannot be written below " + path_text(directory) + "\n";
      continue;
    }
    fs::path target = directory;
    for (const std::string& component : *components) {
      // Converted from UTF-8 explicitly, because a plain string would be read in the system's code
      // page on Windows.
      target /= text_path(component);
    }
    // Decoded once to know it is sound, so that a broken payload leaves
    // whatever stands at the target as it was, then again into the file.
    if (!decode(entry, false)) {
      problems += entry.name + ": payload does not decode\n";
      continue;
    }
    std::error_code error;
    // The error is not looked at here; the outcome of the write below is what gets reported.
    fs::create_directories(target.parent_path(), error);
    Status written = write_file_streamed(target, [&](const OutputSink& out) -> Status {
      Status put;
      // A new decoder for the second pass. Once the sink fails, `put` keeps that first failure and
      // the remaining pieces are decoded but not written.
      portable::package::PayloadDecoder decoder;
      (void)decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
        if (put) put = out(bytes);
      });
      return put;
    });
    if (!written) problems += entry.name + ": " + written.failure().text() + "\n";
  }
  if (problems.empty()) return {};
  return Failure::message(std::move(problems));
}

}  // namespace twpack
