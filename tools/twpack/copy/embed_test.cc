#include "copy/embed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <brotli/encode.h>

#include "copy/build.h"
#include "copy/copy_test_support.h"
#include "package/package_writer.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/pe_image.h"
#include "pe_edit/test_image.h"
#include "pe_edit/test_png.h"
#include "platform/digest.h"
#include "testing/package_fixture.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using pe_edit::testing::build_test_image;
using pe_edit::testing::launcher_like_resources;
using pe_edit::testing::TestImage;
using test_support::brand_launcher;
using test_support::embed_in_image;
using test_support::embed_package;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A valid package naming `executable`, and no files.
std::vector<std::uint8_t> package_naming(std::string_view executable) {
  // With no entries the package is just this 16-byte lead followed by the program path, so
  // ".\App.exe" gives 25 bytes. The path names no file of the package, which check_merged_names
  // refuses; such a package therefore serves as a launcher's compiled-in one, or goes through
  // embed_in_image.
  return bytes_of("tarnwicktarnwick" + std::string(executable));
}

// A launcher-like image: its compiled-in package section (the length, then
// the bytes) and the resources a launcher has.
std::vector<std::uint8_t> launcher_image(std::vector<std::uint8_t> compiled, std::uint16_t machine = 0x8664) {
  TestImage fixture;
  fixture.machine = machine;
  std::vector<std::uint8_t> section;
  // The length is 8 bytes little-endian, written as a low half and a zero high half: a 16-byte
  // package gives 16, 0, 0, 0, 0, 0, 0, 0 and then its bytes.
  pe_edit::put_u32(section, static_cast<std::uint32_t>(compiled.size()));
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), compiled.begin(), compiled.end());
  fixture.sections.push_back({".twpkg", section});
  fixture.resources = launcher_like_resources();
  // The old TWPKG is in US English while embed writes its own in the neutral language. A copy that
  // merely added the new one would hold two, which the resource count in the first test would
  // show.
  fixture.resources.push_back(
      {{{pe_edit::kRcdataType, {}}, {0, u"TWPKG"}, pe_edit::kUsEnglish}, bytes_of("old package")});
  return build_test_image(fixture);
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  // Binary mode and stream-buffer iterators take the bytes as they are, whitespace included. A
  // file that cannot be opened reads as an empty vector, not as an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a read
  // that follows sees the whole file. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An .ico file of `count` PNG images.
std::vector<std::uint8_t> icon_file(std::uint16_t count) {
  const std::vector<std::uint8_t> png = pe_edit::testing::png_file(16, 16);
  // The .ico header is 6 bytes: a reserved zero, the type 1 for icons, and the image count. One
  // 16-byte entry for each image follows, then the images themselves.
  std::vector<std::uint8_t> out = {0, 0, 1, 0};
  pe_edit::put_u16(out, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    // The entries claim sizes of 16, 32, 48 and so on, which keeps them distinct although they all
    // carry the same PNG bytes. Width and height are single bytes, so a 16th image's 256 would be
    // stored as 0, the format's own way to write 256.
    out.insert(out.end(), {static_cast<std::uint8_t>(16 * (i + 1)), static_cast<std::uint8_t>(16 * (i + 1)), 0, 0});
    pe_edit::put_u16(out, 1);
    pe_edit::put_u16(out, 32);
    pe_edit::put_u32(out, static_cast<std::uint32_t>(png.size()));
    // An image's offset counts from the start of the file, past the header and all entries: with 3
    // images the first lies at 6 + 16 * 3 = 54, and the next ones follow at steps of the PNG's
    // size.
    pe_edit::put_u32(out, static_cast<std::uint32_t>(6 + 16 * count + png.size() * i));
  }
  for (std::uint16_t i = 0; i < count; ++i) out.insert(out.end(), png.begin(), png.end());
  return out;
}

std::vector<const pe_edit::Resource*> of_type(const std::vector<pe_edit::Resource>& resources, std::uint16_t type) {
  // The result points into `resources`, so that vector must outlive it and stay unchanged; a
  // temporary must not be passed.
  std::vector<const pe_edit::Resource*> found;
  for (const pe_edit::Resource& resource : resources) {
    // The key compared has a numeric type and an empty name, so a resource whose type is given by
    // a text name does not match.
    if (resource.key.type == pe_edit::ResourceName{type, {}}) found.push_back(&resource);
  }
  return found;
}

// A package whose one entry, the program App.exe, holds `program`.
std::vector<std::uint8_t> package_with_program(const std::vector<std::uint8_t>& program) {
  std::vector<std::uint8_t> payload(BrotliEncoderMaxCompressedSize(program.size()) + 16);
  std::size_t size = payload.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 20, BROTLI_MODE_GENERIC, program.size(), program.data(), &size, payload.data()));
  payload.resize(size);
  const auto digest = portable::platform::md5(program);
  const std::string digest_text = digest ? portable::text::bytes_to_hex(*digest) : std::string();
  const portable::package::EntryToWrite entry{".\\App.exe", payload, digest_text};
  return portable::package::write_package(std::span(&entry, 1), ".\\App.exe");
}

class EmbedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time, in one process or
    // several, out of each other's folders.
    root_ = fs::temp_directory_path() / ("twpack-embed-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an interrupted run with the same process id would otherwise bring its old
    // outputs into the checks that a file does not exist.
    fs::remove_all(root_);
    fs::create_directories(root_);
    write_bytes(root_ / "app.ico", icon_file(3));
    // A package a launcher would run on: its program path names its file,
    // a Windows program.
    write_bytes(root_ / "app.twpkg", package_with_program(build_test_image(TestImage{})));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(EmbedTest, SetsThePackageIconAndRecordAndKeepsTheRest) {
  const auto launcher = pe_edit::read_pe_image(launcher_image(package_naming(".\\Demo.exe")));
  ASSERT_TRUE(launcher) << launcher.failure().text();
  Branding branding;
  branding.icon = root_ / "app.ico";
  branding.own_version_record = true;
  const auto package = package_naming(".\\App.exe");
  // The name passed here is what the new version record must carry; the launcher image itself has
  // no file name in this test.
  const auto written = embed_in_image(*launcher, package, branding, "My App.exe");
  ASSERT_TRUE(written) << written.failure().text();
  const auto image = pe_edit::read_pe_image(*written);
  ASSERT_TRUE(image) << image.failure().text();
  const std::vector<pe_edit::Resource>& resources = image->resources;

  const auto packages = of_type(resources, pe_edit::kRcdataType);
  const auto twpkg = std::find_if(packages.begin(), packages.end(),
                                  [](const pe_edit::Resource* r) { return r->key.name.text == u"TWPKG"; });
  // This has to be an assertion that stops the test, since the next lines dereference the
  // iterator.
  ASSERT_NE(twpkg, packages.end());
  EXPECT_EQ((*twpkg)->bytes, package);
  EXPECT_EQ((*twpkg)->key.language, pe_edit::kNeutralLanguage);
  EXPECT_EQ(packages.size(), 2u) << "one TWPKG in any language, and NOTES";

  // Icons: exactly the file's images as 1..3, one group naming exactly them.
  const auto icons = of_type(resources, pe_edit::kIconType);
  ASSERT_EQ(icons.size(), 3u);
  for (std::size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(icons[i]->key.name.id, i + 1);
  const auto groups = of_type(resources, pe_edit::kGroupIconType);
  ASSERT_EQ(groups.size(), 1u);
  const std::vector<std::uint8_t>& group = groups[0]->bytes;
  // A group is a 6-byte header and 14 bytes for each image, here 6 + 3 * 14 = 48. The icon's id is
  // the last 2 bytes of an entry, at offset 12 in it, so the three ids are read at 18, 32 and 46
  // and must match the icon resources' 1, 2 and 3.
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(*pe_edit::u16_at(group, 6 + 14 * i + 12), i + 1) << "entry " << i;

  // The record is the output's own.
  const auto versions = of_type(resources, pe_edit::kVersionType);
  ASSERT_EQ(versions.size(), 1u);
  const std::vector<std::uint8_t>& record = versions[0]->bytes;
  // Version records hold their strings as UTF-16, so the bytes are viewed as 2-byte units and
  // searched as text; the binary fields between the strings do not disturb the search.
  const std::u16string text(reinterpret_cast<const char16_t*>(record.data()), record.size() / 2);
  EXPECT_NE(text.find(u"My App.exe"), std::u16string::npos);
  EXPECT_EQ(text.find(u"Demo"), std::u16string::npos);

  // The manifest and the named RCDATA stay, with their languages.
  const auto manifests = of_type(resources, pe_edit::kManifestType);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0]->key.language, pe_edit::kUsEnglish);
  EXPECT_EQ(manifests[0]->bytes, bytes_of("<assembly/>"));
}

TEST_F(EmbedTest, WithoutBrandingTheIconAndRecordStay) {
  const auto launcher = pe_edit::read_pe_image(launcher_image(package_naming(".\\Demo.exe")));
  ASSERT_TRUE(launcher);
  const auto written = embed_in_image(*launcher, package_naming(".\\App.exe"), {}, "out.exe");
  ASSERT_TRUE(written) << written.failure().text();
  const auto image = pe_edit::read_pe_image(*written);
  ASSERT_TRUE(image);
  for (const std::uint16_t type :
       {pe_edit::kIconType, pe_edit::kGroupIconType, pe_edit::kVersionType, pe_edit::kManifestType}) {
    // Resources are paired by position within their type, so this also requires that their order
    // is kept. The size assertion comes first because the loop indexes both lists by the length of
    // `before`.
    const auto before = of_type(launcher->resources, type), after = of_type(image->resources, type);
    ASSERT_EQ(before.size(), after.size()) << type;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(before[i]->key, after[i]->key) << type;
      EXPECT_EQ(before[i]->bytes, after[i]->bytes) << type;
    }
  }
}

TEST_F(EmbedTest, SameInputsGiveTheSameBytes) {
  // The launcher's built-in package has no entries and names no program here, so the program and
  // its file both come from app.twpkg, and the merged package passes embed's checks.
  write_bytes(root_ / "launcher.exe", launcher_image(bytes_of("tarnwicktarnwick")));
  Branding branding;
  branding.icon = root_ / "app.ico";
  // The product name has UTF-8 bytes outside ASCII, so its conversion for the version record is
  // part of what must repeat exactly.
  branding.product_name = "\xC3\x89t\xC3\xA9";
  branding.file_version = "1.2.3.4";
  std::string notes;
  // Both outputs have the same file name, because the version record carries it; only the folder
  // differs. Unequal bytes would thus mean that the folder, or something that changes from run to
  // run, had got into the file.
  for (const char* output : {"a/App.exe", "b/App.exe"}) {
    fs::create_directories((root_ / output).parent_path());
    ASSERT_TRUE(embed_package(root_ / "launcher.exe", root_ / "app.twpkg", root_ / output, branding, notes));
  }
  EXPECT_EQ(read_bytes(root_ / "a/App.exe"), read_bytes(root_ / "b/App.exe"));
  EXPECT_EQ(notes, "");
}

// brand: the icon and record as build writes them, the packages and the
// subsystem as they were; a bad icon writes nothing.
TEST_F(EmbedTest, BrandChangesTheIconAndRecordAndKeepsThePackages) {
  const auto before = launcher_image(package_naming(".\\Demo.exe"));
  write_bytes(root_ / "launcher.exe", before);
  Branding branding;
  branding.icon = root_ / "app.ico";
  branding.file_version = "1.2.3.4";
  std::string notes;
  // Without a subsystem the copy keeps the launcher's, which the comparison of pe_subsystem below
  // relies on.
  ASSERT_TRUE(brand_launcher(root_ / "launcher.exe", root_ / "Tool.exe", branding, std::nullopt, notes));
  EXPECT_EQ(notes, "");
  const auto launcher = pe_edit::read_pe_image(before);
  const auto image = pe_edit::read_pe_image(read_bytes(root_ / "Tool.exe"));
  ASSERT_TRUE(launcher && image) << image.failure().text();
  EXPECT_EQ(of_type(image->resources, pe_edit::kIconType).size(), 3u);
  const auto versions = of_type(image->resources, pe_edit::kVersionType);
  ASSERT_EQ(versions.size(), 1u);
  const std::u16string text(reinterpret_cast<const char16_t*>(versions[0]->bytes.data()),
                            versions[0]->bytes.size() / 2);
  EXPECT_NE(text.find(u"Tool.exe"), std::u16string::npos);
  EXPECT_NE(text.find(u"1.2.3.4"), std::u16string::npos);
  // Comparing the number of RCDATA resources catches one that was dropped or added; the loop after
  // it looks only at the bytes of those named TWPKG.
  EXPECT_EQ(of_type(image->resources, pe_edit::kRcdataType).size(),
            of_type(launcher->resources, pe_edit::kRcdataType).size());
  for (const pe_edit::Resource* resource : of_type(image->resources, pe_edit::kRcdataType)) {
    if (resource->key.name.text == u"TWPKG") {
      EXPECT_EQ(resource->bytes, bytes_of("old package"));
    }
  }
  EXPECT_TRUE(
      std::ranges::equal(*pe_edit::section_bytes(*image, ".twpkg"), *pe_edit::section_bytes(*launcher, ".twpkg")));
  EXPECT_EQ(pe_edit::pe_subsystem(read_bytes(root_ / "Tool.exe")), pe_edit::pe_subsystem(before));

  write_bytes(root_ / "broken.ico", bytes_of("not an icon"));
  branding.icon = root_ / "broken.ico";
  // A valid subsystem change is asked for together with the bad icon, so the absent output shows
  // that one bad input stops the whole copy.
  const Status refused =
      brand_launcher(root_ / "launcher.exe", root_ / "Broken.exe", branding, pe_edit::Subsystem::kConsole, notes);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.failure().text().find("is not an icon or PNG file"), std::string::npos) << refused.failure().text();
  EXPECT_FALSE(fs::exists(root_ / "Broken.exe"));
}

// build streams the package it packs into the file a piece at a time, with
// the bytes embed writes when it holds the package (written by create)
// whole, whatever the package's length (padding after it, offsets of what
// follows, checksum).
TEST_F(EmbedTest, BuildStreamedGivesTheBytesOfCreateThenEmbed) {
  write_bytes(root_ / "launcher.exe", launcher_image(package_naming(".\\Demo.exe")));
  Branding branding;
  branding.icon = root_ / "app.ico";
  branding.own_version_record = true;
  const fs::path app = root_ / "app";
  fs::create_directories(app);
  write_bytes(app / "App.exe", build_test_image(TestImage{}));
  // The lengths 0 to 3 move the package's end a byte or so at a time, to meet different amounts of
  // padding; 5000 and 70001 make the package long enough to need more than a small buffer.
  for (const std::size_t extra : {0, 1, 2, 3, 5000, 70001}) {
    // Packages of many lengths: `extra` bytes that do not compress.
    std::vector<std::uint8_t> content(extra);
    // A fixed multiplicative sequence stands in for random data, so a failure repeats on the next
    // run. It starts 0, 187, 119: for i = 1, 2654435761 >> 13 is 324027, whose low byte is 187.
    for (std::size_t i = 0; i < extra; ++i) content[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    write_bytes(app / "data.bin", content);
    // This replaces the app.twpkg from SetUp. The package and both outputs lie outside the folder
    // `app`, so later rounds do not pack them and the file count stays 2.
    ASSERT_TRUE(create_package({app, "App.exe", root_ / "app.twpkg"}).outcome);
    // One output name: the version record carries it.
    fs::create_directories(root_ / "held");
    fs::create_directories(root_ / "streamed");
    std::string held_notes;
    const Status held_written =
        embed_package(root_ / "launcher.exe", root_ / "app.twpkg", root_ / "held" / "App.exe", branding, held_notes);
    ASSERT_TRUE(held_written) << held_written.failure().text();
    auto prepared = prepare_build({.pack = {app, "App.exe", root_ / "streamed" / "App.exe"},
                                   .launcher = root_ / "launcher.exe",
                                   .branding = branding,
                                   .stamp = {},
                                   .subsystem = SubsystemChoice::kLauncher});
    ASSERT_TRUE(prepared) << prepared.failure().text();
    // The prepared inputs are moved in and must not be used afterwards. What comes back is a pair:
    // the outcome with its size and file count, and the notes, which must equal embed's.
    const auto [streamed_written, streamed_notes] = build_launcher(std::move(prepared).value());
    ASSERT_TRUE(streamed_written) << streamed_written.failure().text();
    const auto streamed = read_bytes(root_ / "streamed" / "App.exe"), held = read_bytes(root_ / "held" / "App.exe");
    EXPECT_EQ(streamed.size(), held.size());
    EXPECT_EQ(streamed_written->output_size, streamed.size());
    EXPECT_EQ(streamed_written->files, 2u);
    // The form with both end iterators stops at the shorter file, which matters because the size
    // check above does not end the test. When all bytes agree, the position found is the streamed
    // file's size; otherwise the message shows where the first difference lies.
    const auto differ = std::mismatch(streamed.begin(), streamed.end(), held.begin(), held.end());
    EXPECT_EQ(differ.first - streamed.begin(), static_cast<std::ptrdiff_t>(streamed.size())) << extra << " bytes more";
    EXPECT_EQ(streamed_notes, held_notes);
  }
}

TEST_F(EmbedTest, RefusesLaunchersItCannotUseInOneLineAndWritesNothing) {
  std::vector<std::uint8_t> damaged_section = launcher_image(bytes_of("tarnwicktarnwick"));
  {
    const auto image = pe_edit::read_pe_image(damaged_section);
    ASSERT_TRUE(image);
    const pe_edit::PeSection& section = image->sections[1];
    // Only the low half of the 8-byte length is overwritten: 16 becomes 65535 while the high half
    // stays 0. Index 1 is the section that launcher_image adds after the one the test image
    // already has.
    pe_edit::set_u32(damaged_section, section.raw_offset, 0xFFFF);  // a length past the section
  }
  std::vector<std::uint8_t> with_tail = launcher_image(bytes_of("tarnwicktarnwick"));
  // A single byte after the last section is enough for a refusal, unlike the trailing signature in
  // the next test, which is dropped with a note.
  with_tail.push_back(0);
  TestImage without_section;
  const struct {
    const char* label;
    std::vector<std::uint8_t> launcher;
    const char* why;
  } cases[] = {
      {"a 32-bit machine", launcher_image(bytes_of("tarnwicktarnwick"), 0x14C), "64-bit"},
      {"a damaged compiled-in package", launcher_image(bytes_of("tarnwick\n this is no package")),
       "compiled-in package is not valid: entry 1 runs past the end of the package"},
      {"a compiled-in length past its section", damaged_section, "section is damaged"},
      {"no compiled-in package", build_test_image(without_section), "no compiled-in package"},
      {"data after the last section", with_tail, "data after its last section"},
      {"not a program", bytes_of("just text"), "not a PE image"},
  };
  // Each launcher overwrites launcher.exe, so one message prefix fits all cases. The output is
  // never removed between them, as no case may create it.
  for (const auto& c : cases) {
    write_bytes(root_ / "launcher.exe", c.launcher);
    std::string notes;
    const Status embedded = embed_package(root_ / "launcher.exe", root_ / "app.twpkg", root_ / "out.exe", {}, notes);
    ASSERT_FALSE(embedded) << c.label;
    const std::string& message = embedded.failure().text();
    EXPECT_NE(message.find("launcher.exe is not a launcher twpack can use: "), std::string::npos)
        << c.label << ": " << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << c.label << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.label;
    EXPECT_FALSE(fs::exists(root_ / "out.exe")) << c.label;
  }
}

TEST_F(EmbedTest, SignedLauncherLosesItsSignatureWithANote) {
  TestImage fixture;
  // The section is laid out by hand as launcher_image does it: 16 in 8 little-endian bytes, then
  // the 16 bytes of the package.
  std::vector<std::uint8_t> section = {16, 0, 0, 0, 0, 0, 0, 0};
  const auto package = bytes_of("tarnwicktarnwick");
  section.insert(section.end(), package.begin(), package.end());
  fixture.sections.push_back({".twpkg", section});
  fixture.trailing = std::vector<std::uint8_t>(32, 0x30);
  fixture.trailing_is_signature = true;
  write_bytes(root_ / "signed.exe", build_test_image(fixture));
  std::string notes;
  ASSERT_TRUE(embed_package(root_ / "signed.exe", root_ / "app.twpkg", root_ / "out.exe", {}, notes));
  EXPECT_NE(notes.find("was signed; the signature is removed"), std::string::npos) << notes;
  // One newline means exactly one note, so the removal is reported once and nothing else is.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1);
  const auto out = pe_edit::read_pe_image(read_bytes(root_ / "out.exe"));
  ASSERT_TRUE(out) << out.failure().text();
  EXPECT_FALSE(out->was_signed);
}

TEST_F(EmbedTest, TheProgramPicksTheSubsystemAndTheOptionOverrides) {
  write_bytes(root_ / "launcher.exe", launcher_image(bytes_of("tarnwicktarnwick")));
  std::vector<std::uint8_t> console_program = build_test_image(TestImage{});
  // The test image's PE header starts at 0x40; 24 bytes of signature and file header come before
  // the optional header, whose subsystem field is at 68. That makes offset 156, and the value 3 is
  // Windows' console subsystem.
  pe_edit::set_u16(console_program, 0x40 + 24 + 68, 3);
  write_bytes(root_ / "console.twpkg", package_with_program(console_program));
  write_bytes(root_ / "windowed.twpkg", package_with_program(build_test_image(TestImage{})));
  // App.exe is present but has no bytes, so the names pass the package checks and the refusal
  // comes from reading the program. It comes even when a subsystem is given outright.
  write_bytes(root_ / "empty.twpkg", pe_edit::testing::package_of_empty_files({".\\App.exe"}, ".\\App.exe"));
  // `expected` is compared only in the rows that are written; a row with a refusal text leaves the
  // loop body before that.
  const struct {
    const char* label;
    const char* package;
    SubsystemChoice choice;
    pe_edit::Subsystem expected;
    const char* refusal;  // empty when it is written
  } cases[] = {
      {"a console program", "console.twpkg", SubsystemChoice::kProgram, pe_edit::Subsystem::kConsole, ""},
      {"a windowed program", "windowed.twpkg", SubsystemChoice::kProgram, pe_edit::Subsystem::kWindows, ""},
      {"no PE image", "empty.twpkg", SubsystemChoice::kProgram, pe_edit::Subsystem::kWindows,
       "empty.twpkg: program .\\App.exe is not a Windows program"},
      {"no PE image, console asked for", "empty.twpkg", SubsystemChoice::kConsole, pe_edit::Subsystem::kConsole,
       "empty.twpkg: program .\\App.exe is not a Windows program"},
      {"console asked for", "windowed.twpkg", SubsystemChoice::kConsole, pe_edit::Subsystem::kConsole, ""},
      {"windows asked for", "console.twpkg", SubsystemChoice::kWindows, pe_edit::Subsystem::kWindows, ""},
  };
  for (const auto& c : cases) {
    // A copy left by an earlier row would make the check that a refused embed writes nothing fail.
    fs::remove(root_ / "out.exe");
    std::string notes;
    const Status embedded =
        embed_package(root_ / "launcher.exe", root_ / c.package, root_ / "out.exe", {}, notes, {}, c.choice);
    EXPECT_EQ(notes, "") << c.label;
    if (*c.refusal) {
      ASSERT_FALSE(embedded) << c.label;
      // The expected text starts with the package's file name, so joining it to the folder gives
      // the full message: the package's path, a colon and the reason.
      EXPECT_EQ(embedded.failure().text(), (root_ / c.refusal).string()) << c.label;
      EXPECT_FALSE(fs::exists(root_ / "out.exe")) << c.label;
      continue;
    }
    ASSERT_TRUE(embedded) << c.label << ": " << embedded.failure().text();
    const auto out = read_bytes(root_ / "out.exe");
    EXPECT_EQ(pe_edit::pe_subsystem(out), c.expected) << c.label;
    // The checksum field is at 64 in the optional header, offset 152 of the file. It must equal
    // the sum computed anew over the written bytes, so it has to be set after every other change.
    EXPECT_EQ(*pe_edit::u32_at(out, 0x40 + 24 + 64), pe_edit::pe_checksum(out, 0x40 + 24 + 64)) << c.label;
  }

  // The subsystem command: the launcher's copy, only that field changed.
  std::string notes;
  ASSERT_TRUE(brand_launcher(root_ / "launcher.exe", root_ / "console.exe", {}, pe_edit::Subsystem::kConsole, notes));
  EXPECT_EQ(pe_edit::pe_subsystem(read_bytes(root_ / "console.exe")), pe_edit::Subsystem::kConsole);
  EXPECT_EQ(notes, "");
}

}  // namespace
}  // namespace twpack
