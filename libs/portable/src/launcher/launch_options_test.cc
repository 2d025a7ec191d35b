#include "launcher/launch_options.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "text/utf.h"

namespace portable::launcher {
namespace {

std::string join(const std::vector<std::u16string>& elements) {
  std::string out;
  for (const std::u16string& element : elements) out += "[" + text::utf16_to_utf8_lossy(element) + "]";
  return out;
}

struct SplitCase {
  const char16_t* line;
  const char* elements;  // each element in brackets
  bool windows_agrees;   // CommandLineToArgvW gives the same elements by design
};

// clang-format off
const SplitCase kSplitCases[] = {
    {u"prog", "[prog]", true},
    {u"prog a b", "[prog][a][b]", true},
    {u"prog a  \t b\t\tc", "[prog][a][b][c]", true},
    {u"prog a  ", "[prog][a]", true},
    {u"\"C:\\Program Files\\app.exe\" a", "[C:\\Program Files\\app.exe][a]", true},
    // The system ends a program name at its first closing quote; here quotes
    // toggle all the way to the next blank outside them.
    {u"C:\\a\"b c\"d e", "[C:\\ab cd][e]", false},
    {u"\"C:\\dir\\\"x y", "[C:\\dir\\x][y]", false},             // no escapes in the program name
    {u"\"C:\\dir\\\\\" y", "[C:\\dir\\\\][y]", true},
    {u"prog\targ", "[prog][arg]", true},
    {u"prog \"a b\" c", "[prog][a b][c]", true},
    {u"prog \"\"", "[prog][]", true},                           // empty quoted argument at the end
    {u"prog \"\" x", "[prog][][x]", true},
    {u"prog a \"\"", "[prog][a][]", true},
    {u"prog a\"b\"c", "[prog][abc]", true},
    {u"prog \"a\"\"b\"", "[prog][a\"b]", false},                // doubled quote inside quotes
    {u"prog \"a\"\"b\" c", "[prog][a\"b][c]", false},
    {u"prog \"\"\"\"", "[prog][\"]", false},
    {u"prog \"a\"\"\"", "[prog][a\"]", false},
    {u"prog a\\\\\\\"b", "[prog][a\\\"b]", true},                // three backslashes, quote
    {u"prog a\\\\\"b c\"", "[prog][a\\b c]", true},               // two backslashes, quote
    {u"prog a\\\"b", "[prog][a\"b]", true},
    {u"prog \\\"a\\\"", "[prog][\"a\"]", true},
    {u"prog a\\\\b", "[prog][a\\\\b]", true},                    // not before a quote: kept
    {u"prog C:\\dir\\", "[prog][C:\\dir\\]", true},               // trailing backslash
    {u"prog \"C:\\dir\\\\\"", "[prog][C:\\dir\\]", true},
    {u"prog \"C:\\dir\\\\\" x", "[prog][C:\\dir\\][x]", true},
    {u"prog \"abc", "[prog][abc]", true},                         // ends inside quotes
    {u"prog \"", "[prog][]", true},
    {u"prog \"a b", "[prog][a b]", true},
    {u"prog a\u00a0b", "[prog][a\xC2\xA0" "b]", true},           // only space and tab separate
    {u"prog --update \"--silent-install\"", "[prog][--update][--silent-install]", true},
};
// clang-format on

TEST(SplitCommandLineTest, FollowsTheProgramNameAndArgumentRules) {
  for (const SplitCase& c : kSplitCases) {
    EXPECT_EQ(join(split_command_line(c.line)), c.elements) << text::utf16_to_utf8_lossy(c.line);
  }
}

#ifdef _WIN32
// A second oracle: the system's own splitter, where it agrees by design.
TEST(SplitCommandLineTest, AgreesWithCommandLineToArgvW) {
  for (const SplitCase& c : kSplitCases) {
    if (!c.windows_agrees) continue;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(c.line), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::u16string> system;
    for (int i = 0; i < count; ++i) system.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(join(system), c.elements) << text::utf16_to_utf8_lossy(c.line);
  }
}
#endif

struct OptionsCase {
  const char* label;
  std::vector<std::u16string> elements;
  std::u16string own_path;
  bool install_mode, quick_support, silent, update_requested;
  LaunchMode mode;
  std::vector<std::string> child_args;
};

TEST(LaunchOptionsTest, FlagsAndChildArguments) {
  constexpr auto kAdmin = LaunchMode::Admin;
  constexpr auto kCustomer = LaunchMode::Customer;
  // clang-format off
  const OptionsCase cases[] = {
      {"plain", {u"C:\\Tools\\app.exe", u"a", u"b c"}, u"C:\\Tools\\app.exe",
       false, false, false, false, kAdmin, {"a", "b c"}},
      {"install name, no arguments", {u"C:\\Tools\\app-install.exe"}, u"C:\\Tools\\app-install.exe",
       true, false, true, false, kAdmin, {"--install"}},
      {"install name wins over quick support", {u"C:\\Tools\\Customer-QS-Install.EXE"}, u"C:\\Tools\\x.exe",
       true, true, true, false, kAdmin, {"--install"}},
      {"install name with an argument", {u"C:\\Tools\\app-install.exe", u"x"}, u"C:\\Tools\\app-install.exe",
       false, false, false, false, kAdmin, {"x"}},
      {"install name without extension", {u"app-install"}, u"C:\\app-install.exe",
       false, false, false, false, kAdmin, {}},
      {"install name, full lower-casing", {u"SETUP-\u0130NSTALL.EXE"}, u"C:\\a.exe",
       false, false, false, false, kAdmin, {}},
      {"quick support name", {u"C:\\d\\App-QS-2.exe"}, u"C:\\d\\App-QS-2.exe",
       false, true, false, false, kAdmin, {"--quick_support"}},
      {"customer file name", {u"Customer_qs.exe"}, u"C:\\d\\Customer_qs.exe",
       false, true, false, false, kCustomer, {"--quick_support"}},
      {"customer folder", {u"C:\\Customer Files\\app.exe"}, u"C:\\Customer Files\\app.exe",
       false, true, false, false, kAdmin, {"--quick_support"}},
      {"quick support already given", {u"x_qs.exe", u"--quick_support", u"y"}, u"C:\\x_qs.exe",
       false, true, false, false, kAdmin, {"--quick_support", "y"}},
      {"silent install", {u"app.exe", u"a", u"--silent-install"}, u"C:\\app.exe",
       false, false, true, false, kAdmin, {"a", "--silent-install"}},
      {"silent install, other case", {u"app.exe", u"--Silent-Install"}, u"C:\\app.exe",
       false, false, false, false, kAdmin, {"--Silent-Install"}},
      {"silent install with a value", {u"app.exe", u"--silent-install=1"}, u"C:\\app.exe",
       false, false, false, false, kAdmin, {"--silent-install=1"}},
      {"update first", {u"tarnwick-verified-3.exe", u"--update", u"x"}, u"C:\\tarnwick-verified-3.exe",
       false, false, false, true, kAdmin, {"--update", "x"}},
      {"update second", {u"app.exe", u"x", u"--update"}, u"C:\\app.exe",
       false, false, false, false, kAdmin, {"x", "--update"}},
      {"--install means nothing to the launcher", {u"app.exe", u"--install"}, u"C:\\app.exe",
       false, false, false, false, kAdmin, {"--install"}},
      {"empty argument passes", {u"app.exe", u""}, u"C:\\app.exe",
       false, false, false, false, kAdmin, {""}},
      {"no own path", {u""}, u"",
       false, false, false, false, kAdmin, {}},
  };
  // clang-format on
  for (const OptionsCase& c : cases) {
    auto made = make_launch_options(c.elements, c.own_path);
    ASSERT_TRUE(std::holds_alternative<LaunchOptions>(made)) << c.label;
    const LaunchOptions& options = std::get<LaunchOptions>(made);
    EXPECT_EQ(options.install_mode, c.install_mode) << c.label;
    EXPECT_EQ(options.quick_support, c.quick_support) << c.label;
    EXPECT_EQ(options.silent, c.silent) << c.label;
    EXPECT_EQ(options.update_requested, c.update_requested) << c.label;
    EXPECT_EQ(options.mode, c.mode) << c.label;
    EXPECT_EQ(build_child_args(options), c.child_args) << c.label;
    EXPECT_EQ(options.own_path, c.own_path) << c.label;
  }
}

TEST(LaunchOptionsTest, ElementThatIsNotUtf16IsRefused) {
  const std::u16string lone_surrogate(1, char16_t{0xD800});
  auto made = make_launch_options({u"app.exe", u"ok", u"x" + lone_surrogate}, u"C:\\app.exe");
  ASSERT_TRUE(std::holds_alternative<InvalidCommandLineElement>(made));
  EXPECT_EQ(std::get<InvalidCommandLineElement>(made).index, 2u);
  made = make_launch_options({lone_surrogate + u".exe"}, u"C:\\app.exe");
  ASSERT_TRUE(std::holds_alternative<InvalidCommandLineElement>(made));
  EXPECT_EQ(std::get<InvalidCommandLineElement>(made).index, 0u);
}

TEST(LaunchOptionsTest, ModeFollowsTheOwnFileNameOnly) {
  const std::u16string lone_surrogate(1, char16_t{0xDC00});
  const std::pair<std::u16string, LaunchMode> cases[] = {
      {u"Support-Customer.exe", LaunchMode::Customer},
      {u"Support.exe", LaunchMode::Admin},
      {u"CUSTOMER", LaunchMode::Customer},
      {lone_surrogate + u"customer.exe", LaunchMode::Customer},
      {u"", LaunchMode::Admin},
  };
  for (const auto& [name, mode] : cases) EXPECT_EQ(decide_launch_mode(name), mode) << text::utf16_to_utf8_lossy(name);
  EXPECT_EQ(launch_mode_text(LaunchMode::Customer), "customer");
  EXPECT_EQ(launch_mode_text(LaunchMode::Admin), "admin");
}

TEST(LaunchOptionsTest, FileNameIsTheLastComponent) {
  EXPECT_EQ(file_name_of(u"C:\\Users\\x\\Downloads\\Support-Customer.exe"), u"Support-Customer.exe");
  EXPECT_EQ(file_name_of(u"C:/a/b.exe"), u"b.exe");
  EXPECT_EQ(file_name_of(u"b.exe"), u"b.exe");
  EXPECT_EQ(file_name_of(u"C:\\dir\\"), u"");
  EXPECT_EQ(file_name_of(u""), u"");
}

}  // namespace
}  // namespace portable::launcher
