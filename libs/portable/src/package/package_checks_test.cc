/*
 * Pins the XXH64 check of a package's bytes, the slot text that records two such checks, the
 * verdict they give on a launcher's packages and the gate that asks for that verdict. The tests
 * follow the data: bytes become a check, checks become text and come back, and recorded checks are
 * held against bytes. The gate is tested apart from real packages, with a counting lambda that
 * hands it a verdict set in a table.
 */
#include "package/package_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/compiled_layout.h"

namespace portable::package {
namespace {

// The view borrows the string's storage. A temporary may be passed only where the view is used up
// within the same full expression, as with the substr calls below.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PackageChecksTest, IsXxh64AndStreams) {
  EXPECT_EQ(package_check({}), 0xEF46DB3751D8E999u);  // XXH64 of nothing, seed 0
  const std::string text(1000, 'x');
  PackageCheck pieces;
  // The pieces are 7, 100 and 893 bytes. Both cuts, at 7 and at 107, fall inside one of XXH64's
  // 32-byte stripes, so the state has to carry unfinished stripes from one update to the next.
  pieces.update(bytes_of(text.substr(0, 7)));
  pieces.update(bytes_of(text.substr(7, 100)));
  pieces.update(bytes_of(text.substr(107)));
  EXPECT_EQ(pieces.finish(), package_check(bytes_of(text)));
  EXPECT_NE(package_check(bytes_of(text)), package_check(bytes_of(text.substr(1))));
}

TEST(PackageChecksTest, SlotTextRoundTrips) {
  // A recorded check of 0 must stay distinct from one not recorded, and 0xCBF43926 comes back only
  // if its leading zeros are written out to 16 digits.
  const PackageChecks cases[] = {
      {}, {0xCBF43926u, std::nullopt}, {0, 0xFFFFFFFFFFFFFFFFu}, {std::nullopt, 0x0000ABCDu}};
  for (const PackageChecks& checks : cases) {
    const std::string slot = package_checks_slot(checks);
    EXPECT_EQ(slot.size(), kPackageChecksSlot.length) << slot;
    const auto read = read_package_checks(slot);
    ASSERT_TRUE(read) << slot;
    EXPECT_EQ(*read, checks) << slot;
  }
  // The round trip would also pass if writer and reader shared a mistake; this literal fixes the
  // text itself.
  EXPECT_EQ(package_checks_slot({0x1234567890ABCDEFu, std::nullopt}),
            "package checks = 1234567890abcdef ----------------");
}

TEST(PackageChecksTest, ADamagedSlotIsRefused) {
  const char* cases[] = {
      "package checks = 1234567890abcdef ---------------",    // short
      "package checks = 1234567890abcdef -----------------",  // long
      "package checkz = 1234567890abcdef ----------------",   // prefix
      "package checks = 1234567890abcdeg ----------------",   // not hexadecimal
      "package checks = 1234567890ABCDEF ----------------",   // upper case
      "package checks = 1234567890abcdef_----------------",   // separator
      "package checks = 12345678-0abcdef ----------------",   // half a missing check
  };
  for (const char* slot : cases) {
    const auto read = read_package_checks(slot);
    ASSERT_FALSE(read) << slot;
    EXPECT_EQ(read.failure().text(), "its package checks slot is damaged");
  }
}

TEST(PackageChecksTest, JudgesEachPackageByItsCheck) {
  const std::string compiled = "compiled package bytes";
  const std::string resource = "resource package bytes";
  const std::uint64_t compiled_check = package_check(bytes_of(compiled));
  const std::uint64_t resource_check = package_check(bytes_of(resource));
  const std::string no_resource;
  const struct {
    const char* label;
    PackageChecks checks;
    // A reference, so each row points at one of the strings above.
    const std::string& resource;
    bool damaged;
    bool all_checked;
  } cases[] = {
      {"both match", {compiled_check, resource_check}, resource, false, true},
      {"compiled alone matches", {compiled_check, std::nullopt}, no_resource, false, true},
      {"compiled off", {compiled_check + 1, std::nullopt}, no_resource, true, false},
      {"resource off", {compiled_check, resource_check ^ 0x100}, resource, true, false},
      {"recorded resource gone", {compiled_check, resource_check}, no_resource, true, false},
      {"resource another tool put in", {compiled_check, std::nullopt}, resource, false, false},
      {"nothing recorded", {}, resource, false, false},
      {"resource recorded, compiled not", {std::nullopt, resource_check}, resource, false, false},
  };
  for (const auto& c : cases) {
    const PackageVerdict verdict = judge_packages(c.checks, bytes_of(compiled), bytes_of(c.resource));
    EXPECT_EQ(verdict.damaged, c.damaged) << c.label;
    EXPECT_EQ(verdict.all_checked, c.all_checked) << c.label;
  }
}

TEST(PackageChecksTest, TheGateJudgesOnceAndOnlyWhenAsked) {
  const struct {
    PackageVerdict verdict;
    bool allowed;
    bool needs_digest;
  } cases[] = {
      {{.damaged = false, .all_checked = true}, true, false},
      {{.damaged = false, .all_checked = false}, true, true},
      {{.damaged = true, .all_checked = false}, false, true},
  };
  for (const auto& c : cases) {
    int judged = 0;
    // Counts its calls, which shows below that the second allow_writing answers from the
    // remembered verdict.
    WriteGate gate([&] {
      ++judged;
      return c.verdict;
    });
    EXPECT_TRUE(gate.content_needs_digest()) << "before the first write";
    EXPECT_FALSE(gate.damaged());
    EXPECT_EQ(judged, 0) << "a start that writes nothing judges nothing";
    EXPECT_EQ(gate.allow_writing(), c.allowed);
    EXPECT_EQ(gate.allow_writing(), c.allowed);
    EXPECT_EQ(judged, 1);
    EXPECT_EQ(gate.damaged(), !c.allowed);
    // Once judged, the answer follows all_checked alone, so the damaged row still asks for a
    // digest.
    EXPECT_EQ(gate.content_needs_digest(), c.needs_digest);
  }
}

}  // namespace
}  // namespace portable::package
