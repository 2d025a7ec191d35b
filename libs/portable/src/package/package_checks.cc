#include "package/package_checks.h"

#include "package/compiled_layout.h"
#include "text/hex.h"

// clang-tidy's static analysis (which defines __clang_analyzer__) sees only
// xxHash's declarations and its state's layout: it is run over this
// project's code, not xxHash's.
#ifdef __clang_analyzer__
#define XXH_STATIC_LINKING_ONLY
#else
#define XXH_INLINE_ALL
#endif
#define XXH_NO_XXH3
#include <xxhash.h>

namespace portable::package {
namespace {

constexpr std::string_view kNotRecorded = "----------------";
constexpr std::size_t kFieldLength = 16;

std::optional<std::optional<std::uint64_t>> read_field(std::string_view field) {
  if (field == kNotRecorded) return std::optional<std::uint64_t>();
  if (field.size() != kFieldLength) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : field) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return std::optional<std::uint64_t>(value);
}

std::string field_text(std::optional<std::uint64_t> check) {
  return check ? text::to_hex(*check, kFieldLength) : std::string(kNotRecorded);
}

}  // namespace

std::uint64_t package_check(std::span<const std::uint8_t> bytes) noexcept {
  return XXH64(bytes.data(), bytes.size(), 0);
}

static_assert(sizeof(XXH64_state_t) <= sizeof(PackageCheck) && alignof(XXH64_state_t) <= alignof(PackageCheck));

PackageCheck::PackageCheck() noexcept { (void)XXH64_reset(reinterpret_cast<XXH64_state_t*>(state_), 0); }

void PackageCheck::update(std::span<const std::uint8_t> bytes) noexcept {
  (void)XXH64_update(reinterpret_cast<XXH64_state_t*>(state_), bytes.data(), bytes.size());
}

std::uint64_t PackageCheck::finish() const noexcept {
  return XXH64_digest(reinterpret_cast<const XXH64_state_t*>(state_));
}

Result<PackageChecks> read_package_checks(std::string_view slot) {
  const auto damaged = [] { return Failure::message("its package checks slot is damaged"); };
  const std::string_view prefix = kPackageChecksSlot.prefix;
  if (slot.size() != kPackageChecksSlot.length || !slot.starts_with(prefix)) return damaged();
  const std::string_view fields = slot.substr(prefix.size());
  if (fields.size() != 2 * kFieldLength + 1 || fields[kFieldLength] != ' ') return damaged();
  const auto compiled = read_field(fields.substr(0, kFieldLength));
  const auto resource = read_field(fields.substr(kFieldLength + 1));
  if (!compiled || !resource) return damaged();
  return PackageChecks{*compiled, *resource};
}

std::string package_checks_slot(const PackageChecks& checks) {
  return std::string(kPackageChecksSlot.prefix) + field_text(checks.compiled) + " " + field_text(checks.resource);
}

PackageVerdict judge_packages(const PackageChecks& checks, std::span<const std::uint8_t> compiled,
                              std::span<const std::uint8_t> resource) noexcept {
  PackageVerdict verdict;
  if (checks.compiled && package_check(compiled) != *checks.compiled) verdict.damaged = true;
  if (checks.resource && (resource.empty() || package_check(resource) != *checks.resource)) verdict.damaged = true;
  verdict.all_checked = !verdict.damaged && checks.compiled && (resource.empty() || checks.resource);
  return verdict;
}

bool WriteGate::allow_writing() {
  if (!judged_) {
    verdict_ = judge_();
    judged_ = true;
  }
  return !verdict_.damaged;
}

}  // namespace portable::package
