// Fuzz target: the extraction (extract_entries.h) of a random package over
// a random starting disk, with a folder swapped for a link at a random call,
// the run killed at another, a file held open and the disk nearly full.
// Whatever happens, nothing outside the base folder changes; and a second
// start without those faults leaves every entry's file whole, or names the
// entry (damaged, or a line saying it could not be written).
#include <brotli/encode.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/memory_disk.h"
#include "extraction/extract_entries.h"
#include "package/entry_name.h"
#include "platform/digest.h"
#include "text/hex.h"

namespace {

using namespace portable;
using disk::MemoryDisk;

// Reads the input a byte at a time; zeros once it is used up.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// The names packages and disks are made of: few, so that they meet (a file
// where another's folder goes, names that differ in case only).
const char* const kEntryNames[] = {".\\a.txt",    ".\\sub\\b.txt", ".\\sub\\deeper\\c.txt", ".\\SUB\\B.TXT",
                                   ".\\a.txt\\x", ".\\sub",        ".\\sub\\deeper",        ".\\e.dll"};
const char* const kDiskNames[] = {"a.txt", "sub", "b.txt", "deeper", "c.txt", "x", "e.dll", "~tw7-0.tmp"};
const char* const kContents[] = {"", "alpha", "bravo and more", "a longer content that fills some of the disk"};

// A content's payload (whole or cut short) and digest, made once.
struct Payload {
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> cut;
  std::string digest;
};

const std::array<Payload, std::size(kContents)>& payloads() {
  static const auto made = [] {
    std::array<Payload, std::size(kContents)> all;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string_view content = kContents[i];
      std::vector<std::uint8_t> encoded(BrotliEncoderMaxCompressedSize(content.size()) + 16);
      std::size_t size = encoded.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                 reinterpret_cast<const std::uint8_t*>(content.data()), &size, encoded.data())) {
        __builtin_trap();
      }
      encoded.resize(size);
      all[i].whole = encoded;
      all[i].cut.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(size / 2));
      const auto digest = platform::md5({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
      if (!digest) __builtin_trap();
      all[i].digest = text::bytes_to_hex(*digest);
    }
    return all;
  }();
  return made;
}

class Lines final : public extraction::ExtractionReport {
 public:
  void output_line(const std::string&) override {}
  void error_line(const std::string& line) override { errors.push_back(line); }
  std::string failure_text(const Failure& failure) const override { return failure.text(); }
  std::vector<std::string> errors;
};

struct Start {
  std::vector<std::string> damaged;
  std::vector<std::string> errors;
};

Start extract(MemoryDisk& disk, const package::Package& package) {
  Start start;
  auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base"));
  if (!base) return start;
  package::WriteGate gate([] { return package::PackageVerdict{.damaged = false, .all_checked = false}; });
  Lines lines;
  const extraction::ExtractionPlace place{
      **base, {"app"}, platform::SystemPath::extended(u"C:\\base\\app"), "~tw7-", [](std::uint32_t process) {
        return process == 7;
      }};
  start.damaged = extraction::extract_entries(place, package, gate, lines);
  start.errors = std::move(lines.errors);
  return start;
}

bool named(const Start& start, const std::string& name) {
  for (const std::string& damaged : start.damaged) {
    if (damaged == name) return true;
  }
  for (const std::string& line : start.errors) {
    if (line.starts_with("failed to write " + name + ":")) return true;
  }
  return false;
}

// The disk's entry at the package name `name` below C:\base\app.
std::string path_of(std::string_view name) {
  std::string path = "C:\\base\\app";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") path += "\\" + std::string(component);
    start = end + 1;
  }
  return path;
}

// The snapshot's text without the count of names (hard links below the
// base folder come and go with the extraction).
std::string without_names(const std::string& shown) { return shown.substr(0, shown.find(" names=")); }

// The snapshot's text of a file as its content alone (a current file may be
// read-only).
std::string content_of(const std::string& shown) {
  std::string text = without_names(shown);
  if (text.ends_with(" read-only")) text.resize(text.size() - std::string_view(" read-only").size());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes{data, size};
  MemoryDisk disk;
  disk.add_file("C:\\outside\\a.txt", "theirs");
  disk.add_file("C:\\outside\\b.txt", "theirs", true);
  disk.add_file("C:\\outside\\sub\\b.txt", "theirs");
  disk.add_folder("C:\\base");
  const std::vector<std::string> outside = {"C:\\outside", "C:\\outside\\a.txt", "C:\\outside\\b.txt",
                                            "C:\\outside\\sub"};

  // The starting disk.
  std::vector<std::string> folders = {"C:\\base", "C:\\base\\app"};
  std::vector<std::string> held;
  for (int step = 0, steps = bytes.next() % 16; step < steps; ++step) {
    const std::uint8_t what = bytes.next();
    const std::string& folder = folders[bytes.next() % folders.size()];
    const std::string path = folder + "\\" + (folder == "C:\\base" ? "app" : kDiskNames[what / 8 % 8]);
    switch (what % 6) {
      case 0:
        disk.add_folder(path);
        if (folders.size() < 8) folders.push_back(path);
        break;
      case 1:
        disk.add_file(path, kContents[bytes.next() % std::size(kContents)], (what & 64) != 0);
        break;
      case 2:
        disk.add_link(path, outside[bytes.next() % outside.size()]);
        break;
      case 3:
        disk.add_hard_link(path, (what & 64) != 0 ? "C:\\outside\\b.txt" : "C:\\outside\\a.txt");
        break;
      case 4:
        held.push_back(path);
        break;
      default:
        break;
    }
  }
  // The package.
  package::Package package;
  for (int entry = 0, entries = bytes.next() % 8; entry < entries; ++entry) {
    const std::uint8_t what = bytes.next();
    const Payload& payload = payloads()[what % std::size(kContents)];
    const bool broken = (what & 0x80) != 0 && (what & 0x40) != 0;
    package.entries.push_back(
        {kEntryNames[bytes.next() % std::size(kEntryNames)], payload.digest, broken ? payload.cut : payload.whole});
  }
  // The faults.
  const std::uint64_t swap_at = bytes.next();
  // Below the base folder: the base itself is the user's path, whose links
  // are followed on purpose.
  const std::string swapped = folders[1 + bytes.next() % (folders.size() - 1)];
  const std::uint64_t kill_at = bytes.next();
  const std::uint8_t capacity = bytes.next();
  if (capacity != 0) disk.set_capacity(std::uint64_t{capacity} * 2);
  for (const std::string& path : held) disk.hold_file(path);
  const auto before = disk.snapshot("C:\\outside");

  disk.before_call = [&](std::uint64_t call, std::string_view) {
    if (call == swap_at) (void)disk.swap_for_link(swapped, "C:\\outside");
  };
  if (kill_at != 0) disk.kill_at(kill_at);
  (void)extract(disk, package);

  // A second start, without faults.
  disk.before_call = nullptr;
  disk.kill_at(0);
  disk.set_capacity(UINT64_MAX);
  for (const std::string& path : held) disk.release_file(path);
  const Start second = extract(disk, package);

  // Outside, neither content nor attributes changed, and nothing was added
  // or removed.
  const auto after = disk.snapshot("C:\\outside");
  if (after.size() != before.size()) __builtin_trap();
  for (const auto& [path, shown] : before) {
    const auto found = after.find(path);
    if (found == after.end() || without_names(found->second) != without_names(shown)) __builtin_trap();
  }
  // Every entry that is the last of its name is whole or named.
  const auto inside = disk.snapshot("C:\\base");
  for (std::size_t i = 0; i < package.entries.size(); ++i) {
    const package::PackageEntry& entry = package.entries[i];
    bool last = true;
    for (std::size_t j = i + 1; j < package.entries.size(); ++j) {
      last = last && package::windows_name_key(package.entries[j].name) != package::windows_name_key(entry.name);
    }
    if (!last || named(second, entry.name)) continue;
    // The disk keeps the case the file was made with: look it up by key.
    std::string found;
    const std::string key = package::windows_name_key(path_of(entry.name));
    for (const auto& [path, shown] : inside) {
      if (package::windows_name_key(path) == key) found = shown;
    }
    std::string content;
    for (std::size_t c = 0; c < std::size(kContents); ++c) {
      if (payloads()[c].digest == entry.digest) content = kContents[c];
    }
    if (content_of(found) != "file " + content) __builtin_trap();
  }
  return 0;
}
