// A start on a disk too small for the application: it must end normally,
// name each file it could not write, leave no file that looks whole but is
// not, and the next start, with room again, must repair every file.
//
// The disk is a small tmpfs that CTest mounts on the Linux side
// (scripts/lib/small-disk.sh) and names in PORTABLE_SMALL_DISK as a Wine
// path; without it (no right to mount) the test skips.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// The path below the extraction directory of a stored name (".\dir\file").
fs::path relative_path(const std::string& name) {
  std::string relative = name.substr(2);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return fs::path(std::u8string(relative.begin(), relative.end()));
}

class FullDiskRunTest : public LauncherTest {
 protected:
  void SetUp() override {
    const wchar_t* disk = ::_wgetenv(L"PORTABLE_SMALL_DISK");
    if (disk == nullptr || !fs::exists(fs::path(disk) / L"small-disk")) {
      GTEST_SKIP() << "no small disk mounted (PORTABLE_SMALL_DISK; mounting a tmpfs needs root): "
                      "the start on a full disk is not tried";
    }
    disk_ = disk;
    local_on_disk_ = disk_ / L"Local App Data";
    std::error_code ignored;
    fs::remove_all(local_on_disk_, ignored);
    fs::create_directories(local_on_disk_);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!local_on_disk_.empty()) fs::remove_all(local_on_disk_, ignored);
    if (!disk_.empty()) fs::remove(filler(), ignored);
  }

  fs::path filler() const { return disk_ / L"filler.bin"; }

  // Fills the disk until about `room` bytes are left.
  void fill_leaving(std::uint64_t room) {
    ULARGE_INTEGER free{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(disk_.wstring().c_str(), &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, room);
    std::ofstream out(filler(), std::ios::binary);
    const std::string block(64 << 10, 'f');
    for (std::uint64_t left = free.QuadPart - room; left > 0 && out;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      out.write(block.data(), static_cast<std::streamsize>(piece));
      left -= piece;
    }
  }

  fs::path disk_;
  fs::path local_on_disk_;
};

TEST_F(FullDiskRunTest, SaysWhatItCouldNotWriteAndTheNextStartRepairs) {
  LocalAppDataRedirect redirect(local_on_disk_);

  // Six entries of 384 KiB that do not compress, after the demo's three files.
  std::vector<RealEntry> entries;
  std::vector<RealFile> expected;
  for (const std::string& name : kDemoNames)
    expected.push_back({name, read_text(demo_app_folder() / relative_path(name))});
  std::mt19937 random(5);
  for (int i = 0; i < 6; ++i) {
    std::string content(384 << 10, '\0');
    for (char& c : content) c = static_cast<char>(random());
    entries.push_back({{".\\big\\" + std::to_string(i) + ".bin", content}});
    expected.push_back(entries.back().file);
  }
  const fs::path launcher = copy_launcher(L"Full Disk.exe", real_package(entries, ".\\MeadowlarkBridge.exe"));

  fill_leaving(1 << 20);
  const ProcessResult full = run(launcher, L"x");
  std::printf("start on a full disk, standard error:\n%s", full.standard_error.c_str());
  EXPECT_EQ(full.exit_code, 0u) << "ended as a crash";
  EXPECT_NE(full.standard_output.find("executing "), std::string::npos) << "the application was still started";
  // A failed write is named once, as a failed write: no size line, no
  // second write.
  EXPECT_EQ(full.standard_error.find("Extracted byte count mismatch"), std::string::npos);

  fs::path dir;
  for (const auto& entry : fs::directory_iterator(local_on_disk_)) dir = entry.path();
  ASSERT_FALSE(dir.empty()) << "no extraction directory";
  std::size_t not_written = 0;
  for (const RealFile& file : expected) {
    const fs::path path = dir / relative_path(file.name);
    std::error_code error;
    const bool exists = fs::is_regular_file(path, error);
    const std::string on_disk = exists ? read_text(path) : std::string();
    if (exists && on_disk == file.content) continue;
    ++not_written;
    EXPECT_FALSE(exists && on_disk.size() == file.content.size()) << file.name << " looks whole but is not";
    const std::string target = utf8(dir) + "\\" + file.name;
    EXPECT_NE(full.standard_error.find(target + ":"), std::string::npos)
        << "no line names " << file.name << ", which could not be written";
  }
  EXPECT_GT(not_written, 0u) << "the disk was not too small";

  // Room again: the next start puts every file right.
  fs::remove(filler());
  const ProcessResult repaired = run(launcher, L"x");
  EXPECT_EQ(repaired.exit_code, 0u);
  EXPECT_EQ(repaired.standard_error, "");
  for (const RealFile& file : expected) {
    EXPECT_EQ(md5_hex(read_text(dir / relative_path(file.name))), md5_hex(file.content))
        << file.name << " after the repair";
  }
}

TEST_F(FullDiskRunTest, AStampFileThatDoesNotFitIsNotWrittenAndTheNextStartDropsEveryFile) {
  LocalAppDataRedirect redirect(local_on_disk_);

  // Forty small files (a page each) with long names: listing them all takes
  // the stamp file past one page.
  constexpr std::uint64_t kPage = 4096;
  std::vector<RealEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(
        {{".\\plugins\\" + std::string(120, 'p') + std::to_string(i) + ".dll", "plugin " + std::to_string(i)}});
  }
  const fs::path launcher = copy_launcher(L"Stamp Full.exe", real_package(entries, ".\\MeadowlarkBridge.exe"));

  // Room for every file and one page more: the files fit, the stamp does not.
  std::uint64_t pages = entries.size();
  for (const std::string& name : kDemoNames)
    pages += (fs::file_size(demo_app_folder() / relative_path(name)) + kPage - 1) / kPage;
  fill_leaving((pages + 1) * kPage);
  const ProcessResult full = run(launcher, L"x");
  EXPECT_EQ(full.exit_code, 0u) << full.standard_error;
  EXPECT_NE(full.standard_output.find("executing "), std::string::npos) << "the application was still started";

  fs::path dir;
  for (const auto& entry : fs::directory_iterator(local_on_disk_)) dir = entry.path();
  ASSERT_FALSE(dir.empty()) << "no extraction directory";
  for (const RealEntry& entry : entries) {
    ASSERT_EQ(read_text(dir / relative_path(entry.file.name)), entry.file.content)
        << entry.file.name << ": the disk was too small for the files themselves\n"
        << full.standard_error;
  }
  EXPECT_EQ(full.standard_error.rfind("failed to write meta.toml: ", 0), 0u) << full.standard_error;
  EXPECT_EQ(std::count(full.standard_error.begin(), full.standard_error.end(), '\n'), 1) << full.standard_error;
  // No stamp that claims this build without naming every file it wrote.
  if (fs::exists(dir / L"meta.toml")) {
    const std::string stamp_file = read_text(dir / L"meta.toml");
    for (const RealEntry& entry : entries) {
      EXPECT_NE(stamp_file.find("file = " + entry.file.name + "\n"), std::string::npos)
          << entry.file.name << " missing from\n"
          << stamp_file;
    }
  }

  // Room again, and the same build with a resource that drops every file:
  // none of them stays.
  fs::remove(filler());
  ASSERT_TRUE(set_package_resource(launcher, real_package({{{".\\other.txt", "other"}}}, ".\\MeadowlarkBridge.exe")));
  const ProcessResult dropped = run(launcher, L"x");
  EXPECT_EQ(dropped.exit_code, 0u);
  EXPECT_EQ(dropped.standard_error, "");
  for (const RealEntry& entry : entries) {
    EXPECT_FALSE(fs::exists(dir / relative_path(entry.file.name))) << entry.file.name << " stayed";
  }
  EXPECT_EQ(read_text(dir / L"other.txt"), "other");
}

}  // namespace
}  // namespace portable::testing
