// The option table as the project file and init read it: every build option
// has a key or says why not, keys name one option each, and the project
// file init writes reads back as the command line it stands for.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/project_file.h"

namespace twpack {
namespace {

using Args = std::vector<std::string>;

TEST(OptionTableTest, EveryBuildOptionHasAKeyOrSaysWhyNot) {
  std::set<std::string_view> keys{"folder"};  // APP_DIR's, which is no option
  for (const Option& option : option_rows()) {
    const ProjectKey& key = option.key;
    if (!(option.commands & command_bit(CommandName::kBuild))) {
      EXPECT_TRUE(key.name.empty() && key.none_because.empty()) << option.flag << ": not a build option";
      continue;
    }
    EXPECT_NE(key.name.empty(), key.none_because.empty()) << option.flag << ": a key, or why there is none";
    if (key.name.empty()) continue;
    EXPECT_TRUE(keys.insert(key.name).second) << key.name << " names two options";
    EXPECT_EQ(key.kind == KeyKind::kSwitch, option.value.empty()) << key.name << ": a switch is true or false";
  }
}

// What a build reads of its command, as one text to compare.
std::string build_fields(const ParsedCommand& c) {
  std::ostringstream out;
  const Branding& b = c.branding;
  out << c.pack.app_dir << "|" << c.pack.executable << "|" << c.pack.output << "|" << c.pack.quality << "|"
      << c.pack.window << "|" << c.pack.cache << "|" << c.pack.walk.skip_special << c.pack.walk.follow_links << "|"
      << c.stub << "|" << b.icon << "|" << b.product_name << "|" << b.company << "|" << b.description << "|"
      << b.file_version << "|" << b.product_version << "|" << b.copyright << "|" << b.extract_folder << "|"
      << c.build_stamp.value_or(0) << "|" << static_cast<int>(c.subsystem) << c.subsystem_given;
  return out.str();
}

Result<ParsedCommand> build_from(const std::string& text) {
  auto parsed = parse_command_line({"build"});
  if (!parsed) return parsed.failure();
  return apply_project_text(std::move(parsed).value(), "twpack.toml", text);
}

// The file init writes is the command line that names what it sets: the
// commented-out keys change nothing; each of them, written in, is a value
// its option takes.
TEST(OptionTableTest, InitsFileReadsBackAsTheCommandLineItStandsFor) {
  const std::string text = project_text("app", "App.exe", "App");
  const auto from_file = build_from(text);
  ASSERT_TRUE(from_file) << from_file.failure().text() << "\n" << text;
  const auto typed = parse_command_line(
      {"build", "app", "--exe", "App.exe", "-o", "App.exe", "--product-name", "App", "--extract-folder", "App"});
  ASSERT_TRUE(typed) << typed.failure().text();
  EXPECT_EQ(build_fields(*from_file), build_fields(*typed)) << text;

  std::string written;
  std::set<std::string> commented;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find(" = ");
    if (!line.starts_with("# ") || equals == std::string::npos) {
      if (!line.starts_with("#")) written += line + "\n";
      continue;
    }
    commented.insert(line.substr(2, equals - 2));
    written += line.substr(2, line.find(" # ") == std::string::npos ? std::string::npos : line.find(" # ") - 2) + "\n";
  }
  const auto all = build_from(written);
  ASSERT_TRUE(all) << all.failure().text() << "\n" << written;
  EXPECT_NE(build_fields(*all), build_fields(*typed)) << written;
  // Every key init does not write itself is listed.
  for (const Option& option : option_rows()) {
    const std::string_view key = option.key.name;
    if (key.empty() || key == "exe" || key == "output" || key == "product-name" || key == "extract-folder") continue;
    EXPECT_TRUE(commented.contains(std::string(key))) << key << " is not in init's file:\n" << text;
  }
}

}  // namespace
}  // namespace twpack
