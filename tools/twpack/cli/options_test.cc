#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/requests.h"

namespace twpack {
namespace {

using Args = std::vector<std::string>;

// A command line that must fail, used by the three tests that check refusals. `error` is the whole
// message, without the "twpack: " that the caller puts before it.
struct RefusedCase {
  const char* label;
  Args args;
  std::string error;
};

TEST(ParseCommandLineTest, RefusesWithOneLineNamingTheProblem) {
  const Args create = {"create", "app", "--exe", "App.exe", "-o", "app.twpkg"};
  const auto with = [&create](std::initializer_list<std::string> more) {
    Args args = create;
    args.insert(args.end(), more);
    return args;
  };
  const RefusedCase cases[] = {
      {"unknown command", {"frobnicate"}, "unknown command frobnicate"},
      {"unknown option", with({"--frob"}), "unknown option --frob"},
      {"option of another command", with({"--json"}), "unknown option --json"},
      {"branding on create", with({"--icon", "a.ico"}), "unknown option --icon"},
      {"missing value at the end", with({"--quality"}), "--quality needs a value"},
      {"empty value", {"create", "app", "--exe", "", "-o", "x"}, "--exe needs a value"},
      {"quality below", with({"--quality", "-1"}), "--quality must be between 0 and 11: -1"},
      {"quality above", with({"--quality", "12"}), "--quality must be between 0 and 11: 12"},
      {"quality not a number", with({"--quality", "9x"}), "--quality must be between 0 and 11: 9x"},
      {"quality overflowing", with({"--quality", "99999999999"}), "--quality must be between 0 and 11: 99999999999"},
      {"window below", with({"--window", "9"}), "--window must be between 10 and 24: 9"},
      {"window above", with({"--window", "25"}), "--window must be between 10 and 24: 25"},
      {"no jobs", with({"--jobs", "0"}), "--jobs must be between 1 and 256: 0"},
      {"too many jobs", with({"--jobs", "257"}), "--jobs must be between 1 and 256: 257"},
      {"option twice", with({"--quality", "5", "--quality", "6"}), "--quality is given twice"},
      {"output under both spellings", with({"--output", "b.twpkg"}), "-o is given twice"},
      {"switch twice", with({"-q", "--quiet"}), "--quiet is given twice"},
      {"no folder", {"create", "--exe", "App.exe", "-o", "x"}, "APP_DIR is missing"},
      {"two folders", with({"other"}), "unexpected argument other"},
      {"no --exe", {"create", "app", "-o", "x"}, "--exe is missing"},
      {"no output", {"build", "app", "--exe", "App.exe"}, "-o is missing"},
      {"bad file version",
       {"build", "app", "--exe", "a", "-o", "b", "--file-version", "1.2.3.4.5"},
       "--file-version must be two to four numbers (a.b, a.b.c or a.b.c.d), each up to 65535: 1.2.3.4.5"},
      {"version part too large",
       {"embed", "l", "p", "-o", "b", "--product-version", "1.2.3.65536"},
       "--product-version must be two to four numbers (a.b, a.b.c or a.b.c.d), each up to 65535: 1.2.3.65536"},
      {"embed without package", {"embed", "launcher.exe", "-o", "out.exe"}, "PACKAGE is missing"},
      {"embed without output", {"embed", "launcher.exe", "app.twpkg"}, "-o is missing"},
      {"list of two files", {"list", "a", "b"}, "unexpected argument b"},
      {"verify of nothing", {"verify"}, "FILE is missing"},
      {"extract without folder", {"extract", "a"}, "DIR is missing"},
      {"version with more", {"--version", "x"}, "unexpected argument x"},
  };
  for (const RefusedCase& c : cases) {
    const Result<ParsedCommand> parsed = parse_command_line(c.args);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.failure().text(), c.error) << c.label;
    EXPECT_EQ(parsed.failure().text().find('\n'), std::string::npos) << c.label;
  }
}

// Gives build a line with many options and checks that each value lands in its own field, then
// tries shorter lines for the other commands. The three numbers differ from their defaults (0 for
// 11, 10 for 24, 2 for 0), so a value that was dropped would show.
TEST(ParseCommandLineTest, FillsTheCommandsFields) {
  const auto build = parse_command_line({"build",
                                         "My App",
                                         "--exe",
                                         "bin/App.exe",
                                         "--output",
                                         "Out.exe",
                                         "--quality",
                                         "0",
                                         "--window",
                                         "10",
                                         "--jobs",
                                         "2",
                                         "-q",
                                         "--stub",
                                         "bare.exe",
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
                                         "©"});
  // gtest evaluates the streamed text only when the assertion fails, so failure() is not touched
  // on a successful parse.
  ASSERT_TRUE(build) << build.failure().text();
  EXPECT_EQ(build->name, CommandName::kBuild);
  EXPECT_FALSE(build->help);
  EXPECT_EQ(build->pack.app_dir, std::filesystem::path("My App"));
  EXPECT_EQ(build->pack.executable, "bin/App.exe");
  EXPECT_EQ(build->pack.output, std::filesystem::path("Out.exe"));
  // 0 and, below, 10 are the lowest values their ranges accept, the counterparts of the refused -1
  // and 9.
  EXPECT_EQ(build->pack.quality, 0);
  EXPECT_EQ(build->pack.window, 10);
  EXPECT_EQ(build->pack.jobs, 2u);
  EXPECT_TRUE(build->quiet);
  EXPECT_EQ(build->stub, std::filesystem::path("bare.exe"));
  EXPECT_EQ(build->branding.icon, std::filesystem::path("a.ico"));
  // Text outside ASCII has to come through as the same UTF-8 bytes.
  EXPECT_EQ(build->branding.product_name, "Ä");
  EXPECT_EQ(build->branding.company, "C");
  EXPECT_EQ(build->branding.description, "D");
  EXPECT_EQ(build->branding.file_version, "1.2.3.4");
  // 65535 is the largest part a version may have; 65536 is refused in the test above. The version
  // is kept as the text typed.
  EXPECT_EQ(build->branding.product_version, "65535.0.0.0");
  EXPECT_EQ(build->branding.copyright, "©");

  // Defaults, and options before the folder.
  const auto create = parse_command_line({"create", "--exe", "App.exe", "app", "-o", "app.twpkg"});
  ASSERT_TRUE(create) << create.failure().text();
  // "App.exe" is taken as the value of --exe, which leaves "app" as the first positional argument
  // although it comes third after the command name.
  EXPECT_EQ(create->pack.app_dir, std::filesystem::path("app"));
  EXPECT_EQ(create->pack.quality, 11);
  EXPECT_EQ(create->pack.window, 24);
  // 0 can only mean that --jobs was not given, since the command line itself refuses a 0.
  EXPECT_EQ(create->pack.jobs, 0u);
  EXPECT_FALSE(create->quiet);

  // The option stands between the two positional arguments, which must still be filled in order:
  // launcher first, then package.
  const auto embed = parse_command_line({"embed", "l.exe", "-o", "out.exe", "p.twpkg"});
  ASSERT_TRUE(embed) << embed.failure().text();
  EXPECT_EQ(embed->launcher, std::filesystem::path("l.exe"));
  EXPECT_EQ(embed->package, std::filesystem::path("p.twpkg"));
  EXPECT_EQ(embed->output, std::filesystem::path("out.exe"));

  // --json is a switch and takes no value, so the word after it has to become the file.
  const auto list = parse_command_line({"list", "--json", "a.exe"});
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->json);
  EXPECT_EQ(list->file, std::filesystem::path("a.exe"));

  const auto extract = parse_command_line({"extract", "a.exe", "out"});
  ASSERT_TRUE(extract);
  EXPECT_EQ(extract->file, std::filesystem::path("a.exe"));
  EXPECT_EQ(extract->directory, std::filesystem::path("out"));
}

// Checks the choice for the four commands that take --subsystem, with and without the option where
// it may be left out, then the lines that must be refused.
TEST(ParseCommandLineTest, SubsystemIsTheProgramsUnlessGiven) {
  const struct {
    const char* label;
    Args args;
    SubsystemChoice expected;
  } cases[] = {
      {"build", {"build", "app", "--exe", "App.exe", "-o", "out.exe"}, SubsystemChoice::kProgram},
      {"build console",
       {"build", "app", "--exe", "App.exe", "-o", "out.exe", "--subsystem", "console"},
       SubsystemChoice::kConsole},
      {"embed", {"embed", "l.exe", "p.twpkg", "-o", "out.exe"}, SubsystemChoice::kProgram},
      {"embed windows",
       {"embed", "l.exe", "p.twpkg", "-o", "out.exe", "--subsystem", "windows"},
       SubsystemChoice::kWindows},
      {"subsystem", {"subsystem", "l.exe", "--subsystem", "console", "-o", "out.exe"}, SubsystemChoice::kConsole},
      {"brand", {"brand", "l.exe", "--subsystem", "console", "-o", "out.exe"}, SubsystemChoice::kConsole},
      // Not given: the launcher's stays.
      {"brand an icon", {"brand", "l.exe", "--icon", "a.ico", "-o", "out.exe"}, SubsystemChoice::kProgram},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(c.args);
    // Stops before `parsed` is dereferenced; a refused line has no command to look at.
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    EXPECT_EQ(parsed->subsystem, c.expected) << c.label;
  }
  // The subsystem command puts its positional argument and -o into the same `launcher` and
  // `output` fields that embed uses.
  const auto command = parse_command_line({"subsystem", "l.exe", "--subsystem", "windows", "-o", "out.exe"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->name, CommandName::kSubsystem);
  EXPECT_EQ(command->launcher, std::filesystem::path("l.exe"));
  EXPECT_EQ(command->output, std::filesystem::path("out.exe"));

  // Shows where commands differ: the subsystem command requires the option, brand accepts a line
  // without it (see the icon row above), and create does not know it at all, even with a valid
  // value. --build-stamp belongs to build and embed, so brand refuses it.
  const RefusedCase refused[] = {
      {"another value",
       {"build", "app", "--exe", "a", "-o", "b", "--subsystem", "gui"},
       "--subsystem must be console, windows or program: gui"},
      {"on create", {"create", "app", "--exe", "a", "-o", "b", "--subsystem", "console"}, "unknown option --subsystem"},
      {"subsystem without it", {"subsystem", "l.exe", "-o", "out.exe"}, "--subsystem is missing"},
      {"subsystem without output", {"subsystem", "l.exe", "--subsystem", "console"}, "-o is missing"},
      {"brand a build stamp",
       {"brand", "l.exe", "-o", "out.exe", "--build-stamp", "7"},
       "unknown option --build-stamp"},
  };
  for (const RefusedCase& c : refused) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.failure().text(), c.error) << c.label;
  }
}

// --arg repeats, its values kept in order (a value beginning with a dash
// too); --working-folder is one of two words.
TEST(ParseCommandLineTest, ProgramArgumentsRepeatInOrder) {
  for (const Args& args :
       {Args{"build", "app", "--exe", "java/bin/javaw.exe", "-o", "out.exe"},
        Args{"embed", "l.exe", "p.twpkg", "-o", "out.exe"}, Args{"brand", "l.exe", "-o", "out.exe"}}) {
    Args given = args;
    given.insert(given.end(), {"--arg", "-jar", "--working-folder", "program", "--arg", "{folder}\\app.jar", "--arg",
                               "{{literal}}"});
    const auto parsed = parse_command_line(given);
    ASSERT_TRUE(parsed) << args[0] << ": " << parsed.failure().text();
    EXPECT_EQ(parsed->branding.program_args, (std::vector<std::string>{"-jar", "{folder}\\app.jar", "{{literal}}"}))
        << args[0];
    EXPECT_EQ(parsed->branding.working_folder, portable::launcher::WorkingFolder::kProgram) << args[0];
    EXPECT_TRUE(option_given(*parsed, "--arg"));
  }
  const auto plain = parse_command_line({"build", "app", "--exe", "a.exe", "-o", "out.exe"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->branding.has_program_start()) << "without the options the launcher's slot stays";
  EXPECT_FALSE(plain->branding.no_name_rules);
  const auto no_rules = parse_command_line({"brand", "l.exe", "--no-name-rules", "-o", "out.exe"});
  ASSERT_TRUE(no_rules) << no_rules.failure().text();
  EXPECT_TRUE(no_rules->branding.no_name_rules);
  EXPECT_TRUE(no_rules->branding.has_program_start());
  EXPECT_TRUE(command_request(*no_rules)) << "brand has something to do";

  const Args build = {"build", "app", "--exe", "a.exe", "-o", "out.exe"};
  const auto with = [&build](std::initializer_list<std::string> more) {
    Args args = build;
    args.insert(args.end(), more);
    return args;
  };
  const RefusedCase refused[] = {
      {"a brace of its own", with({"--arg", "{folder"}),
       "--arg {folder: it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"another placeholder", with({"--arg", "x", "--arg", "{dir}\\a"}),
       "--arg {dir}\\a: it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"a closing brace", with({"--arg", "a}"}),
       "--arg a}: it has a \"}\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"an empty argument", with({"--arg", ""}), "--arg needs a value"},
      {"another folder", with({"--working-folder", "extraction"}),
       "--working-folder must be caller or program: extraction"},
      {"the folder twice", with({"--working-folder", "caller", "--working-folder", "program"}),
       "--working-folder is given twice"},
      {"on create", {"create", "app", "--exe", "a", "-o", "b", "--arg", "x"}, "unknown option --arg"},
  };
  for (const RefusedCase& c : refused) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_FALSE(parsed) << c.label;
    EXPECT_EQ(parsed.failure().text(), c.error) << c.label;
  }
}

// A slip of the keyboard gets the word meant; a word far from every known
// one gets none.
TEST(ParseCommandLineTest, SuggestsTheNearestKnownWord) {
  // build is the base because it takes the options that the misspelled rows are meant to reach:
  // --icon, --quality, --file-version and --output.
  const Args build = {"build", "app", "--exe", "App.exe", "-o", "out.exe"};
  const auto with = [&build](std::initializer_list<std::string> more) {
    Args args = build;
    args.insert(args.end(), more);
    return args;
  };
  // The nearest word is sought only among what could stand there: --icno suggests --icon on build
  // but nothing on create, which has no such option. Case counts, so --QUIET is too far from
  // --quiet, and a single letter such as -x gets no guess. The suggestion is the spelling closest
  // to the one typed, --output here, not the first spelling -o. In first place --version is a
  // candidate beside the command names, which is why --verison is reported as an unknown command.
  const RefusedCase cases[] = {
      {"swapped letters", with({"--icno", "a.ico"}), "unknown option --icno; did you mean --icon?"},
      {"a letter missing", with({"--qualty", "5"}), "unknown option --qualty; did you mean --quality?"},
      {"a long option mistyped twice", with({"--file-verison", "1.2.3.4"}),
       "unknown option --file-verison; did you mean --file-version?"},
      {"one dash short", with({"-icon", "a.ico"}), "unknown option -icon; did you mean --icon?"},
      {"the long spelling", with({"--ouptut", "b.exe"}), "unknown option --ouptut; did you mean --output?"},
      {"upper case", with({"--QUIET"}), "unknown option --QUIET"},
      {"one letter is no slip", with({"-x"}), "unknown option -x"},
      {"far from all", with({"--frob"}), "unknown option --frob"},
      {"only the command's own options", {"list", "a.exe", "--jsno"}, "unknown option --jsno; did you mean --json?"},
      {"another command's option", {"create", "app", "--exe", "a", "-o", "b", "--icno"}, "unknown option --icno"},
      {"command", {"biuld", "app"}, "unknown command biuld; did you mean build?"},
      {"command missing a letter", {"verfy", "a.exe"}, "unknown command verfy; did you mean verify?"},
      {"version", {"--verison"}, "unknown command --verison; did you mean --version?"},
      {"command far from all", {"frobnicate"}, "unknown command frobnicate"},
  };
  for (const RefusedCase& c : cases) {
    const Result<ParsedCommand> parsed = parse_command_line(c.args);
    ASSERT_FALSE(parsed) << c.label;
    // Comparing the whole text also proves that no suggestion is added in the rows that expect
    // none.
    EXPECT_EQ(parsed.failure().text(), c.error) << c.label;
  }
}

// "/?" is help where the system's tools take it so, and a path elsewhere.
TEST(ParseCommandLineTest, SlashQuestionIsHelpOnWindows) {
  const struct {
    const char* label;
    Args args;
    CommandName name;
  } cases[] = {
      {"alone", {"/?"}, CommandName::kOverview},
      {"after a command", {"build", "/?"}, CommandName::kBuild},
      {"on a wrong line", {"build", "app", "/?"}, CommandName::kBuild},
  };
  for (const auto& c : cases) {
    // The second argument is passed outright instead of left to its platform default, so both
    // behaviours are tested on whichever system runs the test.
    const auto parsed = parse_command_line(c.args, true);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    EXPECT_EQ(parsed->name, c.name) << c.label;
    // "build app /?" lacks --exe and -o, yet it must succeed: a request for help is honoured
    // before the line is checked for what is missing.
    EXPECT_TRUE(parsed->help) << c.label;
  }
  const auto path = parse_command_line({"list", "/?"}, false);
  ASSERT_TRUE(path) << path.failure().text();
  EXPECT_FALSE(path->help);
  EXPECT_EQ(path->file, std::filesystem::path("/?"));
  // With the switch off, a "/?" in first place is read as a command name, and there is no such
  // command.
  EXPECT_FALSE(parse_command_line({"/?"}, false));
}

// Checks which command's help is asked for. An empty line counts as asking for the overview, while
// --version leaves `help` false, so the caller has to look at `name` as well.
TEST(ParseCommandLineTest, HelpAndVersion) {
  struct HelpCase {
    const char* label;
    Args args;
    CommandName name;
    bool help;
  };
  const HelpCase cases[] = {
      {"nothing", {}, CommandName::kOverview, true},
      {"--help", {"--help"}, CommandName::kOverview, true},
      {"-h", {"-h"}, CommandName::kOverview, true},
      {"--version", {"--version"}, CommandName::kVersion, false},
      {"command help", {"build", "--help"}, CommandName::kBuild, true},
      // Help wins over anything else on the line, wrong or not.
      {"help after a wrong option", {"create", "--frob", "-h"}, CommandName::kCreate, true},
  };
  for (const HelpCase& c : cases) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    EXPECT_EQ(parsed->name, c.name) << c.label;
    EXPECT_EQ(parsed->help, c.help) << c.label;
  }
}

TEST(HelpTextTest, EveryOptionACommandTakesIsInItsHelp) {
  struct HelpCase {
    CommandName name;
    // Each entry is written as the help prints it, with both spellings in table order and the
    // placeholder of its value.
    std::vector<std::string> options;
  };
  // An option is checked only when a row names it, so a new one has to be added here to be
  // covered.
  const HelpCase cases[] = {
      {CommandName::kCreate,
       {"--exe RELATIVE_EXE", "-o, --output FILE", "--quality Q", "--window W", "--jobs N", "--quiet, -q"}},
      {CommandName::kBuild,
       {"--stub LAUNCHER.exe", "--icon FILE.ico", "--product-name TEXT", "--company TEXT", "--description TEXT",
        "--file-version A.B.C.D", "--product-version A.B.C.D", "--copyright TEXT", "-o, --output OUT.exe", "--jobs N"}},
      {CommandName::kEmbed, {"-o, --output OUT.exe", "--icon FILE.ico", "--copyright TEXT"}},
      {CommandName::kList, {"--json"}},
      {CommandName::kBrand, {"-o, --output OUT.exe", "--icon FILE.ico", "--file-version A.B.C.D", "--subsystem KIND"}},
  };
  for (const HelpCase& c : cases) {
    const std::string help = help_text(c.name);
    for (const std::string& option : c.options) {
      // The two leading spaces tie the match to the start of a column; without them, a mention of
      // the option within a sentence or after a single space could satisfy the check.
      EXPECT_NE(help.find("  " + option), std::string::npos) << option << " in\n" << help;
    }
  }
  // The other side of the check: create refuses --icon when parsing, so its help must not offer
  // it.
  EXPECT_EQ(help_text(CommandName::kCreate).find("--icon"), std::string::npos);
  // The version is turned into a string first because a string literal and a string_view cannot be
  // joined with +.
  EXPECT_NE(help_text(CommandName::kOverview).find("twpack " + std::string(twpack_version())), std::string::npos);
  EXPECT_NE(help_text(CommandName::kBuild).find(std::string(twpack_version())), std::string::npos);
}

// Only the first argument decides the hint; what follows it, wrong or not, plays no part.
// --version is accepted in first place but has no help of its own, so it leads to the overview.
TEST(HelpTextTest, UsageHintPointsToTheCommandsHelpOrTheOverview) {
  EXPECT_EQ(usage_hint({"list", "--frob"}), "see 'twpack list --help'");
  EXPECT_EQ(usage_hint({"build", "app", "--icno", "x.ico"}), "see 'twpack build --help'");
  EXPECT_EQ(usage_hint({"frobnicate"}), "see 'twpack --help'");
  EXPECT_EQ(usage_hint({"--version", "x"}), "see 'twpack --help'");
  // With no arguments there is no args[0] to read, and the hint must still come out.
  EXPECT_EQ(usage_hint({}), "see 'twpack --help'");
}

// Accepts digits and exactly two dots. "1.2.3" passes, while "1.2" fails on the count and
// "1.2.3-rc" on its first character after the 3.
TEST(VersionTest, IsThreeNumbers) {
  const std::string version(twpack_version());
  int dots = 0;
  for (const char c : version) {
    if (c == '.')
      ++dots;
    else
      EXPECT_TRUE(c >= '0' && c <= '9') << version;
  }
  EXPECT_EQ(dots, 2) << version;
}

}  // namespace
}  // namespace twpack
