#include "package/package_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/compiled_layout.h"

namespace portable::package {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PackageChecksTest, IsZlibsCrc32AndContinues) {
  const std::string text = "123456789";
  EXPECT_EQ(package_check(bytes_of(text)), 0xCBF43926u);  // the CRC-32 check value
  EXPECT_EQ(package_check(bytes_of(text.substr(4)), package_check(bytes_of(text.substr(0, 4)))), 0xCBF43926u);
  EXPECT_EQ(package_check({}), 0u);
}

TEST(PackageChecksTest, SlotTextRoundTrips) {
  const PackageChecks cases[] = {{}, {0xCBF43926u, std::nullopt}, {0, 0xFFFFFFFFu}, {std::nullopt, 0x0000ABCDu}};
  for (const PackageChecks& checks : cases) {
    const std::string slot = package_checks_slot(checks);
    EXPECT_EQ(slot.size(), kPackageChecksSlot.length) << slot;
    const auto read = read_package_checks(slot);
    ASSERT_TRUE(read) << slot;
    EXPECT_EQ(*read, checks) << slot;
  }
  EXPECT_EQ(package_checks_slot({0xCBF43926u, std::nullopt}), "package checks = cbf43926 --------");
}

TEST(PackageChecksTest, ADamagedSlotIsRefused) {
  const char* cases[] = {
      "package checks = cbf43926 -------",    // short
      "package checks = cbf43926 ---------",  // long
      "package checkz = cbf43926 --------",   // prefix
      "package checks = cbf4392g --------",   // not hexadecimal
      "package checks = CBF43926 --------",   // upper case
      "package checks = cbf43926_--------",   // separator
      "package checks = cbf4-926 --------",   // half a missing check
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
  const std::uint32_t compiled_check = package_check(bytes_of(compiled));
  const std::uint32_t resource_check = package_check(bytes_of(resource));
  const std::string no_resource;
  const struct {
    const char* label;
    PackageChecks checks;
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
    EXPECT_EQ(gate.content_needs_digest(), c.needs_digest);
  }
}

}  // namespace
}  // namespace portable::package
