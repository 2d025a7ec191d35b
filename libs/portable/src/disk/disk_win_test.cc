#include "disk/disk_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace portable::disk {
namespace {

using platform::SystemPath;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fresh folder in the temporary folder, for one test.
SystemPath fresh_folder(const char16_t* name) {
  std::u16string temp(MAX_PATH + 1, u'\0');
  temp.resize(::GetTempPathW(static_cast<DWORD>(temp.size()), reinterpret_cast<LPWSTR>(temp.data())));
  const std::u16string path = temp + u"held_folder_" + name + u"_" +
                              reinterpret_cast<const char16_t*>(std::to_wstring(::GetCurrentProcessId()).c_str());
  ::CreateDirectoryW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr);
  return SystemPath::extended(path);
}

// The failure's context and code, for a test's message.
template <typename T>
std::string why(const Result<T>& result) {
  if (result.ok()) return "ok";
  return result.failure().text() + " (os error " + std::to_string(result.failure().os_code().value_or(0)) + ")";
}

const wchar_t* wide(const SystemPath& path) { return reinterpret_cast<const wchar_t*>(path.system().c_str()); }

TEST(WindowsDisk, FilesAreMadeRenamedListedAndDeletedBelowTheHeldFolder) {
  const SystemPath top = fresh_folder(u"files");
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  auto sub = (*base)->open_folder("sub", true);
  ASSERT_TRUE(sub.ok()) << why(sub);
  {
    auto file = (*sub)->create_file("a.txt");
    ASSERT_TRUE(file.ok()) << why(file);
    ASSERT_TRUE((*file)->write(bytes_of("hello")).ok());
    EXPECT_EQ((*file)->size().value(), 5U);
  }
  const auto again = (*sub)->create_file("A.TXT");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().os_code(), error::kFileExists);
  ASSERT_TRUE((*sub)->rename("a.txt", "b.txt", false).ok());
  const auto facts = (*sub)->inspect("b.txt");
  ASSERT_TRUE(facts.ok()) << why(facts);
  EXPECT_EQ(facts->kind, EntryKind::kFile);
  EXPECT_EQ(facts->size, 5U);
  EXPECT_EQ(facts->link_count, 1U);
  {
    auto read = (*sub)->open_file("b.txt");
    ASSERT_TRUE(read.ok()) << why(read);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ((*read)->read(buffer).value(), 5U);
  }
  const auto listed = (*sub)->list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().name, "b.txt");

  ASSERT_TRUE(::SetFileAttributesW(wide(platform::join(top, "sub\\b.txt")), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ((*sub)->remove("b.txt").failure().os_code(), error::kAccessDenied);
  ASSERT_TRUE((*sub)->make_writable("b.txt").ok());
  ASSERT_TRUE((*sub)->remove("b.txt").ok());
  EXPECT_TRUE((*sub)->list()->empty());
  const auto opened_missing = (*sub)->open_file("b.txt");
  EXPECT_EQ(opened_missing.failure().os_code(), error::kFileNotFound);
  sub = (*base)->open_folder("sub", false);
  ASSERT_TRUE(sub.ok());
  sub = Failure::message("closed");
  ASSERT_TRUE((*base)->remove("sub").ok());
  base = Failure::message("closed");
  EXPECT_TRUE(::RemoveDirectoryW(wide(top)));
}

TEST(WindowsDisk, AHeldFolderCannotBeRenamedAndAFileIsNoFolder) {
  const SystemPath top = fresh_folder(u"held");
  WindowsDisk disk;
  auto base = disk.open_base(top);
  ASSERT_TRUE(base.ok()) << why(base);
  {
    auto sub = (*base)->open_folder("sub", true);
    ASSERT_TRUE(sub.ok()) << why(sub);
    EXPECT_FALSE(::MoveFileExW(wide(platform::join(top, "sub")), wide(platform::join(top, "moved")), 0));
    ASSERT_TRUE((*base)->create_file("file").ok());
    const auto not_folder = (*base)->open_folder("file", true);
    ASSERT_FALSE(not_folder.ok());
    EXPECT_EQ(not_folder.failure().os_code(), error::kDirectory);
    const auto folder_as_file = (*base)->open_file("sub");
    ASSERT_FALSE(folder_as_file.ok());
    EXPECT_EQ(folder_as_file.failure().os_code(), error::kDirectory);
  }
  EXPECT_TRUE(::MoveFileExW(wide(platform::join(top, "sub")), wide(platform::join(top, "moved")), 0));
  ASSERT_TRUE((*base)->remove("moved").ok());
  ASSERT_TRUE((*base)->remove("file").ok());
  base = Failure::message("closed");
  EXPECT_TRUE(::RemoveDirectoryW(wide(top)));
}

}  // namespace
}  // namespace portable::disk
