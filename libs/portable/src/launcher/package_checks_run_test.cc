// A launcher twpack wrote carries a check of each package: a byte damaged
// anywhere in them, names included, or in the check itself, ends the start
// before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

using PackageChecksRunTest = LauncherTest;

std::vector<char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset of the first `text` in `bytes` (the last, with `last`); fails
// the test when there is none.
std::size_t offset_of(const std::vector<char>& bytes, const std::string& text, bool last = false) {
  const auto found = last ? std::find_end(bytes.begin(), bytes.end(), text.begin(), text.end())
                          : std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  EXPECT_NE(found, bytes.end()) << text;
  return found == bytes.end() ? 0 : static_cast<std::size_t>(found - bytes.begin());
}

TEST_F(PackageChecksRunTest, ADamagedByteIsFoundBeforeAnythingIsWritten) {
  // The demo application as the vendor ships it: its files in the TWPKG
  // resource of the bare launcher, checks and all.
  const fs::path built = folder_.path() / L"Built.exe";
  const ProcessResult made = run(program_folder() / L"twpack.exe", L"build \"" + demo_app_folder().wstring() +
                                                                       L"\" --exe MeadowlarkBridge.exe -o \"" +
                                                                       built.wstring() + L"\" --quiet");
  ASSERT_EQ(made.exit_code, 0u) << made.standard_error;
  const std::string name = "data\\greeting.txt";
  const struct {
    const wchar_t* file;
    fs::path source;
    std::string anchor;  // where the damage goes: this text's first byte, plus `from_anchor`
    std::size_t from_anchor;
    bool digest = false;  // the damage goes into the entry's digest instead
    bool last = false;    // the anchor's last place in the file: the slot, not the launcher's own words
  } cases[] = {
      {L"Name.exe", built, name, 0},
      // The payload follows the name and its 4-byte length.
      {L"Payload.exe", built, name, name.size() + 4 + 10},
      {L"Digest.exe", built, name, 0, true},
      {L"Check.exe", built, "package checks = ", 17, false, true},
      {L"Resource Check.exe", built, "package checks = ", 17 + 17, false, true},
      // The compiled-in package of a launcher the build made.
      {L"Compiled.exe", program_folder() / L"portable.exe", ".\\MeadowlarkBridge.exe", 4},
  };
  for (const auto& c : cases) {
    const std::string label = fs::path(c.file).string();
    std::vector<char> bytes = read_bytes(c.source);
    std::size_t at = offset_of(bytes, c.anchor, c.last) + c.from_anchor;
    if (c.digest) {
      // After the payload, whose length (4 bytes, big-endian) follows the name.
      const std::size_t length_at = offset_of(bytes, name) + name.size();
      std::size_t payload = 0;
      for (std::size_t i = 0; i < 4; ++i) payload = payload << 8 | static_cast<unsigned char>(bytes[length_at + i]);
      at = length_at + 4 + payload + 5;
    }
    ASSERT_LT(at, bytes.size()) << label;
    // A hexadecimal digit stays one, so that the check still reads.
    const bool hexadecimal = std::isxdigit(static_cast<unsigned char>(bytes[at])) != 0;
    bytes[at] = bytes[at] == '0' ? '1' : (hexadecimal ? '0' : static_cast<char>(bytes[at] ^ 0x20));
    const fs::path launcher = folder_.path() / c.file;
    write_bytes(launcher, bytes);

    const FolderSnapshot before = snapshot_folder(local_);
    const ProcessResult result = run(launcher);
    EXPECT_EQ(result.exit_code, 6u) << label << ": " << result.standard_error;
    EXPECT_EQ(result.standard_output, "") << label;
    EXPECT_EQ(result.standard_error, "Error: \"" + label +
                                         " is damaged: download it again (its packed files do not match their "
                                         "check)\"\n")
        << label;
    EXPECT_EQ(snapshot_folder(local_), before) << label << " wrote something";
  }

  // Undamaged, it starts.
  const ProcessResult sound = run(built, L"--some-argument");
  EXPECT_EQ(sound.exit_code, 0u) << sound.standard_error;
}

}  // namespace
}  // namespace portable::testing
