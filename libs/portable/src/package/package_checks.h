// The checks a launcher carries of its own packages, so that a damaged
// download is found before anything is written, for the cost of one XXH64
// over the compressed bytes (a few milliseconds for tens of MB) instead of
// an MD5 of everything written.
//
// twpack records them in the package checks slot of the compiled-in data
// (compiled_layout.h) when it writes a launcher copy: the XXH64 (seed 0) of
// the compiled-in package's bytes, and of the TWPKG resource's bytes, each
// exactly as the launcher finds them. The slot's text after its prefix:
//
//   {compiled} {resource}
//
// each 16 lower-case hexadecimal digits, or "----------------" for a check
// not recorded (a launcher as linked, before twpack wrote the slot; a
// launcher with no resource when twpack wrote it). A damaged download is
// what this finds; a deliberate change is for a signature to find.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace portable::package {

// The checks a slot holds; none where it records none.
struct PackageChecks {
  std::optional<std::uint64_t> compiled;
  std::optional<std::uint64_t> resource;

  friend bool operator==(const PackageChecks&, const PackageChecks&) = default;
};

// The check of `bytes`.
[[nodiscard]] std::uint64_t package_check(std::span<const std::uint8_t> bytes) noexcept;

// The check of bytes handed over a piece at a time.
class PackageCheck {
 public:
  PackageCheck() noexcept;
  void update(std::span<const std::uint8_t> bytes) noexcept;
  // The check of every byte so far.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  // xxHash's streaming state, kept in place (its header stays private to
  // package_checks.cc).
  alignas(8) unsigned char state_[96];
};

// The checks the slot's text `slot` (the whole slot: prefix and all) holds.
// Fails with "its package checks slot is damaged" when it is not such a
// text: another length, another prefix, a field neither 8 hexadecimal
// digits in lower case nor "--------", or no single space between them.
[[nodiscard]] Result<PackageChecks> read_package_checks(std::string_view slot);

// The slot's text for `checks` (kPackageChecksSlot.length bytes).
[[nodiscard]] std::string package_checks_slot(const PackageChecks& checks);

// What the checks say of the packages a launcher carries.
struct PackageVerdict {
  // A recorded check does not match (or a resource was recorded and none
  // is there): the bytes are not those twpack wrote.
  bool damaged = false;
  // Every package there is has a check that matched, so that what it
  // unpacks needs no further check; false when a check is missing (a
  // resource another tool put in, a launcher twpack has not written).
  bool all_checked = false;
};

// Judges `compiled` and `resource` (empty: none) by `checks`. A package
// whose check is not recorded is neither damaged nor checked.
[[nodiscard]] PackageVerdict judge_packages(const PackageChecks& checks, std::span<const std::uint8_t> compiled,
                                            std::span<const std::uint8_t> resource) noexcept;

// The run's one look at the checks, taken when it first needs to write:
// a start that finds every file in place pays nothing for it. `judge`
// gives the verdict (judge_packages over the launcher's own packages) and
// is called at most once.
class WriteGate {
 public:
  explicit WriteGate(std::function<PackageVerdict()> judge) : judge_(std::move(judge)) {}

  // To be called before the first change below the extraction directory (a
  // file or folder made, replaced or removed): judges the packages the
  // first time. False when they are damaged: nothing may be written, and
  // the run ends with the damaged line.
  [[nodiscard]] bool allow_writing();

  // True once allow_writing found the packages damaged.
  [[nodiscard]] bool damaged() const noexcept { return judged_ && verdict_.damaged; }

  // True when a written file's content must still be checked against its
  // digest: a package carries no check, or the gate has not judged yet.
  [[nodiscard]] bool content_needs_digest() const noexcept { return !judged_ || !verdict_.all_checked; }

 private:
  std::function<PackageVerdict()> judge_;
  bool judged_ = false;
  PackageVerdict verdict_;
};

}  // namespace portable::package
