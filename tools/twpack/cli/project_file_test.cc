/*
 * Holds a project file to the meaning of the same options typed, and init's text to what a build
 * can read back. Most tests go through from_file, which parses a command line and applies a text
 * held in memory, so the project file itself need not be on disk; the results are then compared by
 * field or by exact message. The InitTest cases also need real folders, because init lists a
 * folder to find its program, and they work in a temporary one made afresh for each test. Messages
 * worded by the parser or the system are mostly checked only for the file and place they name.
 */
#include "cli/project_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/requests.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The command line `args` parsed, then its project file `file` (content
// `text`) applied.
Result<ParsedCommand> from_file(const Args& args, const fs::path& file, std::string_view text) {
  // A refusal can come from the parsing or from the text, and both come back as the same kind of
  // failure. `file` is never opened here: it only gives messages their name and relative paths
  // their base.
  auto parsed = parse_command_line(args);
  if (!parsed) return parsed.failure();
  return apply_project_text(std::move(parsed).value(), file, text);
}

// What a build reads of its ParsedCommand, as text to compare in one go.
std::string build_fields(const ParsedCommand& c) {
  // The two walk switches stand side by side without a separator, which stays unambiguous because
  // each is a single 0 or 1. A missing build stamp reads as 0, a value the build-stamp key
  // refuses, so it cannot pass for a given one. The program's arguments, working folder and name
  // rules are not in this text; ArgsIsAListOfArguments compares those.
  const auto& b = c.branding;
  return c.pack.app_dir.string() + "|" + c.pack.executable + "|" + c.pack.output.string() + "|" +
         std::to_string(c.pack.quality) + "|" + std::to_string(c.pack.window) + "|" + std::to_string(c.pack.jobs) +
         "|" + c.pack.cache.string() + "|" + std::to_string(c.pack.walk.skip_special) +
         std::to_string(c.pack.walk.follow_links) + "|" + c.stub.string() + "|" + b.icon.string() + "|" +
         b.product_name + "|" + b.company + "|" + b.description + "|" + b.file_version + "|" + b.product_version + "|" +
         b.copyright + "|" + b.extract_folder + "|" + std::to_string(c.build_stamp.value_or(0)) + "|" +
         std::to_string(static_cast<int>(c.subsystem)) + "|" + std::to_string(c.quiet);
}

// Several values sit at an edge of what is accepted: quality 0 and window 10 are the lowest, 65535
// is the largest version part. Ä and © stand in quotes, the one place besides comments where
// characters past ASCII may stand.
constexpr std::string_view kEveryKey =
    "folder = \"My App\"\n"
    "exe = \"bin/App.exe\"\n"
    "output = \"Out.exe\"\n"
    "icon = \"a.ico\"\n"
    "product-name = \"Ä\"\n"
    "company = \"C\"\n"
    "description = \"D\"\n"
    "file-version = \"1.2.3.4\"\n"
    "product-version = \"65535.0.0.0\"\n"
    "copyright = \"©\"\n"
    "extract-folder = \"C/P\"\n"
    "subsystem = \"console\"\n"
    "quality = 0\n"
    "window = 10\n"
    "cache = \"cache dir\"\n"
    "stub = \"bare.exe\"\n"
    "build-stamp = 7\n"
    "skip-special = true\n"
    "follow-links = true\n";

// Must hold the same values as kEveryKey, since EveryKeyIsItsOption compares the two field by
// field. The switches stand alone here, where the file writes true.
const Args kEveryOption = {"build",
                           "My App",
                           "--exe",
                           "bin/App.exe",
                           "-o",
                           "Out.exe",
                           "--icon",
                           "a.ico",
                           "--product-name",
                           "Ä",
                           "--company",
                           "C",
                           "--description",
                           "D",
                           "--file-version",
                           "1.2.3.4",
                           "--product-version",
                           "65535.0.0.0",
                           "--copyright",
                           "©",
                           "--extract-folder",
                           "C/P",
                           "--subsystem",
                           "console",
                           "--quality",
                           "0",
                           "--window",
                           "10",
                           "--cache",
                           "cache dir",
                           "--stub",
                           "bare.exe",
                           "--build-stamp",
                           "7",
                           "--skip-special",
                           "--follow-links"};

// Every key sets what its option sets: twpack.toml in the current folder
// is the same build as the options typed.
TEST(ProjectFileTest, EveryKeyIsItsOption) {
  const auto typed = parse_command_line(kEveryOption);
  ASSERT_TRUE(typed) << typed.failure().text();
  // A bare file name has an empty parent path, so the file's relative paths stay as written and
  // can equal the typed ones.
  const auto read = from_file({"build"}, "twpack.toml", kEveryKey);
  ASSERT_TRUE(read) << read.failure().text();
  EXPECT_EQ(build_fields(*read), build_fields(*typed));
  // Checked against the literal too: the comparison above would also pass if both ways lost the
  // stamp.
  EXPECT_EQ(read->build_stamp, std::optional<std::uint64_t>(7));

  // And the requests made of them are the same.
  const auto typed_request = command_request(*typed);
  const auto read_request = command_request(*read);
  // Both must hold a value before they are dereferenced, and std::get below throws if a request is
  // of another kind than a build.
  ASSERT_TRUE(typed_request && read_request);
  const auto& a = std::get<BuildCommandRequest>(*typed_request).build;
  const auto& b = std::get<BuildCommandRequest>(*read_request).build;
  EXPECT_EQ(a.launcher, b.launcher);
  EXPECT_EQ(a.stamp.given, b.stamp.given);
  EXPECT_EQ(a.subsystem, b.subsystem);
}

// Where the file comes from: APP_DIR given without --config means none.
TEST(ProjectFileTest, BuildNamesItsProjectFile) {
  // `named` matters later: when a file that was not named is missing, apply_project_file says that
  // APP_DIR is missing, while a named one is read and fails with the reading's own message.
  const struct {
    const char* label;
    Args args;
    fs::path file;
    bool named;
  } cases[] = {
      {"nothing", {"build"}, "twpack.toml", false},
      {"options only", {"build", "--quality", "3"}, "twpack.toml", false},
      {"--config", {"build", "--config", "p/x.toml"}, "p/x.toml", true},
      {"--config and APP_DIR", {"build", "app", "--config", "x.toml"}, "x.toml", true},
      {"APP_DIR and options", {"build", "app", "--exe", "a.exe", "-o", "b.exe"}, "", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    EXPECT_EQ(parsed->project_file, c.file) << c.label;
    EXPECT_EQ(parsed->project_file_named, c.named) << c.label;
  }
  // Without a project file, what build needs is checked as before.
  const auto no_output = parse_command_line({"build", "app", "--exe", "App.exe"});
  // With no project file to supply the output, the parsing itself must refuse. A bare "build"
  // passes the parsing in the table above, since its file may still give what is missing.
  ASSERT_FALSE(no_output);
  EXPECT_EQ(no_output.failure().text(), "-o is missing");
  // create gets no such allowance: without a folder it is refused at once.
  EXPECT_FALSE(parse_command_line({"create", "--exe", "a.exe", "-o", "x"}));
}

// The command line overrides the file's keys; paths in the file are
// relative to its folder, those typed to the current folder.
TEST(ProjectFileTest, CommandLineOverridesAndPathsAreTheFilesFolders) {
  // The base for relative paths is "proj", so 'dist/x.exe' becomes proj/dist/x.exe. The typed icon
  // and quality must win over 'a.ico' and 9, while window, which is not typed, takes the file's
  // 20.
  const fs::path file = fs::path("proj") / "twpack.toml";
  const auto read = from_file({"build", "--config", file.string(), "--quality", "3", "--icon", "typed.ico"}, file,
                              "folder = 'app'\n"
                              "exe = 'bin/App.exe'\n"
                              "output = 'dist/x.exe'\n"
                              "icon = 'a.ico'\n"
                              "cache = '/abs/cache'\n"
                              "stub = '../bare.exe'\n"
                              "quality = 9\n"
                              "window = 20\n");
  ASSERT_TRUE(read) << read.failure().text();
  EXPECT_EQ(read->pack.app_dir, fs::path("proj") / "app");
  EXPECT_EQ(read->pack.executable, "bin/App.exe") << "relative to the folder, as --exe is";
  EXPECT_EQ(read->pack.output, fs::path("proj") / "dist/x.exe");
  // Holds on Windows too, where a path without a drive is not absolute: joining a path that starts
  // at the root to "proj" drops "proj".
  EXPECT_EQ(read->pack.cache, fs::path("/abs/cache"));
  // The ".." stays in the path, because joining does not normalize and paths compare element by
  // element.
  EXPECT_EQ(read->stub, fs::path("proj") / "../bare.exe");
  EXPECT_EQ(read->branding.icon, fs::path("typed.ico"));
  EXPECT_EQ(read->pack.quality, 3);
  EXPECT_EQ(read->pack.window, 20);

  // The folder has no option name, so it counts as given when app_dir is already set, as "other"
  // sets it here. A switch that is false sets nothing, which makes it the same as leaving the key
  // out.
  const auto folder_typed = from_file({"build", "other", "--config", "p.toml"}, "p.toml",
                                      "folder = 'app'\nexe = 'App.exe'\noutput = 'o.exe'\nskip-special = false\n");
  ASSERT_TRUE(folder_typed) << folder_typed.failure().text();
  EXPECT_EQ(folder_typed->pack.app_dir, fs::path("other"));
  EXPECT_FALSE(folder_typed->pack.walk.skip_special);
}

// Each mistake: one line naming the file, the line and column, and the key.
TEST(ProjectFileTest, RefusesNamingFileLineAndKey) {
  const std::string head = "folder = \"app\"\nexe = \"App.exe\"\noutput = \"out.exe\"\n";
  // A wrong value is reported at the value, an unknown key at the key. A missing key has no place
  // in the text, so its message names only the file. The case without exe expects no hint, unlike
  // AMissingProgramGetsTheCommandLinesHint, where the folder really holds a program.
  const struct {
    const char* label;
    std::string text;
    const char* error;
  } cases[] = {
      {"out of range", head + "quality = 12\n", "p/twpack.toml:4:11: quality must be between 0 and 11: 12"},
      {"negative", head + "window = -1\n", "p/twpack.toml:4:10: window must be between 10 and 24: -1"},
      {"unknown key", head + "qualty = 5\n", "p/twpack.toml:4:1: unknown key qualty; did you mean quality?"},
      {"unknown key, none near", head + "exclude = ['*.pdb']\n", "p/twpack.toml:4:1: unknown key exclude"},
      {"a table", "[package]\nname = 'x'\n", "p/twpack.toml:1:2: unknown key package"},
      {"number as text", head + "quality = \"5\"\n", "p/twpack.toml:4:11: quality must be a whole number"},
      {"text as number", head + "company = 5\n", "p/twpack.toml:4:11: company must be text in quotes"},
      {"switch as text", head + "skip-special = 'yes'\n", "p/twpack.toml:4:16: skip-special must be true or false"},
      {"empty text", head + "company = ''\n", "p/twpack.toml:4:11: company needs a value"},
      {"empty folder", "folder = ''\n", "p/twpack.toml:1:10: folder needs a value"},
      {"bad version", head + "file-version = '1'\n",
       "p/twpack.toml:4:16: file-version must be two to four numbers (a.b, a.b.c or a.b.c.d), each up to 65535: 1"},
      {"an unquoted text", head + "company = My Company   # who ships it\n",
       "p/twpack.toml:4:11: Error while parsing value: could not determine value type; a text is written in "
       "quotes: company = \"My Company\""},
      {"an unquoted word", "quality = eleven\n",
       "p/twpack.toml:1:11: Error while parsing value: could not determine value type; a text is written in "
       "quotes: quality = \"eleven\""},
      {"bad subsystem", head + "subsystem = 'gui'\n",
       "p/twpack.toml:4:13: subsystem must be console, windows or program: gui"},
      {"stamp zero", head + "build-stamp = 0\n",
       "p/twpack.toml:4:15: build-stamp must be a whole number from 1 to 18446744073709551615: 0"},
      {"overridden, still checked", head + "quality = 12\n",
       "p/twpack.toml:4:11: quality must be between 0 and 11: 12"},
      {"no exe", "folder = 'app'\noutput = 'o.exe'\n", "p/twpack.toml: exe is missing (or give --exe)"},
      {"no folder", "exe = 'a.exe'\noutput = 'o.exe'\n", "p/twpack.toml: folder is missing (or give APP_DIR)"},
      {"no output", "folder = 'app'\nexe = 'a.exe'\n", "p/twpack.toml: output is missing (or give -o)"},
  };
  for (const auto& c : cases) {
    // The label chooses the arguments, so renaming that case in the table would quietly drop its
    // --quality 5. The file's 12 must fail although 5 wins: each value is first set in a separate
    // copy of the command, whether or not the command line gave the option.
    const Args args = std::string(c.label) == "overridden, still checked"
                          ? Args{"build", "--config", "p/twpack.toml", "--quality", "5"}
                          : Args{"build", "--config", "p/twpack.toml"};
    const auto read = from_file(args, fs::path("p") / "twpack.toml", c.text);
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.failure().text(), c.error) << c.label;
  }
  // TOML the parser refuses: its reason, at its place.
  const auto broken = from_file({"build"}, "twpack.toml", head + "quality = \n");
  ASSERT_FALSE(broken);
  // rfind with position 0 asks whether the text starts so. The rest is the parser's own wording,
  // held only to being one line.
  EXPECT_EQ(broken.failure().text().rfind("twpack.toml:4:", 0), 0u) << broken.failure().text();
  EXPECT_EQ(broken.failure().text().find('\n'), std::string::npos);
  const auto twice = from_file({"build"}, "twpack.toml", head + "exe = 'b.exe'\n");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.failure().text().rfind("twpack.toml:4:", 0), 0u) << twice.failure().text();
}

// args is a list, each text one --arg in order; a list given on the
// command line replaces the file's whole list.
TEST(ProjectFileTest, ArgsIsAListOfArguments) {
  // Backslashes are escaped twice, once for C++ and once for TOML: four here are two in the file
  // and one in the argument, giving {folder}\app\main.js.
  constexpr std::string_view kFile =
      "folder = \"app\"\nexe = \"node.exe\"\noutput = \"o.exe\"\n"
      "args = [\"{folder}\\\\app\\\\main.js\", \"--color\"]\nworking-folder = \"program\"\nno-name-rules = true\n";
  const auto read = from_file({"build"}, "twpack.toml", kFile);
  ASSERT_TRUE(read) << read.failure().text();
  const auto typed =
      parse_command_line({"build", "app", "--exe", "node.exe", "-o", "o.exe", "--arg", "{folder}\\app\\main.js",
                          "--arg", "--color", "--working-folder", "program", "--no-name-rules"});
  ASSERT_TRUE(typed) << typed.failure().text();
  // Two texts are needed to show that the list arrives whole. Whether the command line gave the
  // option is asked once per key, before the first text is set; asked again for each text, the
  // first could count as given and --color be dropped.
  EXPECT_EQ(read->branding.program_args, typed->branding.program_args);
  EXPECT_EQ(read->branding.program_args.front(), "{folder}\\app\\main.js");
  EXPECT_EQ(read->branding.working_folder, typed->branding.working_folder);
  EXPECT_TRUE(read->branding.no_name_rules);
  const auto overridden = from_file({"build", "--arg", "x"}, "twpack.toml", kFile);
  ASSERT_TRUE(overridden) << overridden.failure().text();
  EXPECT_EQ(overridden->branding.program_args, std::vector<std::string>{"x"});

  const std::string head = "folder = \"app\"\nexe = \"a.exe\"\noutput = \"o.exe\"\n";
  // 65 texts are one more than the 64 allowed. The comma left after the last one is valid in a
  // TOML array, so the parser accepts the line and the count is what refuses it.
  std::string many = "args = [";
  for (int i = 0; i < 65; ++i) many += "\"x\", ";
  many += "]\n";
  // Mistakes inside a list are reported at its opening bracket, column 8, not at the text that is
  // wrong, because the place is taken from the key's whole value. In the brace case the option's
  // message has its leading option name replaced by the key, args.
  const struct {
    const char* label;
    std::string line;
    const char* error;
  } refused[] = {
      {"one text", "args = \"main.js\"\n", "twpack.toml:4:8: args must be a list of texts in quotes ([\"a\", \"b\"])"},
      {"a number in it", "args = [\"a\", 1]\n",
       "twpack.toml:4:8: args must be a list of texts in quotes ([\"a\", \"b\"])"},
      {"a bad brace", "args = [\"{x}\"]\n",
       "twpack.toml:4:8: args {x}: it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or "
       "}})"},
      {"too many", many, "twpack.toml:4:8: args holds 65 texts; at most 64 fit"},
      {"another folder", "working-folder = \"here\"\n",
       "twpack.toml:4:18: working-folder must be caller or program: here"},
  };
  for (const auto& c : refused) {
    const auto parsed = from_file({"build"}, "twpack.toml", head + c.line);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.failure().text(), c.error) << c.label;
  }
}

TEST(ProjectFileTest, NoProjectFileHereIsAMissingFolder) {
  // Filled in by hand, without parse_command_line, so that the path can point into a folder that
  // does not exist. This test calls apply_project_file itself, since from_file never looks at the
  // disk.
  ParsedCommand command;
  command.name = CommandName::kBuild;
  command.project_file = fs::temp_directory_path() / "twpack-no-such-project" / "twpack.toml";
  const auto looked_for = apply_project_file(command);
  ASSERT_FALSE(looked_for);
  EXPECT_EQ(looked_for.failure().text(), "APP_DIR is missing (and there is no twpack.toml here: see 'twpack init')");
  command.project_file_named = true;
  const auto named = apply_project_file(command);
  ASSERT_FALSE(named);
  // Only the path is looked for, as the reason a file cannot be read may be worded differently
  // from system to system.
  EXPECT_NE(named.failure().text().find("twpack-no-such-project"), std::string::npos) << named.failure().text();
}

// Gives each test a folder of its own, named after the test, holding "My App" with an empty "bin"
// inside. Tests add the files they need with write, and the folder is removed at the end.
class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("twpack_init_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that ended before TearDown may have left files behind, and one stray .exe would change
    // how many programs init finds.
    fs::remove_all(root_);
    fs::create_directories(root_ / "My App" / "bin");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The parent folder must exist already, since opening a stream creates none. The content does
  // not matter: init looks at a file's name and type. The temporary stream closes at the end of
  // the statement, so the file is complete when write returns.
  void write(const fs::path& relative) { std::ofstream(root_ / relative) << "x"; }

  fs::path root_;
};

// init's text, read back as build would read it.
TEST_F(InitTest, OneProgramIsTheProgram) {
  // Only App.EXE may count: its ending matches in any case, readme.txt is no program, and
  // bin/Tool.exe is not at the folder's top.
  write("My App/App.EXE");
  write("My App/readme.txt");
  write("My App/bin/Tool.exe");
  const fs::path file = root_ / "twpack.toml";
  const auto text = init_project_text(root_ / "My App", "", file);
  ASSERT_TRUE(text) << text.failure().text();
  const auto read = from_file({"build", "--config", file.string()}, file, *text);
  ASSERT_TRUE(read) << read.failure().text() << "\n" << *text;
  // init writes the folder as "My App", relative to the project file, and reading joins it to
  // root_ again. The output has no folder of its own, so it lands beside the project file.
  EXPECT_EQ(read->pack.app_dir, root_ / "My App");
  EXPECT_EQ(read->pack.executable, "App.EXE");
  EXPECT_EQ(read->pack.output, root_ / "My App.exe");
  EXPECT_EQ(read->branding.product_name, "My App");
  EXPECT_EQ(read->pack.quality, 11) << "the other keys are commented out";
  EXPECT_NE(text->find("\n# quality = 11"), std::string::npos) << *text;

  // Written elsewhere, the folder is relative to the file; --exe is taken as given.
  const fs::path nested = root_ / "bin" / "p.toml";
  // The trailing "." tests the cleaning of the path: normalized, it ends in a separator and has no
  // file name, so init steps back to "My App" before taking the name. The folder "bin" beside it
  // is never made, because the relative path is worked out from the text alone.
  const auto elsewhere = init_project_text(root_ / "My App" / ".", "bin/Tool.exe", nested);
  ASSERT_TRUE(elsewhere) << elsewhere.failure().text();
  EXPECT_NE(elsewhere->find("folder = \"../My App\"\n"), std::string::npos) << *elsewhere;
  EXPECT_NE(elsewhere->find("exe = \"bin/Tool.exe\"\n"), std::string::npos) << *elsewhere;
}

// init names the extract folder after the folder, so that renamed copies
// ("My App (1).exe") unpack into one folder the customer can place; a name
// that cannot be one stays a comment.
TEST_F(InitTest, NamesTheExtractFolderAfterTheFolder) {
  // "con" is a device name that Windows reserves, so it cannot name the extract folder.
  const struct {
    const char* label;
    const char* name;
    const char* extract_folder;  // empty: left out
  } cases[] = {
      {"a plain name", "My App", "My App"},
      {"a name with a dot", "tool.v2", "tool.v2"},
      {"a name no folder can take", "con", ""},
  };
  for (const auto& c : cases) {
    // Calls project_text directly, so no folder called "con" has to be made on disk.
    const std::string text = project_text(c.name, "App.exe", c.name);
    const fs::path file = root_ / "twpack.toml";
    const auto read = from_file({"build", "--config", file.string()}, file, text);
    ASSERT_TRUE(read) << c.label << ": " << read.failure().text() << "\n" << text;
    EXPECT_EQ(read->branding.extract_folder, c.extract_folder) << c.label << "\n" << text;
    // The commented example must be there exactly when the key is not set: the first character of
    // an empty string is the terminating zero, which makes the right side true.
    EXPECT_EQ(text.find("# extract-folder = \"Company/Product\"") != std::string::npos, !*c.extract_folder)
        << c.label << "\n"
        << text;
  }
}

// Every key init leaves commented out reads as it stands once the "# " is
// taken away: the template teaches nothing a build refuses.
TEST_F(InitTest, EveryCommentedKeyReadsUncommented) {
  // The name "con" keeps extract-folder among the commented keys, so that its example is tried as
  // well.
  const std::string text = project_text("My App", "App.exe", "con");
  std::string uncommented;
  int keys = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Tells a commented key from prose: " = " must begin at the first space after "# ". In "#
    // quality = 11" both are at position 9, so the line counts; a sentence with several words
    // before an equals sign would not.
    if (line.starts_with("# ") && line.find(" = ") != std::string::npos && line.find(" = ") < line.find(' ', 2) + 1) {
      line.erase(0, 2);
      ++keys;
    }
    uncommented += line + "\n";
  }
  // Without a lower bound the test would still pass if no line were recognized and the text stayed
  // all comments.
  EXPECT_GE(keys, 15) << text;
  const fs::path file = root_ / "twpack.toml";
  const auto read = from_file({"build", "--config", file.string()}, file, uncommented);
  // Also shows that no key is written both set and commented out, since uncommenting it would
  // define it twice and the parser would refuse the text.
  ASSERT_TRUE(read) << read.failure().text() << "\n" << uncommented;
  EXPECT_EQ(read->branding.program_args, std::vector<std::string>{"{folder}/app/main.js"});
  EXPECT_EQ(read->branding.working_folder, portable::launcher::WorkingFolder::kProgram);
}

TEST_F(InitTest, NoneOrSeveralProgramsAreNamed) {
  // SetUp leaves only the empty "bin" in this folder, so the first call finds no program.
  const fs::path folder = root_ / "My App";
  const auto none = init_project_text(folder, "", root_ / "twpack.toml");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.failure().text(),
            folder.string() + " has no .exe at its top: name the program with --exe RELATIVE_EXE");
  // Written in reverse order on purpose of the check below: the message must list a.exe first,
  // since init sorts the names rather than rely on the order in which the folder is listed.
  write("My App/b.exe");
  write("My App/a.exe");
  const auto several = init_project_text(folder, "", root_ / "twpack.toml");
  ASSERT_FALSE(several);
  EXPECT_EQ(several.failure().text(), folder.string() + " has several programs (a.exe, b.exe): choose one with --exe");
  const auto not_folder = init_project_text(folder / "a.exe", "", root_ / "twpack.toml");
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.failure().text(), (folder / "a.exe").string() + " is not a folder");
}

// A project file without exe gets the hint a command line without --exe
// gets: the folder's programs.
TEST_F(InitTest, AMissingProgramGetsTheCommandLinesHint) {
  write("My App/App.exe");
  const fs::path file = root_ / "twpack.toml";
  // The folder is resolved against root_ before the missing exe is noticed, so the hint can look
  // into the real "My App" and find its one program.
  const auto built = from_file({"build", "--config", file.string()}, file, "folder = 'My App'\noutput = 'o.exe'\n");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.failure().text(), file.string() +
                                        ": exe is missing (or give --exe); the folder's only program is App.exe: "
                                        "--exe App.exe");
}

}  // namespace
}  // namespace twpack
