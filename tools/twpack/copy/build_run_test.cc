// twpack build under Windows: the launcher it writes carries only the
// vendor's files, starts the vendor's program, and shows the vendor's icon
// and version record as the system reads them. Also the bare launcher alone.
#include <windows.h>

#include <shellapi.h>

#include <array>
#include <set>

#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// One image per size, each filled with its own colour (0xRRGGBB).
struct IconSize {
  // Width and height alike. The directory entry holds each in one byte, so a size here must stay
  // below 256.
  int size;
  std::uint32_t colour;
};
// Three different colours, so the pixel at an icon's centre tells which image the system picked:
// red for 16, green for 32, blue for 48.
constexpr std::array<IconSize, 3> kIconSizes = {{{16, 0xFF0000}, {32, 0x00FF00}, {48, 0x0000FF}}};

void put16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
void put32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// An .ico file of 32-bit bitmaps (BITMAPINFOHEADER, pixels, AND mask).
std::string icon_file() {
  // The images are built first, because the directory in front of them holds their sizes and
  // offsets.
  std::vector<std::string> images;
  for (const IconSize& icon : kIconSizes) {
    std::string image;
    // The size of a BITMAPINFOHEADER; the fields that follow must add up to these 40 bytes.
    put32(image, 40);
    put32(image, icon.size);
    // The height counts the rows of both parts, so the 16-pixel image says 32 here.
    put32(image, icon.size * 2);  // colour and mask
    put16(image, 1);
    put16(image, 32);
    put32(image, BI_RGB);
    // The rest of the header: the image size, two resolutions and two colour counts, which may all
    // be 0 for an uncompressed 32-bit bitmap.
    for (int i = 0; i < 5; ++i) put32(image, 0);
    // The top byte is the alpha, so each pixel is opaque. As all pixels are alike, the bottom-up
    // order of the rows does not matter.
    for (int i = 0; i < icon.size * icon.size; ++i) put32(image, 0xFF000000u | icon.colour);
    // The mask has one bit a pixel, with rows filled up to four bytes: 4 bytes times 16 rows is 64
    // for the smallest image, 8 times 48 is 384 for the largest. Zero bits let the colours show.
    image.append((static_cast<std::size_t>(icon.size) + 31) / 32 * 4 * static_cast<std::size_t>(icon.size), '\0');
    images.push_back(std::move(image));
  }
  std::string file;
  // The file's header: a reserved 0, type 1 for icons, and the number of images.
  put16(file, 0);
  put16(file, 1);
  put16(file, static_cast<std::uint16_t>(images.size()));
  // The first image follows the 6 bytes of header and 16 for each entry, at 54 for three images.
  // The 16-pixel image takes 40 + 1024 + 64 = 1128 bytes, so the second starts at 1182.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    file += static_cast<char>(kIconSizes[i].size);
    file += static_cast<char>(kIconSizes[i].size);
    file += '\0';
    file += '\0';
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& image : images) file += image;
  return file;
}

// The width of an icon and the colour (0xRRGGBB) at its centre.
std::pair<int, std::uint32_t> icon_size_and_colour(HICON icon) {
  ICONINFO info{};
  // On success the caller owns the two bitmaps in `info`, which is why both are deleted below. The
  // pair of zeros matches no expected icon.
  if (!::GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // No room for padding is needed: a row of 32-bit pixels is a multiple of four bytes already.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  const HDC screen = ::GetDC(nullptr);
  ::GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  // The middle row's start plus half a row: 16 * 32 + 16 = 528 for a 32-pixel icon. This relies on
  // the top-down order asked for above.
  const std::size_t centre = static_cast<std::size_t>(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2;
  // The mask drops the alpha, so the result compares with the plain colours in kIconSizes.
  return {bitmap.bmWidth, pixels.empty() ? 0 : pixels[centre] & 0xFFFFFF};
}

// The version record of the file at `path`, as the system reads it; empty
// when there is none.
std::vector<std::uint8_t> version_record_of(const fs::path& path) {
  // The function insists on this argument but merely sets it to 0.
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<std::uint8_t> record(size);
  // A size of 0 means the file has no version resource, so the second call is skipped.
  if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, record.data())) return {};
  return record;
}

// The record's fixed part; null when it has none.
const VS_FIXEDFILEINFO* fixed_file_info(const std::vector<std::uint8_t>& record) {
  void* fixed = nullptr;
  UINT length = 0;
  // The path of a single backslash asks for the root block. The pointer returned lies inside
  // `record`, so the caller must keep the vector while using it.
  if (record.empty() || !::VerQueryValueW(record.data(), L"\\", &fixed, &length)) return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(fixed);
}

std::wstring version_string(const std::vector<std::uint8_t>& record, const std::wstring& key) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + key;
  if (!::VerQueryValueW(record.data(), path.c_str(), &value, &length) || value == nullptr) return L"<none>";
  return static_cast<const wchar_t*>(value);
}

// Gives each test a fresh vendor folder, an icon file and a path for the output, and runs
// twpack.exe as a process of its own. The tests then judge the launcher by starting it or by
// reading it through Windows calls, not through twpack's own code.
class BuildRunTest : public LauncherTest {
 protected:
  // A vendor's folder: the demo program under another name, the DLL it
  // needs, and a file of the vendor's own.
  BuildRunTest() {
    fs::create_directories(vendor_ / L"notes");
    fs::copy_file(demo_app_folder() / L"MeadowlarkBridge.exe", vendor_ / L"Vendor.exe");
    fs::copy_file(demo_app_folder() / L"meadowlark_core.dll", vendor_ / L"meadowlark_core.dll");
    write_text(vendor_ / L"notes" / L"readme.txt", "vendor notes");
    write_text(icon_, icon_file());
  }

  ProcessResult twpack(const std::wstring& arguments) { return run(program_folder() / L"twpack.exe", arguments); }

  // Several of the paths hold a space, as in "Vendor App"; the quotes keep each one a single
  // argument.
  static std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

  // folder_ belongs to the base class, so it exists before these members are made, and the
  // constructor's body can use all three.
  const fs::path vendor_ = folder_.path() / L"Vendor App";
  const fs::path icon_ = folder_.path() / L"vendor.ico";
  const fs::path output_ = folder_.path() / L"Vendor App.exe";
};

// A launcher for a console program has to behave like that program in a script: the script waits
// for it, gets its output and sees its exit code.
TEST_F(BuildRunTest, AConsoleProgramGetsALauncherThatAScriptSeesAsTheProgram) {
  const fs::path probe = program_folder().parent_path() / L"apps" / L"console_probe" / L"app";
  const fs::path tool = folder_.path() / L"Tool.exe";
  const ProcessResult built =
      twpack(L"build " + quoted(probe) + L" --exe console_probe.exe -o " + quoted(tool) + L" --quiet");
  ASSERT_EQ(built.exit_code, 0u) << built.standard_error;
  EXPECT_EQ(built.standard_output + built.standard_error, "");
  const std::string launcher = "\"" + utf8(tool) + "\"";
  // The program sleeps before it writes, so the status line would come first if the launcher did
  // not wait. The 2 has to pass through the launcher to reach %ERRORLEVEL%. The second run sends
  // its output to a file.
  const ProcessResult result = run_cmd_script(launcher +
                                              " sleep 300 out first exit 2\r\n"
                                              "echo status %ERRORLEVEL%\r\n" +
                                              launcher +
                                              " out later > later.txt\r\n"
                                              "echo status %ERRORLEVEL%\r\n");
  // "first" is written without a line end, so the echo goes on in the same line. The second run
  // adds just its status, as its text went to later.txt.
  EXPECT_EQ(result.standard_output, "firststatus 2\r\nstatus 0\r\n");
  EXPECT_EQ(read_text(folder_.path() / L"later.txt"), "later");
}

// The program is the demo under another name, so a report that names Vendor.exe shows that the
// launcher started the packed copy.
TEST_F(BuildRunTest, LauncherStartsTheVendorsProgramWithOnlyItsFiles) {
  const ProcessResult built =
      twpack(L"build " + quoted(vendor_) + L" --exe Vendor.exe -o " + quoted(output_) + L" --quiet");
  ASSERT_EQ(built.exit_code, 0u) << built.standard_error;
  EXPECT_EQ(built.standard_output + built.standard_error, "");  // --quiet: nothing on success

  const fs::path report = folder_.path() / L"report.txt";
  // The environment variable tells the program where to write its report, the test's evidence that
  // it ran.
  const ProcessResult result = run(output_, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error, "");
  // The report may appear after the launcher has ended, so this waits for it, at most 300 times
  // 100 ms, or 30 seconds. Running out of time is no failure here; the check on the text below
  // then fails.
  for (int waited = 0; waited < 300 && !fs::exists(report); ++waited) ::Sleep(100);
  const std::string text = read_text(report);
  EXPECT_NE(text.find("\\Vendor.exe\n"), std::string::npos) << text;

  std::set<std::wstring> files;
  // The output's stem is part of the folder's name, in small letters and with the space as an
  // underscore: "Vendor App" gives vendor_app.
  const fs::path extracted = extraction_dir(L"meadowlarkbridge_vendor_app_");
  for (const auto& entry : fs::recursive_directory_iterator(extracted)) {
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(extracted).wstring());
  }
  // The sets must be equal, so a file carried over from the launcher's own application would fail
  // the test as surely as a missing one. meta.toml is the one file that is not from the vendor's
  // folder.
  EXPECT_EQ(files, (std::set<std::wstring>{L"Vendor.exe", L"meadowlark_core.dll", L"notes\\readme.txt", L"meta.toml"}));
}

// The product's name becomes the manifest's assembly name, not the kit's,
// and the launcher starts as before.
TEST_F(BuildRunTest, TheProductNamesTheManifestAndTheLauncherStarts) {
  const ProcessResult built = twpack(L"build " + quoted(vendor_) + L" --exe Vendor.exe -o " + quoted(output_) +
                                     L" --quiet --product-name \"Vendor App\"");
  ASSERT_EQ(built.exit_code, 0u) << built.standard_error;
  // Maps the file as data: its resources can be read, but none of its code runs.
  const HMODULE image = ::LoadLibraryExW(output_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  // Resource data has no closing zero, so its size is passed along. The string copies the bytes,
  // as the pointer is of no use after FreeLibrary.
  const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(image, found))),
                             ::SizeofResource(image, found));
  ::FreeLibrary(image);
  // The space in the product name has become a dot. The search stops after "version=", so the
  // version's value is left open.
  EXPECT_NE(manifest.find("<assemblyIdentity type=\"win32\" name=\"Vendor.App\" version="), std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("Tarnwick.Portable.Launcher"), std::string::npos);

  const fs::path report = folder_.path() / L"report.txt";
  const ProcessResult result = run(output_, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  // The launcher's exit code does not show that the program got going; its report does.
  for (int waited = 0; waited < 300 && !fs::exists(report); ++waited) ::Sleep(100);
  EXPECT_TRUE(fs::exists(report)) << "the program did not start";
}

// Gives every branding option for the icon and the version record, then reads both back from the
// finished file as Windows sees them.
TEST_F(BuildRunTest, IconAndVersionRecordReadBack) {
  const ProcessResult built =
      twpack(L"build " + quoted(vendor_) + L" --exe Vendor.exe -o " + quoted(output_) + L" --icon " + quoted(icon_) +
             L" --product-name \"Vendor App\" --company \"Vendor Ltd\" --description \"The vendor's app\""
             L" --file-version 1.2.3.4 --product-version 5.6.7.8 --copyright \"\u00a9 2025 Vendor Ltd\"");
  ASSERT_EQ(built.exit_code, 0u) << built.standard_error;

  const std::vector<std::uint8_t> record = version_record_of(output_);
  const VS_FIXEDFILEINFO* fixed = fixed_file_info(record);
  // An assertion, since the lines below read through the pointer.
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each 32-bit field holds two parts, the first in the upper half: 1.2 is 0x00010002 and 3.4 is
  // 0x00030004. The two versions differ in every part, so mixing them up would show.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // The last two have no option in the command above: they come from the output's file name.
  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"ProductName", L"Vendor App"},           {L"CompanyName", L"Vendor Ltd"},
      {L"FileDescription", L"The vendor's app"}, {L"FileVersion", L"1.2.3.4"},
      {L"ProductVersion", L"5.6.7.8"},           {L"LegalCopyright", L"\u00a9 2025 Vendor Ltd"},
      {L"OriginalFilename", L"Vendor App.exe"},  {L"InternalName", L"Vendor App"},
  };
  for (const auto& [key, value] : strings) {
    EXPECT_EQ(version_string(record, key), value) << fs::path(key).string();
  }

  // The shell's two sizes, and a third one loaded by size.
  HICON large = nullptr, small = nullptr;
  // Index -1 with no arrays asks for the number of icons instead of extracting any. A launcher
  // group left in place would make it more than one.
  ASSERT_EQ(::ExtractIconExW(output_.c_str(), -1, nullptr, nullptr, 0), 1u);  // one icon group
  // Both handles are counted, so one large and one small icon make 2.
  ASSERT_EQ(::ExtractIconExW(output_.c_str(), 0, &large, &small, 1), 2u);
  EXPECT_EQ(icon_size_and_colour(large), std::make_pair(32, 0x00FF00u));
  // Windows gives the 16-pixel image; Wine scales the 32-pixel one down.
  // Either way it is the vendor's.
  const auto [small_size, small_colour] = icon_size_and_colour(small);
  EXPECT_EQ(small_size, 16);
  // Blue would fail here: the 48-pixel image is not expected to serve for the small icon.
  EXPECT_TRUE(small_colour == 0xFF0000u || small_colour == 0x00FF00u) << std::hex << small_colour;
  ::DestroyIcon(large);
  ::DestroyIcon(small);
  const HMODULE image = ::LoadLibraryExW(output_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  for (const IconSize& expected : kIconSizes) {
    // Each size asked for is in the group, so the system need not scale, and both the width and
    // the colour must match the image exactly.
    const HICON icon = static_cast<HICON>(
        ::LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, expected.size, expected.size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << expected.size;
    EXPECT_EQ(icon_size_and_colour(icon), std::make_pair(expected.size, expected.colour)) << expected.size;
    ::DestroyIcon(icon);
  }
  // The launcher's own images are gone: only the vendor's three remain.
  int images = 0;
  ::EnumResourceNamesW(
      image, RT_ICON, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) { return ++*reinterpret_cast<int*>(count), TRUE; },
      reinterpret_cast<LONG_PTR>(&images));
  // The callback captures nothing, as a Windows callback cannot, so the counter goes through the
  // LONG_PTR argument; its comma expression counts and then returns TRUE to go on.
  EXPECT_EQ(images, 3);
  ::FreeLibrary(image);
}

// Without version options the system reads a record of the output's own:
// none of the launcher's names.
TEST_F(BuildRunTest, WithoutVersionOptionsTheRecordIsTheOutputsOwn) {
  const ProcessResult built =
      twpack(L"build " + quoted(vendor_) + L" --exe Vendor.exe -o " + quoted(output_) + L" --quiet");
  ASSERT_EQ(built.exit_code, 0u) << built.standard_error;
  const std::vector<std::uint8_t> record = version_record_of(output_);
  const VS_FIXEDFILEINFO* fixed = fixed_file_info(record);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"ProductName", L"Vendor App"},  {L"FileDescription", L"Vendor App"}, {L"OriginalFilename", L"Vendor App.exe"},
      {L"InternalName", L"Vendor App"}, {L"FileVersion", L"0.0.0.0"},        {L"ProductVersion", L"0.0.0.0"},
      {L"CompanyName", L"<none>"},      {L"LegalCopyright", L"<none>"},
  };
  for (const auto& [key, value] : strings) {
    EXPECT_EQ(version_string(record, key), value) << fs::path(key).string();
  }
}

// Exit code 2 is for mistakes in the command line itself, 1 for inputs that turn out missing or
// malformed.
TEST_F(BuildRunTest, BadInputGetsOneLineAndNoOutput) {
  // This file exists and can be read, so the failure has to come from parsing it, unlike the case
  // of the missing icon.
  write_text(folder_.path() / L"broken.ico", "not an icon at all");
  const fs::path empty_folder = folder_.path() / L"empty";
  fs::create_directories(empty_folder);
  // The message is looked for anywhere in the error output, so a case gives just the part that
  // identifies its mistake.
  const struct {
    const wchar_t* label;
    std::wstring arguments;
    DWORD exit_code;
    const char* message;
  } cases[] = {
      {L"missing icon", quoted(vendor_) + L" --exe Vendor.exe --icon nothing.ico", 1, "cannot read"},
      {L"malformed icon", quoted(vendor_) + L" --exe Vendor.exe --icon " + quoted(folder_.path() / L"broken.ico"), 1,
       "is not an icon or PNG file"},
      {L"five-part version", quoted(vendor_) + L" --exe Vendor.exe --file-version 1.2.3.4.5", 2,
       "--file-version must be two to four numbers"},
      {L"version part too large", quoted(vendor_) + L" --exe Vendor.exe --product-version 1.2.3.70000", 2,
       "--product-version must be two to four numbers"},
      {L"folder without the executable", quoted(empty_folder) + L" --exe Vendor.exe", 1, "executable not found"},
      {L"launcher with a damaged compiled-in package",
       quoted(vendor_) + L" --exe Vendor.exe --stub " + quoted(program_folder() / L"portable_damaged.exe"), 1,
       "its compiled-in package is not valid: entry 1 runs past the end of the package"},
      {L"a stub that is no program", quoted(vendor_) + L" --exe Vendor.exe --stub " + quoted(icon_), 1,
       "is not a launcher twpack can use: it is not a PE image"},
  };
  // The cases share one output path, so a file left by one of them would also fail those after it.
  for (const auto& c : cases) {
    const std::string label = fs::path(c.label).string();
    const ProcessResult result = twpack(L"build " + c.arguments + L" -o " + quoted(output_));
    EXPECT_EQ(result.exit_code, c.exit_code) << label;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << label << ": " << result.standard_error;
    EXPECT_FALSE(fs::exists(output_)) << label;
    // Looks in the output's own folder, where a temporary file written beside it would be left.
    // The name part searched for is one that temporary files carry.
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      EXPECT_EQ(entry.path().wstring().find(L"twpack-"), std::wstring::npos) << label;  // no partial files
    }
  }
}

// Mistakes on the command line and in the output's name, as twpack.exe
// meets them: Windows compares names without regard to case, takes "/?" for
// help, and has the "\" separator.
TEST_F(BuildRunTest, CommandLineAndOutputMistakesAsWindowsSeesThem) {
  // The folder's own path in other letters: c:\users\...\vendor app\x.exe.
  std::wstring inside = (vendor_ / L"x.exe").wstring();
  // Changes the whole path, so a comparison that minds case would take it for another folder and
  // let the output through.
  for (wchar_t& c : inside) c = static_cast<wchar_t>(::towlower(c));
  const std::wstring build = L"build " + quoted(vendor_) + L" --exe Vendor.exe ";
  const std::wstring parent = folder_.path().wstring();
  const struct {
    const wchar_t* label;
    std::wstring arguments;
    DWORD exit_code;
    std::string message;
    // For the folder that is not there this is the folder itself, as twpack must not create it on
    // the way to failing.
    fs::path not_written;
    bool from_parent = false;  // run in the folder above the one packed
  } cases[] = {
      {L"output inside the folder, in another case", build + L"-o \"" + inside + L"\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe"},
      {L"output inside the folder, through \\.\\", build + L"-o \"" + parent + L"\\.\\Vendor App\\x.exe\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe"},
      {L"output inside the folder, after \\.\\", build + L"-o \"" + parent + L"\\Vendor App\\.\\x.exe\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe"},
      {L"output inside the folder, through ..", build + L"-o \"" + parent + L"\\Vendor App\\notes\\..\\x.exe\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe"},
      {L"output inside the folder, relative", build + L"-o \"Vendor App\\x.exe\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe", true},
      {L"folder relative, output inside it", L"build \"Vendor App\" --exe Vendor.exe -o \"" + inside + L"\"", 1,
       "lies inside the folder being packed", vendor_ / L"x.exe", true},
      {L"output folder not there", build + L"-o " + quoted(folder_.path() / L"none" / L"x.exe"), 1,
       utf8(folder_.path() / L"none") + "\\: no such folder", folder_.path() / L"none"},
      {L"unknown option", build + L"-o " + quoted(output_) + L" --icno a.ico", 2,
       "twpack: unknown option --icno; did you mean --icon?", output_},
  };
  // Kept to go back to, since the current folder belongs to the whole test process and later cases
  // would inherit a change.
  const fs::path test_folder = fs::current_path();
  for (const auto& c : cases) {
    const std::string label = fs::path(c.label).string();
    // twpack.exe starts in the test's current folder.
    if (c.from_parent) fs::current_path(folder_.path());
    const ProcessResult result = twpack(c.arguments);
    // Goes back before the checks, so they and the next case run in the usual folder.
    if (c.from_parent) fs::current_path(test_folder);
    EXPECT_EQ(result.exit_code, c.exit_code) << label;
    EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << label << ": " << result.standard_error;
    EXPECT_EQ(result.standard_output, "") << label;
    EXPECT_FALSE(fs::exists(c.not_written)) << label;
  }

  // A mistyped option gets a pointer to the help, not the whole usage text.
  const ProcessResult usage = twpack(build + L"-o " + quoted(output_) + L" --icno a.ico");
  EXPECT_NE(usage.standard_error.find("see 'twpack build --help'"), std::string::npos) << usage.standard_error;
  EXPECT_EQ(usage.standard_error.find("usage:"), std::string::npos) << usage.standard_error;

  const ProcessResult help = twpack(L"build /?");
  EXPECT_EQ(help.exit_code, 0u) << help.standard_error;
  // Searching backwards from position 0 can match just at the start, so this asks whether the help
  // begins with the usage line.
  EXPECT_EQ(help.standard_output.rfind("usage: twpack build ", 0), 0u) << help.standard_output;
}

// Version 1 of an application still runs when version 2, built to the same
// launcher file name, starts: version 2 extracts to a folder of its own and
// starts its own program with its own files, and version 1's folder goes at
// the first start after nothing in it runs.
TEST_F(BuildRunTest, EachBuildExtractsToItsOwnFolderAndTheOldOneGoesWhenUnused) {
  const fs::path launcher = folder_.path() / L"Upd.exe";
  const std::wstring prefix = L"meadowlarkbridge_upd_";
  // Both versions go to the same launcher path and differ in their files alone. old.txt is in
  // version 1 only, so it shows whether the two folders were mixed.
  const auto build = [&](const std::string& greeting, bool with_old_file) {
    write_text(vendor_ / L"data" / L"greeting.txt", greeting);
    if (with_old_file) {
      write_text(vendor_ / L"old.txt", "only in version 1");
    } else {
      fs::remove(vendor_ / L"old.txt");
    }
    const ProcessResult built =
        twpack(L"build " + quoted(vendor_) + L" --exe Vendor.exe -o " + quoted(launcher) + L" --quiet");
    EXPECT_EQ(built.exit_code, 0u) << built.standard_error;
  };
  // Lists the folders extracted so far for this launcher name. It is called again after each step,
  // as the set is what changes.
  const auto folders = [&] {
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(local_)) {
      if (entry.path().filename().wstring().starts_with(prefix)) found.insert(entry.path());
    }
    return found;
  };

  build("version 1", true);
  // The window keeps version 1's program, and so its folder, in use while version 2 starts. The
  // handle serves later to check that it lives and to close it.
  const HWND first = start_and_keep_running(launcher);
  const std::set<fs::path> first_folders = folders();
  // Without exactly one folder there would be nothing definite to take as version 1's in the next
  // line.
  ASSERT_EQ(first_folders.size(), 1u);
  const fs::path first_folder = *first_folders.begin();

  build("version 2", false);
  const fs::path report = folder_.path() / L"report.txt";
  const ProcessResult second = run(launcher, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()});
  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_EQ(second.standard_error, "");
  for (int waited = 0; waited < 300 && !fs::exists(report); ++waited) ::Sleep(100);
  std::set<fs::path> both = folders();
  // Stops the test here otherwise: taking the first folder out must leave one to call version 2's.
  ASSERT_EQ(both.size(), 2u) << "version 1's folder stays while its program runs";
  both.erase(first_folder);
  const fs::path second_folder = *both.begin();
  const std::string text = read_text(report);
  // The literal stands for two backslashes, so the report writes the separator doubled. The
  // folder's name in front shows that the program ran from version 2's folder, not from the one
  // still in use.
  EXPECT_NE(text.find(utf8(second_folder.filename()) + "\\\\Vendor.exe\n"), std::string::npos) << text;
  // The greeting is the file whose text differs between the builds, so this shows that version 2
  // read its own data.
  EXPECT_NE(text.find("asset\tversion 2\n"), std::string::npos) << text;
  // Version 1's files must be unchanged while its program still uses them.
  EXPECT_EQ(read_text(first_folder / L"data" / L"greeting.txt"), "version 1");
  EXPECT_TRUE(fs::exists(first_folder / L"old.txt")) << "version 2 took files of version 1's folder";
  EXPECT_FALSE(fs::exists(second_folder / L"old.txt"));
  EXPECT_TRUE(::IsWindow(first)) << "version 1's program still runs";

  close_application(first);
  // A further start of version 2, now that version 1's window is closed, is what removes the old
  // folder.
  EXPECT_EQ(run(launcher, L"x").exit_code, 0u);
  // Version 2's folder must be the same one as before: a repeated start uses it again and makes no
  // third.
  EXPECT_EQ(folders(), std::set<fs::path>{second_folder}) << "version 1's folder goes once nothing in it runs";
}

// Runs a launcher with no package given to it: it must end with an error that names the missing
// resource.
TEST_F(BuildRunTest, BareLauncherWithoutResourceFailsAndWritesNothing) {
  const fs::path bare = copy_launcher(L"Bare.exe", std::nullopt, L"portable_bare.exe");
  const ProcessResult result = run(bare);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.standard_error, "Error: \"TWPKG resource is missing\"\n");
  // The local folder, where the other launchers extract to, must still be empty, so the failure
  // comes before any folder is made.
  EXPECT_TRUE(snapshot_folder(local_).empty());
}

}  // namespace
}  // namespace portable::testing
