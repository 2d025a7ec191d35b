#include "launcher/failure_box.h"

#include <gtest/gtest.h>

#include "launcher/exit_status.h"

namespace portable::launcher {
namespace {

TEST(FailureBoxTextTest, NamesTheApplicationSaysWhatToDoAndKeepsTheTechnicalLine) {
  // The technical line holds quotes and backslashes, which must come through unescaped.
  EXPECT_EQ(failure_box_text("QuillPad", kExitDamagedPackage,
                             "Error: \"QuillPad.exe is damaged: download it again (.\\a.dll cannot be unpacked)\""),
            "QuillPad cannot start: this copy of it is damaged. Download it again.\n\n"
            "Error: \"QuillPad.exe is damaged: download it again (.\\a.dll cannot be unpacked)\"");
  EXPECT_EQ(failure_box_text("Tool.exe", kExitApplicationNotStarted, "Cannot start the application: x"),
            "Tool.exe could not start its program. Start it again; if this keeps happening, download it again.\n\n"
            "Cannot start the application: x");
  // Every status has a sentence that ends in what to do.
  for (const int status : {kExitInvalidPackage, kExitInvalidCommandLine, kExitSplashThreadFailed,
                           kExitApplicationNotStarted, kExitNoLocalAppData, kExitDamagedPackage, 99}) {
    const std::string text = failure_box_text("App", status, "line");
    // "App c" fits both openings, "cannot" and "could not", and shows that exactly one space
    // follows the name.
    EXPECT_TRUE(text.starts_with("App c")) << text;
    // The full stop before the empty line proves the sentence is complete, also for 99, which
    // takes the default branch.
    EXPECT_TRUE(text.ends_with(".\n\nline")) << text;
  }
}

TEST(FailureBoxWantedTest, OnlyWhereSomeoneWaitsAndNobodyReadsTheLine) {
  // A double-click: no streams, no console, a visible desktop.
  const BoxCircumstances clicked{.visible_window_station = true};
  // A console launcher alone on the console it got.
  const BoxCircumstances own_console{.console_launcher = true,
                                     .visible_window_station = true,
                                     .error_handle = true,
                                     .error_handle_is_console = true,
                                     .console_attached = true,
                                     .console_processes = 1};
  const auto with = [](BoxCircumstances circumstances, auto change) {
    change(circumstances);
    return circumstances;
  };
  const struct {
    const char* label;
    BoxCircumstances circumstances;
    bool wanted;
  } cases[] = {
      {"windowed, double-clicked", clicked, true},
      {"windowed, silent install", with(clicked, [](auto& c) { c.silent_install = true; }), false},
      {"windowed, variable set", with(clicked, [](auto& c) { c.no_dialog_variable = true; }), false},
      {"windowed, hidden station", with(clicked, [](auto& c) { c.visible_window_station = false; }), false},
      {"windowed, standard error redirected", with(clicked, [](auto& c) { c.error_handle = true; }), false},
      {"windowed, on a console", with(clicked, [](auto& c) { c.console_attached = true; }), false},
      {"console, alone on its console", own_console, true},
      {"console, silent install", with(own_console, [](auto& c) { c.silent_install = true; }), false},
      {"console, variable set", with(own_console, [](auto& c) { c.no_dialog_variable = true; }), false},
      {"console, started from a shell", with(own_console, [](auto& c) { c.console_processes = 2; }), false},
      {"console, count unknown", with(own_console, [](auto& c) { c.console_processes = 0; }), false},
      {"console, standard error to a file", with(own_console, [](auto& c) { c.error_handle_is_console = false; }),
       false},
      {"console, no console", with(own_console, [](auto& c) { c.console_attached = false; }), false},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_box_wanted(c.circumstances), c.wanted) << c.label;
}

}  // namespace
}  // namespace portable::launcher
