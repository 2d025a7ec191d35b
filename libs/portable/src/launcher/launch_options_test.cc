#include "launcher/launch_options.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace portable::launcher {
namespace {

// One command line with what it must give. The four flags are filled by position, in the order
// declared here, so reordering them changes the meaning of the rows.
struct OptionsCase {
  const char* label;
  std::vector<std::u16string> elements;
  std::u16string own_path;
  bool install_mode, quick_support, silent, update_requested;
  LaunchMode mode;
  std::vector<std::string> child_args;
};

// Matches stand beside near misses: "--silent-install" counts, "--silent-install=1" and
// "--Silent-Install" do not. For "Customer-QS-Install.EXE" without arguments both install_mode and
// quick_support are set, yet the child gets "--install" alone; the mode is admin because the own
// path there ends in x.exe.
TEST(LaunchOptionsTest, FlagsAndChildArguments) {
  // In the row with U+0130, full lower-casing turns that letter into "i" and a combining dot
  // (U+0307). The dot stands between "i" and "nstall.exe", so the name does not end with
  // "install.exe".
  constexpr auto kAdmin = LaunchMode::kAdmin;
  constexpr auto kCustomer = LaunchMode::kCustomer;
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
    // Stops the test on a failure, because the next line needs a value to refer to.
    ASSERT_TRUE(made) << c.label << ": " << made.failure().text();
    const LaunchOptions& options = *made;
    EXPECT_EQ(options.install_mode, c.install_mode) << c.label;
    EXPECT_EQ(options.quick_support, c.quick_support) << c.label;
    EXPECT_EQ(options.silent, c.silent) << c.label;
    EXPECT_EQ(options.update_requested, c.update_requested) << c.label;
    EXPECT_EQ(options.mode, c.mode) << c.label;
    EXPECT_EQ(build_child_args(options), c.child_args) << c.label;
    // The path is moved into the options after the file name was taken from it; this shows that it
    // arrives whole.
    EXPECT_EQ(options.own_path, c.own_path) << c.label;
  }
}

// Without the name rules the names decide nothing: the arguments pass
// alone, the mode is admin, and only "--silent-install" makes a start silent.
TEST(LaunchOptionsTest, WithoutTheNameRulesOnlyTheArgumentsCount) {
  const struct {
    const char* label;
    std::vector<std::u16string> elements;
    std::u16string own_path;
    bool silent;
    std::vector<std::string> child_args;
  } cases[] = {
      {"install name", {u"C:\\Tools\\app-install.exe"}, u"C:\\Tools\\app-install.exe", false, {}},
      {"quick support and customer", {u"Customer_qs.exe", u"a"}, u"C:\\d\\Customer_qs.exe", false, {"a"}},
      {"customer folder", {u"C:\\Customer Files\\app.exe"}, u"C:\\Customer Files\\app.exe", false, {}},
      {"silent install still silent",
       {u"app-install.exe", u"--silent-install"},
       u"C:\\app-install.exe",
       true,
       {"--silent-install"}},
      {"update still asked for", {u"app.exe", u"--update", u"x"}, u"C:\\app.exe", false, {"--update", "x"}},
  };
  for (const auto& c : cases) {
    auto made = make_launch_options(c.elements, c.own_path);
    ASSERT_TRUE(made) << c.label;
    const bool update = made->update_requested;
    const LaunchOptions options = without_name_rules(std::move(made).value());
    EXPECT_FALSE(options.install_mode) << c.label;
    EXPECT_FALSE(options.quick_support) << c.label;
    EXPECT_EQ(options.silent, c.silent) << c.label;
    EXPECT_EQ(options.update_requested, update) << c.label;
    EXPECT_EQ(options.mode, LaunchMode::kAdmin) << c.label;
    EXPECT_EQ(build_child_args(options), c.child_args) << c.label;
  }
}

TEST(LaunchOptionsTest, ElementThatIsNotUtf16IsRefused) {
  // A high surrogate with no low one after it, which UTF-8 cannot carry.
  const std::u16string lone_surrogate(1, char16_t{0xD800});
  // The reported index is 2 because the program name counts as 0 and "ok" as 1.
  auto made = make_launch_options({u"app.exe", u"ok", u"x" + lone_surrogate}, u"C:\\app.exe");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.failure().text(), "command line element 2 is not valid UTF-16");
  // The program name is held to the same rule as the arguments, even when the own path is valid.
  made = make_launch_options({lone_surrogate + u".exe"}, u"C:\\app.exe");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.failure().text(), "command line element 0 is not valid UTF-16");
}

TEST(LaunchOptionsTest, ModeFollowsTheOwnFileNameOnly) {
  // A low surrogate alone. Here it becomes U+FFFD and "customer" behind it is still found, whereas
  // make_launch_options refuses such text as an element.
  const std::u16string lone_surrogate(1, char16_t{0xDC00});
  const std::pair<std::u16string, LaunchMode> cases[] = {
      {u"Support-Customer.exe", LaunchMode::kCustomer},
      {u"Support.exe", LaunchMode::kAdmin},
      {u"CUSTOMER", LaunchMode::kCustomer},
      {lone_surrogate + u"customer.exe", LaunchMode::kCustomer},
      {u"", LaunchMode::kAdmin},
  };
  // "CUSTOMER" has no extension and still matches: the word may stand anywhere in the name, in any
  // case.
  for (const auto& [name, mode] : cases) EXPECT_EQ(decide_launch_mode(name), mode) << text::utf16_to_utf8_lossy(name);
  EXPECT_EQ(launch_mode_text(LaunchMode::kCustomer), "customer");
  EXPECT_EQ(launch_mode_text(LaunchMode::kAdmin), "admin");
}

}  // namespace
}  // namespace portable::launcher
