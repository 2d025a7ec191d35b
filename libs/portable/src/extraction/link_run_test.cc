// Links that someone else made in the launcher's folder, under a real
// system: whatever stands there, a start writes, reads for a decision and
// deletes nothing through a link, and the folder the link points to stays
// byte for byte as it was.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>

#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

using FolderContent = std::map<std::wstring, std::string>;

// Every file below `root` with its bytes; folders by name alone.
FolderContent content_of(const fs::path& root) {
  FolderContent content;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::wstring relative = entry.path().lexically_relative(root).wstring();
    content[relative] = entry.is_directory() ? "<folder>" : read_text(entry.path());
  }
  return content;
}

class LinkRunTest : public LauncherTest {
 public:  // the cases' planting functions take the fixture
  // A user's folder outside the launcher's, holding files by the names the
  // package and a dropped-file line use, with other content.
  LinkRunTest() { fill_outside(); }

  // A local folder and a user's folder of their own for case `index`, the
  // local one taking the place of the local application-data folder.
  std::unique_ptr<LocalAppDataRedirect> begin_case(int index) {
    local_case_ = folder_.path() / (L"Local " + std::to_wstring(index));
    outside_ = folder_.path() / (L"Outside " + std::to_wstring(index));
    fs::create_directories(local_case_);
    dir_.clear();
    fill_outside();
    return std::make_unique<LocalAppDataRedirect>(local_case_);
  }

  void fill_outside() {
    write_text(outside_ / L"greeting.txt", "the user's own greeting");
    write_text(outside_ / L"keep.txt", "the user's own file");
    write_text(outside_ / L"meta.toml", "timestamp = 1\nfile = .\\keep.txt\n");
    write_text(outside_ / L"data" / L"greeting.txt", "the user's data");
  }

  fs::path launcher() {
    fs::path path = folder_.path() / L"Link Test.exe";
    if (!fs::exists(path)) copy_launcher(L"Link Test.exe");
    return path;
  }

  // The extraction directory, as the first start made it (links planted
  // later may begin with the same prefix).
  fs::path extraction_dir() {
    if (dir_.empty()) {
      for (const auto& entry : fs::directory_iterator(local_case_)) {
        if (entry.path().filename().wstring().starts_with(kPrefix)) dir_ = entry.path();
      }
    }
    EXPECT_FALSE(dir_.empty()) << "no extraction directory";
    return dir_;
  }

  // Marks the folder as filled by another build: the next start empties it.
  void make_stale() { write_text(extraction_dir() / L"meta.toml", "timestamp = 1\n"); }

  // Replaces `path` (a file or folder of the extraction directory) by a
  // unix link to `target`.
  void plant_link(const fs::path& path, const fs::path& target) {
    fs::remove_all(path);
    ASSERT_TRUE(make_unix_link(path, target)) << path.string();
  }

  static constexpr const wchar_t* kPrefix = L"meadowlarkbridge_link_test_";
  fs::path local_case_ = local_;
  fs::path outside_ = folder_.path() / L"Outside";
  fs::path dir_;
};

// Each case plants links after a first start, then starts again: the
// outside folder is unchanged and the application starts.
TEST_F(LinkRunTest, NothingOutsideChangesWhateverLinksStandInTheFolder) {
  const struct {
    const char* label;
    std::function<void(LinkRunTest&)> plant;
  } cases[] = {
      {"a folder link where data\\ goes",
       [](LinkRunTest& t) { t.plant_link(t.extraction_dir() / L"data", t.outside_ / L"data"); }},
      {"a folder link where data\\ goes, stale",
       [](LinkRunTest& t) {
         t.plant_link(t.extraction_dir() / L"data", t.outside_ / L"data");
         t.make_stale();
       }},
      {"a file link where a file goes",
       [](LinkRunTest& t) {
         t.plant_link(t.extraction_dir() / L"data" / L"greeting.txt", t.outside_ / L"greeting.txt");
       }},
      {"a dropped file below a folder link",
       [](LinkRunTest& t) {
         t.plant_link(t.extraction_dir() / L"data", t.outside_);
         const std::string stamp = read_text(t.extraction_dir() / L"meta.toml");
         write_text(t.extraction_dir() / L"meta.toml", stamp + "file = .\\data\\keep.txt\n");
       }},
      {"a dropped file that is a file link",
       [](LinkRunTest& t) {
         ASSERT_TRUE(make_unix_link(t.extraction_dir() / L"keep.txt", t.outside_ / L"keep.txt"));
         const std::string stamp = read_text(t.extraction_dir() / L"meta.toml");
         write_text(t.extraction_dir() / L"meta.toml", stamp + "file = .\\keep.txt\n");
       }},
      {"file and folder links in a stale folder",
       [](LinkRunTest& t) {
         ASSERT_TRUE(make_unix_link(t.extraction_dir() / L"extra.txt", t.outside_ / L"keep.txt"));
         ASSERT_TRUE(make_unix_link(t.extraction_dir() / L"extra", t.outside_ / L"data"));
         t.make_stale();
       }},
      {"an old build's folder that is a link",
       [](LinkRunTest& t) { ASSERT_TRUE(make_unix_link(t.local_case_ / (std::wstring(kPrefix) + L"1"), t.outside_)); }},
      {"an old build's folder holding file links",
       [](LinkRunTest& t) {
         const fs::path old = t.local_case_ / (std::wstring(kPrefix) + L"2");
         fs::create_directories(old);
         ASSERT_TRUE(make_unix_link(old / L"meta.toml", t.outside_ / L"meta.toml"));
         ASSERT_TRUE(make_unix_link(old / L"keep.txt", t.outside_ / L"keep.txt"));
         ASSERT_TRUE(make_unix_link(old / L"data", t.outside_ / L"data"));
       }},
      {"a folder link where a file goes",
       [](LinkRunTest& t) { t.plant_link(t.extraction_dir() / L"meadowlark_core.dll", t.outside_ / L"data"); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto redirect = begin_case(index++);
    const ProcessResult first = run(launcher(), L"x");
    ASSERT_EQ(first.exit_code, 0u) << first.standard_error;
    (void)extraction_dir();  // named before links that look like it are planted
    c.plant(*this);
    const FolderContent before = content_of(outside_);

    const ProcessResult result = run(launcher(), L"x");
    EXPECT_EQ(content_of(outside_), before) << result.standard_output << result.standard_error;
    EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
    EXPECT_NE(result.standard_output.find("executing "), std::string::npos) << result.standard_output;
    // A link that stays is named, and nothing is written through it.
    if (result.standard_error.find("cannot remove the link") == std::string::npos) {
      EXPECT_EQ(read_text(extraction_dir() / L"data" / L"greeting.txt"),
                read_text(demo_app_folder() / L"data" / L"greeting.txt"));
    }
  }
}

// A file link where a file goes is replaced by the package's file, which
// then stands as a file of its own.
TEST_F(LinkRunTest, AFileLinkIsReplacedNotWrittenThrough) {
  run(launcher(), L"x");
  plant_link(extraction_dir() / L"data" / L"greeting.txt", outside_ / L"greeting.txt");
  const ProcessResult result = run(launcher(), L"x");
  EXPECT_EQ(read_text(outside_ / L"greeting.txt"), "the user's own greeting");
  const std::string greeting = read_text(demo_app_folder() / L"data" / L"greeting.txt");
  EXPECT_EQ(read_text(extraction_dir() / L"data" / L"greeting.txt"), greeting);
  // Replaced, the file is the launcher's: a change to it is the launcher's
  // to repair, and the user's file stays as it was.
  write_text(extraction_dir() / L"data" / L"greeting.txt", "edited");
  run(launcher(), L"x");
  EXPECT_EQ(read_text(extraction_dir() / L"data" / L"greeting.txt"), greeting);
  EXPECT_EQ(read_text(outside_ / L"greeting.txt"), "the user's own greeting");
  EXPECT_EQ(result.standard_error, "");
}

// The launcher's folder itself a link: it is never entered, and nothing is
// started from it while it stays.
TEST_F(LinkRunTest, TheFolderItselfALinkIsNeverEntered) {
  run(launcher(), L"x");
  const fs::path dir = extraction_dir();
  write_text(outside_ / L"MeadowlarkBridge.exe", "not the application");
  plant_link(dir, outside_);
  const FolderContent before = content_of(outside_);
  const ProcessResult result = run(launcher(), L"x");
  EXPECT_EQ(content_of(outside_), before) << result.standard_output << result.standard_error;
  if (result.exit_code != 0) {
    EXPECT_NE(result.standard_error.find("cannot remove the link"), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_output.find("executing "), std::string::npos) << result.standard_output;
  }
}

}  // namespace
}  // namespace portable::testing
