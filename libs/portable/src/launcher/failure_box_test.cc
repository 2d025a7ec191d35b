/*
 * Pins the message box text: two messages in full, then the common shape of the text for each
 * failure status and for one number without a sentence of its own.
 */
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

}  // namespace
}  // namespace portable::launcher
