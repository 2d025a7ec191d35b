#include "pack/import_check.h"

#include <gtest/gtest.h>
#include "pe_edit/pe_image.h"
#include "pe_edit/test_image.h"

namespace twpack {
namespace {

constexpr std::uint16_t kX64 = pe_edit::kMachineAmd64, kX86 = pe_edit::kMachineI386;

TEST(ImportCheckTest, KnowsTheDllsWindowsShips) {
  const struct {
    const char* dll;
    bool ships;
  } cases[] = {
      {"KERNEL32.dll", true},
      {"user32.DLL", true},
      {"ucrtbase.dll", true},
      {"api-ms-win-crt-runtime-l1-1-0.dll", true},
      {"ext-ms-win-ntuser-window-l1-1-0.dll", true},
      {"WINSPOOL.DRV", true},
      {"hhctrl.ocx", true},
      {"wined3d.dll", false},
      {"libstdc++-6.dll", false},
      {"vcruntime140.dll", false},
      {"msvcp140.dll", false},
      {"d3dx9_43.dll", false},
      {"kernel32", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_windows_dll(c.dll), c.ships) << c.dll;
}

// A missing DLL is named at build time, with what to do; an API set, a
// system DLL or one where Windows finds it is not; a DLL for another
// processor is.
TEST(ImportCheckTest, NamesEachDllTheCustomerWouldMiss) {
  const std::string missing =
      ", which is neither in the folder nor a DLL Windows ships: the program would not "
      "start (0xC0000135); ";
  const struct {
    const char* label;
    std::vector<FolderImage> images;
    std::vector<std::string> lines;
  } cases[] = {
      {"a C++ program without its runtime",
       {{"App.exe", kX64, {"KERNEL32.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll"}}},
       {"App.exe imports libgcc_s_seh-1.dll" + missing +
            "link the program with -static (or -static-libgcc -static-libstdc++), or put libgcc_s_seh-1.dll from "
            "the MinGW-w64 compiler beside App.exe",
        "App.exe imports libstdc++-6.dll" + missing +
            "link the program with -static (or -static-libgcc -static-libstdc++), or put libstdc++-6.dll from the "
            "MinGW-w64 compiler beside App.exe"}},
      {"API sets and system DLLs", {{"App.exe", kX64, {"api-ms-win-crt-stdio-l1-1-0.dll", "USER32.dll"}}}, {}},
      {"a DLL beside the program, in another case",
       {{"App.exe", kX64, {"ZLIB.dll"}}, {"zlib.dll", kX64, {"KERNEL32.dll"}}},
       {}},
      {"a DLL beside the DLL that loads it",
       {{"App.exe", kX64, {}}, {"addons/sharp.node", kX64, {"libvips-42.dll"}}, {"addons/libvips-42.dll", kX64, {}}},
       {}},
      {"a DLL in another folder",
       {{"bin/App.exe", kX64, {"Helper.dll"}}, {"lib/Helper.dll", kX64, {}}},
       {"bin/App.exe imports Helper.dll" + missing +
        "put Helper.dll beside App.exe, or have it installed before "
        "the program starts"}},
      {"two importers of one DLL",
       {{".\\App.exe", kX64, {"vcruntime140.dll"}}, {".\\b.dll", kX64, {"VCRUNTIME140.dll"}}},
       {"App.exe imports vcruntime140.dll (and 1 more file does)" + missing +
        "put vcruntime140.dll beside App.exe, or have it installed before the program starts"}},
      {"a 32-bit DLL",
       {{"App.exe", kX64, {"Old.dll"}}, {"Old.dll", kX86, {"KERNEL32.dll"}}},
       {"App.exe imports Old.dll, but Old.dll is built for 32-bit x86, not x86-64: Windows will not load it; pack "
        "its 64-bit (x86-64) build instead"}},
      {"a name that would move the cursor",
       {{"App.exe", kX64, {"a\x1b[2J\r.dll"}}},
       {"App.exe imports a\\x1b[2J\\x0d.dll" + missing +
        "put a\\x1b[2J\\x0d.dll beside App.exe, or have it installed before the program starts"}},
      {"a 32-bit helper's imports are its own", {{"App.exe", kX64, {}}, {"x86/Helper.exe", kX86, {"Gone.dll"}}}, {}},
  };
  for (const auto& c : cases) {
    const std::string name = c.images.front().name;
    const std::string program = name.starts_with(".\\") ? name : ".\\" + name;
    EXPECT_EQ(import_warnings(c.images, program), c.lines) << c.label;
  }
}

TEST(ImportCheckTest, ReadsAnImageAndTellsImagesByName) {
  const std::vector<std::uint8_t> image = pe_edit::testing::build_test_image({});
  EXPECT_EQ(folder_image("App.exe", image).machine, kX64);
  const std::string text = "not an image";
  const auto not_image =
      folder_image("notes.dll", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(not_image.machine, 0);
  EXPECT_TRUE(not_image.dlls.empty());
  for (const char* name : {"App.EXE", "bin\\x.dll", "sharp.node", "_ssl.pyd"}) EXPECT_TRUE(is_image_name(name)) << name;
  for (const char* name : {"data.bin", "dll", ".exe.txt"}) EXPECT_FALSE(is_image_name(name)) << name;
}

}  // namespace
}  // namespace twpack
