#include "package/package_check.h"

#include "package/load_package.h"
#include "package/payload_decoder.h"
#include "platform/digest.h"
#include "text/hex.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::package {

Status check_entry(const PackageEntry& entry) {
  if (entry.digest.size() != kDigestLength ||
      entry.digest.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return Failure::message("digest is not 32 lower-case hexadecimal digits");
  }
  // A piece at a time: a file of several GiB costs no more memory than a
  // small one.
  platform::Md5Hasher hasher;
  PayloadDecoder decoder;
  if (!decoder.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) { hasher.update(bytes); })) {
    return Failure::message("payload does not decode");
  }
  const auto digest = hasher.finish();
  const std::string actual = digest ? text::bytes_to_hex(*digest) : std::string("(MD5 failed)");
  if (actual != entry.digest) {
    return Failure::message("content digest " + actual + " differs from " + text::to_valid_utf8(entry.digest));
  }
  return {};
}

Status check_program_path(const Package& merged) {
  const std::string_view path = text::trim_white_space(merged.executable);
  if (path.empty()) return Failure::message("its program path is empty: it names no program to start");
  // Compared by key, "./APP.exe" finds ".\app.exe".
  const std::string key = entry_key(path);
  for (const PackageEntry& entry : merged.entries) {
    if (entry_key(entry.name) == key) return {};
  }
  return Failure::message("program path " + text::shown_text(merged.executable) + " names no file of the package");
}

Status check_launcher_runs(std::span<const std::uint8_t> resource, std::span<const std::uint8_t> compiled) {
  const auto merged = load_package_from(resource, compiled);
  if (!merged) {
    std::string text = "the launcher would refuse it (\"" + merged.failure().text() + "\")";
    // Why the resource is no package; one that is (without a program path)
    // needs no more words.
    if (!resource.empty()) {
      // When the compiled-in package is at fault, the resource passes this check and no reason is
      // added.
      if (const Status whole = check_package(resource.data(), resource.size()); !whole) {
        text += ": " + whole.failure().text();
      }
    }
    return Failure::message(std::move(text));
  }
  // Comes before the path check so that a bare launcher gets its own text rather than the one for
  // an empty path.
  if (carries_no_application(merged->package)) {
    return Failure::message("the launcher would refuse it (\"" + std::string(kResourceMissing) +
                            "\"): it carries no application, neither files nor a program path");
  }
  return check_program_path(merged->package);
}

std::vector<std::string> launcher_package_problems(std::span<const std::uint8_t> resource,
                                                   std::span<const std::uint8_t> compiled) {
  if (const Status runs = check_launcher_runs(resource, compiled); !runs) return {runs.failure().text()};
  // The same bytes have just loaded, so the result is used without a check.
  const auto merged = load_package_from(resource, compiled);
  std::vector<std::string> problems;
  for (const PackageEntry& entry : merged->package.entries) {
    if (const Status sound = check_entry(entry); !sound) {
      problems.push_back(text::shown_text(entry.name) + ": " + sound.failure().text());
    }
  }
  return problems;
}

}  // namespace portable::package
