/*
 * Compares whole summary lines with expected text, covering singular and plural, both launcher
 * kinds, no launcher and empty content.
 */
#include "cli/summary_line.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

TEST(SummaryLineTest, NamesOutputFilesSizesRatioLauncherAndTime) {
  // The numbers exercise rounding: 4.3 of 13.8 MB is 31.2%, shown as 31%, and 0.04 seconds shows
  // as 0.0. An output larger than its content gives 150%.
  const struct {
    const char* label;
    std::size_t files;
    std::uint64_t content, size;
    std::optional<pe_edit::Subsystem> launcher;
    double seconds;
    const char* line;
  } cases[] = {
      {"a console launcher", 315, 13'800'000, 4'300'000, pe_edit::Subsystem::kConsole, 17.46,
       "MyApp.exe: 315 files, 13.8 MB \u2192 4.3 MB (the whole file: 31%), console launcher, 17.5 s\n"},
      {"a windowed launcher", 2, 1'000'000, 1'500'000, pe_edit::Subsystem::kWindows, 0.04,
       "MyApp.exe: 2 files, 1.0 MB \u2192 1.5 MB (the whole file: 150%), windowed launcher, 0.0 s\n"},
      {"a package file", 1, 10'000, 2'000, std::nullopt, 1.24,
       "MyApp.exe: 1 file, 10.0 kB \u2192 2.0 kB (the whole file: 20%), 1.2 s\n"},
      {"nothing to compress", 1, 0, 30, std::nullopt, 0.5, "MyApp.exe: 1 file, 0 bytes \u2192 30 bytes, 0.5 s\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary_line("MyApp.exe", c.files, c.content, c.size, c.launcher, c.seconds), c.line) << c.label;
  }
}

}  // namespace
}  // namespace twpack
