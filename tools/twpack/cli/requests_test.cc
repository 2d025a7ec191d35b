#include "cli/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twpack {
namespace {

using Args = std::vector<std::string>;

// The checks only one command makes, after the command line parsed.
TEST(CommandRequestTest, RefusesWhatOnlyItsCommandChecks) {
  const struct {
    const char* label;
    Args args;
    const char* error;
  } refused[] = {
      {"brand with nothing to do",
       {"brand", "l.exe", "-o", "out.exe"},
       "brand needs --icon, a version record option, --extract-folder, --arg, --working-folder, --no-name-rules or "
       "--subsystem"},
      {"cache without prune", {"cache", "clean", "dir"}, "unknown cache action clean (there is prune)"},
  };
  for (const auto& c : refused) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    const auto request = command_request(*parsed);
    ASSERT_FALSE(request) << c.label;
    EXPECT_EQ(request.failure().text(), c.error) << c.label;
  }
}

TEST(CommandRequestTest, EachCommandGetsItsOwnRequest) {
  // Uses EXPECT_TRUE because gtest's ASSERT macros return without a value, which a lambda
  // returning a request cannot do.
  const auto request = [](const Args& args) {
    const auto parsed = parse_command_line(args);
    EXPECT_TRUE(parsed) << parsed.failure().text();
    auto made = command_request(*parsed);
    EXPECT_TRUE(made) << made.failure().text();
    return std::move(made).value();
  };
  const auto brand = request({"brand", "l.exe", "--subsystem", "console", "-o", "out.exe"});
  ASSERT_TRUE(std::holds_alternative<BrandRequest>(brand));
  EXPECT_EQ(std::get<BrandRequest>(brand).subsystem, pe_edit::Subsystem::kConsole);
  // With only an icon given, both subsystem fields must stay unset, which tells this case apart
  // from the typed "program" below.
  const auto icon = request({"brand", "l.exe", "--icon", "a.ico", "-o", "out.exe"});
  EXPECT_EQ(std::get<BrandRequest>(icon).subsystem, std::nullopt) << "not given: the launcher's stays";
  EXPECT_FALSE(std::get<BrandRequest>(icon).subsystem_of_program);
  const auto program = request({"brand", "l.exe", "--subsystem", "program", "-o", "out.exe"});
  EXPECT_TRUE(std::get<BrandRequest>(program).subsystem_of_program) << "enough for brand on its own";

  const auto build =
      request({"build", "app", "--exe", "App.exe", "-o", "out.exe", "--stub", "bare.exe", "--build-stamp", "7", "-q"});
  ASSERT_TRUE(std::holds_alternative<BuildCommandRequest>(build));
  const auto& built = std::get<BuildCommandRequest>(build);
  EXPECT_EQ(built.build.launcher, std::filesystem::path("bare.exe"));
  // A stamp given as 7 arrives as a number, while from_content remains true beside it.
  EXPECT_EQ(built.build.stamp.given, std::optional<std::uint64_t>(7));
  EXPECT_TRUE(built.build.stamp.from_content);
  EXPECT_TRUE(built.quiet);

  // The size suffix is binary: 1K becomes 1024, not 1000.
  const auto prune = request({"cache", "prune", "dir", "--max-size", "1K"});
  ASSERT_TRUE(std::holds_alternative<CachePruneRequest>(prune));
  EXPECT_EQ(std::get<CachePruneRequest>(prune).max_size, 1024u);
  // Help is accepted although list has no file argument here.
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(request({"list", "--help"})));
  EXPECT_TRUE(std::holds_alternative<VersionRequest>(request({"--version"})));
}

}  // namespace
}  // namespace twpack
