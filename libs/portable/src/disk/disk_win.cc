#include "disk/disk_win.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/handles_win.h"
#include "text/utf.h"

namespace portable::disk {
namespace {

using platform::SystemPath;
using platform::UniqueFile;

constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder shares reading and writing, never deletion: while it is
// open nobody can rename, delete or replace it.
constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// FILE_RENAME_INFORMATION and FILE_DISPOSITION_INFORMATION as ntdll takes
// them.
struct RenameInformation {
  BOOLEAN replace_if_exists;
  HANDLE root_directory;
  ULONG name_length;  // in bytes
  WCHAR name[1];
};
struct DispositionInformation {
  BOOLEAN delete_file;
};

// ntdll's functions, looked up once.
struct Ntdll {
  using CreateFile = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                      ULONG, ULONG, ULONG, PVOID, ULONG);
  using SetInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
  using StatusToDosError = ULONG(NTAPI*)(NTSTATUS);

  CreateFile create_file = nullptr;
  SetInformationFile set_information_file = nullptr;
  QueryDirectoryFile query_directory_file = nullptr;
  // Wine 8 follows a link in an open that asks not to: there an entry's
  // listing tells what stands at a name (wine_get_version is Wine's own).
  bool under_wine = false;
  StatusToDosError status_to_dos_error = nullptr;

  [[nodiscard]] bool complete() const noexcept {
    return create_file != nullptr && set_information_file != nullptr && query_directory_file != nullptr &&
           status_to_dos_error != nullptr;
  }
};

template <typename Function>
void look_up(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const Ntdll& ntdll() {
  static const Ntdll functions = [] {
    Ntdll found;
    const HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
    if (module == nullptr) return found;
    look_up(module, "NtCreateFile", found.create_file);
    look_up(module, "NtSetInformationFile", found.set_information_file);
    look_up(module, "NtQueryDirectoryFile", found.query_directory_file);
    found.under_wine = ::GetProcAddress(module, "wine_get_version") != nullptr;
    look_up(module, "RtlNtStatusToDosError", found.status_to_dos_error);
    return found;
  }();
  return functions;
}

// ntdll's calls; STATUS_PROCEDURE_NOT_FOUND where ntdll lacks one (open_base
// refuses to start then).
constexpr NTSTATUS kStatusProcedureNotFound = static_cast<NTSTATUS>(0xC000007AL);

template <typename Function, typename... Arguments>
NTSTATUS call(Function function, Arguments... arguments) {
  return function != nullptr ? function(arguments...) : kStatusProcedureNotFound;
}

ULONG dos_error_of(NTSTATUS status) {
  const auto convert = ntdll().status_to_dos_error;
  return convert != nullptr ? convert(status) : ULONG{ERROR_PROC_NOT_FOUND};
}

Failure failure(std::uint32_t code, const char* step, const SystemPath& path) {
  return Failure::os_error(code, std::string(step) + " " + path.text());
}

Failure status_failure(NTSTATUS status, const char* step, const SystemPath& path) {
  return failure(dos_error_of(status), step, path);
}

// One component as ntdll takes it; valid while `wide` lives.
UNICODE_STRING unicode_string(std::u16string& wide) {
  UNICODE_STRING string{};
  const auto bytes = static_cast<USHORT>(wide.size() * sizeof(char16_t));
  string.Length = bytes;
  string.MaximumLength = bytes;
  string.Buffer = reinterpret_cast<PWSTR>(wide.data());
  return string;
}

// The longest component a name may be (UNICODE_STRING counts bytes in 16
// bits); Windows' own limit is far lower.
constexpr std::size_t kLongestName = 32767;

struct RelativeOpen {
  ACCESS_MASK access = 0;
  ULONG share = kShareAll;
  ULONG disposition = FILE_OPEN;
  ULONG options = 0;
};

// `name` below `root`, opened as `how` says; never a path.
// `created_out`, when given, tells whether the open made the entry.
Result<UniqueFile> open_relative(HANDLE root, std::string_view name, const RelativeOpen& how, const SystemPath& shown,
                                 NTSTATUS* status_out = nullptr, bool* created_out = nullptr) {
  std::u16string wide = text::utf8_to_utf16(name);
  if (wide.empty() || wide.size() > kLongestName) return failure(ERROR_INVALID_NAME, "NtCreateFile", shown);
  UNICODE_STRING string = unicode_string(wide);
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &string, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      call(ntdll().create_file, &handle, how.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
           how.share, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status_out != nullptr) *status_out = status;
  if (status < 0) return status_failure(status, "NtCreateFile", shown);
  if (created_out != nullptr) *created_out = io.Information == FILE_CREATED;
  return UniqueFile(handle);
}

// What stands at `name` below `root`, a link not followed.
struct Looked {
  ULONG attributes = 0;
  std::uint32_t links = 1;
  std::uint64_t size = 0;
};

// The listed entry `name` of the folder open as `root`: its attributes and
// file id. Only under Wine. A handle keeps the first name it was asked to
// list (Wine's as Windows'), so each query lists through a handle of its
// own, opened on the folder itself (an empty name below `root`).
Result<std::pair<ULONG, std::uint64_t>> listed_entry(HANDLE root, std::string_view name, const SystemPath& shown) {
  UNICODE_STRING itself{};
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &itself, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK opened{};
  HANDLE handle = nullptr;
  const NTSTATUS open_status =
      call(ntdll().create_file, &handle, kFolderAccess, &attributes, &opened, nullptr, ULONG{0}, kShareAll,
           ULONG{FILE_OPEN}, ULONG{FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT}, nullptr, ULONG{0});
  if (open_status < 0) return status_failure(open_status, "NtCreateFile", shown);
  const UniqueFile folder(handle);
  std::u16string wide = text::utf8_to_utf16(name);
  UNICODE_STRING mask = unicode_string(wide);
  // Room for the one entry that matches: its name is as long as `name`.
  std::vector<std::uint64_t> buffer((sizeof(FILE_ID_BOTH_DIR_INFO) + 2 * wide.size()) / sizeof(std::uint64_t) + 1);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      call(ntdll().query_directory_file, folder.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
           static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), static_cast<FILE_INFORMATION_CLASS>(37),
           BOOLEAN{TRUE}, &mask, BOOLEAN{TRUE});  // FileIdBothDirectoryInformation
  if (status < 0) return status_failure(status, "NtQueryDirectoryFile", shown);
  const auto* information = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());
  return std::make_pair(ULONG{information->FileAttributes}, static_cast<std::uint64_t>(information->FileId.QuadPart));
}

// Under Wine, a held folder's entries as one listing gives them (attributes
// and file id by name, ASCII case aside), so that looking at each of its
// files costs no query of its own. Taken at the first look; a name the run
// changed since (made, renamed, removed), one not listed then, or one two
// entries share (a unix folder may hold names that differ in case only) is
// queried anew. A stale entry is safe: an entry replaced since by a link
// opens as another file id than the listed one, which counts as a link.
class Listing {
 public:
  Result<std::pair<ULONG, std::uint64_t>> entry(HANDLE root, std::string_view name, const SystemPath& shown) {
    const std::u16string key = key_of(name);
    if (!changed_.contains(key)) {
      if (!taken_) take(root);
      const auto found = entries_.find(key);
      if (found != entries_.end() && found->second.unique) return found->second.facts;
    }
    return listed_entry(root, name, shown);
  }

  // From now on `name` is queried on its own, whenever the listing is taken.
  void changed(std::string_view name) { changed_.insert(key_of(name)); }

 private:
  struct Listed {
    std::pair<ULONG, std::uint64_t> facts;
    bool unique = true;
  };

  static std::u16string key_of(std::u16string_view name) {
    std::u16string key(name);
    for (char16_t& c : key) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return key;
  }
  static std::u16string key_of(std::string_view name) { return key_of(text::utf8_to_utf16(name)); }

  // Lists through a handle of its own (see listed_entry); a failure leaves
  // the listing empty, so that every name is queried on its own.
  void take(HANDLE root) {
    taken_ = true;
    UNICODE_STRING itself{};
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &itself, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK opened{};
    HANDLE handle = nullptr;
    if (call(ntdll().create_file, &handle, kFolderAccess, &attributes, &opened, nullptr, ULONG{0}, kShareAll,
             ULONG{FILE_OPEN}, ULONG{FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT}, nullptr, ULONG{0}) < 0) {
      return;
    }
    const UniqueFile folder(handle);
    std::vector<std::uint64_t> buffer(std::size_t{64} * 1024 / sizeof(std::uint64_t));
    for (bool restart = true;; restart = false) {
      IO_STATUS_BLOCK io{};
      const NTSTATUS status =
          call(ntdll().query_directory_file, folder.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
               static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), static_cast<FILE_INFORMATION_CLASS>(37),
               BOOLEAN{FALSE}, nullptr, restart ? BOOLEAN{TRUE} : BOOLEAN{FALSE});  // FileIdBothDirectoryInformation
      if (status < 0) {
        if (status != kStatusNoMoreFiles) entries_.clear();
        return;
      }
      const auto* at = reinterpret_cast<const std::uint8_t*>(buffer.data());
      for (;;) {
        const auto* information = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        const std::u16string_view name(reinterpret_cast<const char16_t*>(information->FileName),
                                       information->FileNameLength / sizeof(char16_t));
        const Listed listed{
            {ULONG{information->FileAttributes}, static_cast<std::uint64_t>(information->FileId.QuadPart)}};
        if (const auto [where, added] = entries_.emplace(key_of(name), listed); !added) where->second.unique = false;
        if (information->NextEntryOffset == 0) break;
        at += information->NextEntryOffset;
      }
    }
  }

  bool taken_ = false;
  std::unordered_map<std::u16string, Listed> entries_;
  std::unordered_set<std::u16string> changed_;
};

// Opens `name` below `root` (as `how` says, a link itself, not followed)
// and tells what it is from that handle; under Wine, where the open follows
// a unix link, an entry that is listed as a link, or whose file id is not
// the open one's, is a link too (`listing` gives the listed entry).
Result<std::pair<UniqueFile, Looked>> open_and_look(HANDLE root, std::string_view name, RelativeOpen how,
                                                    const SystemPath& shown, Listing& listing,
                                                    NTSTATUS* status_out = nullptr) {
  how.access |= FILE_READ_ATTRIBUTES;
  how.options |= FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;
  bool created = false;
  auto opened = open_relative(root, name, how, shown, status_out, &created);
  if (!opened) return opened.failure();
  // What this open made is what it was asked to make, and no link: nothing
  // stood there to be looked at (and under Wine the look costs a query of
  // the volume and one of the folder).
  if (created) {
    Looked made;
    made.attributes = (how.options & FILE_DIRECTORY_FILE) != 0 ? ULONG{FILE_ATTRIBUTE_DIRECTORY} : ULONG{0};
    return std::make_pair(std::move(opened).value(), made);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(opened->get(), &information)) {
    return failure(::GetLastError(), "GetFileInformationByHandle", shown);
  }
  Looked looked;
  looked.attributes = information.dwFileAttributes;
  looked.links = information.nNumberOfLinks;
  looked.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (ntdll().under_wine) {
    const std::uint64_t id = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    const auto entry = listing.entry(root, name, shown);
    if (!entry || (entry->first & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || entry->second != id) {
      looked.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  return std::make_pair(std::move(opened).value(), looked);
}

EntryKind kind_of(ULONG attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder : EntryKind::kFile;
}

constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
// FILE_RENAME_INFORMATION_EX's flags (Windows 10 1809 on).
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenameIgnoreReadOnly = 0x40;

// Renames the entry open as `file` to `to` in the folder `root`. A
// replacement is asked for first in the form that replaces a read-only
// name without touching its attributes (FileRenameInformationEx), then, where
// the system lacks it (Wine 8, Windows before 10 1809), in the older form.
Status rename_open(HANDLE file, HANDLE root, std::string_view to, bool replace, const SystemPath& shown) {
  const std::u16string wide = text::utf8_to_utf16(to);
  if (wide.empty() || wide.size() > kLongestName) return failure(ERROR_INVALID_NAME, "NtSetInformationFile", shown);
  const std::size_t bytes = offsetof(RenameInformation, name) + wide.size() * sizeof(char16_t);
  std::vector<std::uint64_t> storage((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) + 1);
  auto* information = reinterpret_cast<RenameInformation*>(storage.data());
  information->replace_if_exists = replace ? TRUE : FALSE;
  information->root_directory = root;
  information->name_length = static_cast<ULONG>(wide.size() * sizeof(char16_t));
  std::copy(wide.begin(), wide.end(), reinterpret_cast<char16_t*>(information->name));
  IO_STATUS_BLOCK io{};
  NTSTATUS status = kStatusNotImplemented;
  if (replace) {
    // FILE_RENAME_INFORMATION_EX: the same layout, with flags in a ULONG
    // where the older form has its BOOLEAN.
    ULONG flags = kRenameReplaceIfExists | kRenameIgnoreReadOnly;
    std::memcpy(information, &flags, sizeof(flags));
    status = call(ntdll().set_information_file, file, &io, information, static_cast<ULONG>(bytes),
                  static_cast<FILE_INFORMATION_CLASS>(65));  // FileRenameInformationEx
    information->replace_if_exists = TRUE;
    std::memset(reinterpret_cast<std::uint8_t*>(information) + 1, 0, sizeof(ULONG) - 1);
  }
  if (status == kStatusNotImplemented || status == kStatusInvalidInfoClass || status == kStatusInvalidParameter) {
    status = call(ntdll().set_information_file, file, &io, information, static_cast<ULONG>(bytes),
                  static_cast<FILE_INFORMATION_CLASS>(10));  // FileRename
  }
  if (status < 0) return status_failure(status, "NtSetInformationFile", shown);
  return {};
}

// Marks the entry open as `file` for deletion when its last handle closes.
Status delete_open(HANDLE file, const SystemPath& shown) {
  DispositionInformation information{TRUE};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = call(ntdll().set_information_file, file, &io, &information, sizeof(information),
                               static_cast<FILE_INFORMATION_CLASS>(13));  // FileDisposition
  if (status < 0) return status_failure(status, "NtSetInformationFile", shown);
  return {};
}

// Numbers the decoys' names within this process.
std::atomic<std::uint32_t> next_decoy{0};

class WindowsFile final : public File {
 public:
  WindowsFile(UniqueFile file, SystemPath path) : file_(std::move(file)), path_(std::move(path)) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    const DWORD piece = buffer.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(buffer.size());
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer.data(), piece, &read, nullptr)) {
      return failure(::GetLastError(), "ReadFile", path_);
    }
    return std::size_t{read};
  }

  Status write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(file_.get(), bytes.data(), piece, &written, nullptr)) {
        return failure(::GetLastError(), "WriteFile", path_);
      }
      if (written == 0) return failure(ERROR_WRITE_FAULT, "WriteFile", path_);
      bytes = bytes.subspan(written);
    }
    return {};
  }

  Result<std::uint64_t> size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size)) return failure(::GetLastError(), "GetFileSizeEx", path_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  UniqueFile file_;
  SystemPath path_;
};

class WindowsFolder final : public Folder {
 public:
  WindowsFolder(UniqueFile handle, SystemPath path) : handle_(std::move(handle)), path_(std::move(path)) {}

  const SystemPath& path() const noexcept override { return path_; }

  Result<std::unique_ptr<Folder>> open_folder(std::string_view name, bool create) override {
    const SystemPath shown = platform::join(path_, name);
    if (create) listing_.changed(name);
    NTSTATUS status = 0;
    auto opened =
        open_and_look(handle_.get(), name,
                      {kFolderAccess, kShareHeld, create ? ULONG{FILE_OPEN_IF} : ULONG{FILE_OPEN}, FILE_DIRECTORY_FILE},
                      shown, listing_, &status);
    if (!opened) {
      if (status == kStatusNotADirectory) return failure(ERROR_DIRECTORY, "NtCreateFile", shown);
      return opened.failure();
    }
    // Looked at after the open, so that what is held is what was looked at.
    if ((opened->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return failure(error::kReparsePoint, "NtCreateFile", shown);
    }
    return std::unique_ptr<Folder>(std::make_unique<WindowsFolder>(std::move(opened->first), shown));
  }

  Result<std::vector<Entry>> list() override {
    std::vector<std::uint64_t> buffer(std::size_t{64} * 1024 / sizeof(std::uint64_t));
    std::vector<Entry> entries;
    for (bool restart = true;; restart = false) {
      IO_STATUS_BLOCK io{};
      const NTSTATUS status = call(ntdll().query_directory_file, handle_.get(), nullptr, nullptr, nullptr, &io,
                                   buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                   FileDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
      if (status == kStatusNoMoreFiles) return entries;
      if (status < 0) return status_failure(status, "NtQueryDirectoryFile", path_);
      const auto* at = reinterpret_cast<const std::uint8_t*>(buffer.data());
      for (;;) {
        const auto* information = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(at);
        const std::u16string_view name(reinterpret_cast<const char16_t*>(information->FileName),
                                       information->FileNameLength / sizeof(char16_t));
        if (name != u"." && name != u"..") {
          entries.push_back({text::utf16_to_utf8_lossy(name), kind_of(information->FileAttributes)});
        }
        if (information->NextEntryOffset == 0) break;
        at += information->NextEntryOffset;
      }
    }
  }

  Result<EntryFacts> inspect(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    auto opened = open_and_look(handle_.get(), name, {0, kShareAll, FILE_OPEN, 0}, shown, listing_);
    if (!opened) return opened.failure();
    const Looked& looked = opened->second;
    EntryFacts facts;
    facts.kind = kind_of(looked.attributes);
    facts.read_only = (looked.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (facts.kind == EntryKind::kFile) {
      facts.link_count = looked.links;
      facts.size = looked.size;
    }
    return facts;
  }

  Result<std::unique_ptr<File>> open_file(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    NTSTATUS status = 0;
    auto opened = open_and_look(handle_.get(), name, {GENERIC_READ, kShareAll, FILE_OPEN, FILE_SEQUENTIAL_ONLY}, shown,
                                listing_, &status);
    if (!opened) return opened.failure();
    const EntryKind kind = kind_of(opened->second.attributes);
    if (kind == EntryKind::kLink) return failure(error::kReparsePoint, "NtCreateFile", shown);
    if (kind == EntryKind::kFolder) return failure(ERROR_DIRECTORY, "NtCreateFile", shown);
    return std::unique_ptr<File>(std::make_unique<WindowsFile>(std::move(opened->first), shown));
  }

  Result<std::unique_ptr<File>> open_file_by_path(std::string_view relative) override {
    const SystemPath path = platform::join(path_, relative);
    UniqueFile file(::CreateFileW(reinterpret_cast<const wchar_t*>(path.system().c_str()), GENERIC_READ, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return failure(::GetLastError(), "CreateFileW", path);
    return std::unique_ptr<File>(std::make_unique<WindowsFile>(std::move(file), path));
  }

  Status check_writable(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    NTSTATUS status = 0;
    auto opened =
        open_and_look(handle_.get(), name, {FILE_WRITE_DATA, kShareAll, FILE_OPEN, 0}, shown, listing_, &status);
    if (!opened) {
      // A folder opened for writing is refused as Win32 refuses it.
      if (status == kStatusFileIsADirectory) return failure(ERROR_ACCESS_DENIED, "NtCreateFile", shown);
      return opened.failure();
    }
    const EntryKind kind = kind_of(opened->second.attributes);
    if (kind == EntryKind::kLink) return failure(error::kReparsePoint, "NtCreateFile", shown);
    if (kind == EntryKind::kFolder) return failure(ERROR_ACCESS_DENIED, "NtCreateFile", shown);
    return {};
  }

  Result<std::unique_ptr<File>> create_file(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    auto created = create(name, GENERIC_WRITE, shown);
    if (!created) return created.failure();
    return std::unique_ptr<File>(std::make_unique<WindowsFile>(std::move(created).value(), shown));
  }

  Status rename(std::string_view from, std::string_view to, bool replace) override {
    const SystemPath shown = platform::join(path_, from);
    listing_.changed(from);
    listing_.changed(to);
    auto opened = open_relative(handle_.get(), from, {DELETE, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, shown);
    if (!opened) return opened.failure();
    return rename_open(opened->get(), handle_.get(), to, replace, platform::join(path_, to));
  }

  Status remove(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    // Whatever comes of it, what the listing said may be so no more.
    listing_.changed(name);
    auto opened = open_and_look(handle_.get(), name, {DELETE, kShareAll, FILE_OPEN, 0}, shown, listing_);
    if (!opened) return opened.failure();
    const ULONG attributes = opened->second.attributes;
    const EntryKind kind = kind_of(attributes);
    if (kind == EntryKind::kFile && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return failure(ERROR_ACCESS_DENIED, "NtSetInformationFile", shown);
    }
    // The entry's own handle: a folder, a file, or on Windows a link itself
    // (opened, not followed).
    if (kind == EntryKind::kFolder || !ntdll().under_wine) return delete_open(opened->first.get(), shown);
    // Wine 8 opens what a unix link points to and deletes that through the
    // handle: a file of our own is renamed over the name (which replaces a
    // link to a file; Wine will not replace a link to a folder, which then
    // stays), and then deleted through a handle of the name that is now
    // ours. Wine's handle keeps the name it was opened by, so the file is
    // opened anew after the rename.
    opened->first.reset();
    if (Status replaced = replace_with_own_file(name, shown); !replaced) return replaced;
    auto own = open_and_look(handle_.get(), name, {DELETE, kShareAll, FILE_OPEN, 0}, shown, listing_);
    if (!own) return own.failure();
    if (kind_of(own->second.attributes) != EntryKind::kFile)
      return failure(error::kReparsePoint, "NtCreateFile", shown);
    return delete_open(own->first.get(), shown);
  }

  Status make_writable(std::string_view name) override {
    const SystemPath shown = platform::join(path_, name);
    auto opened = open_and_look(handle_.get(), name, {FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, 0}, shown, listing_);
    if (!opened) return opened.failure();
    const Looked& looked = opened->second;
    // A link, a folder, or another name's file: its attributes are not ours.
    if (kind_of(looked.attributes) != EntryKind::kFile || looked.links != 1) {
      return failure(ERROR_ACCESS_DENIED, "SetFileInformationByHandle", shown);
    }
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = looked.attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(opened->first.get(), FileBasicInfo, &basic, sizeof(basic))) {
      return failure(::GetLastError(), "SetFileInformationByHandle", shown);
    }
    return {};
  }

 private:
  // Renames a new empty file of our own over `name`.
  Status replace_with_own_file(std::string_view name, const SystemPath& shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string decoy_name =
          "~tw" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(next_decoy++) + ".tmp";
      const SystemPath decoy_path = platform::join(path_, decoy_name);
      NTSTATUS status = 0;
      auto decoy = create(decoy_name, DELETE, decoy_path, &status);
      if (!decoy && status == kStatusObjectNameCollision) continue;
      if (!decoy) return decoy.failure();
      Status replaced = rename_open(decoy->get(), handle_.get(), name, true, shown);
      if (!replaced) (void)delete_open(decoy->get(), decoy_path);
      return replaced;
    }
    return failure(ERROR_FILE_EXISTS, "NtCreateFile", shown);
  }

  // A new file `name`; error::kFileExists when anything stands there.
  Result<UniqueFile> create(std::string_view name, ACCESS_MASK access, const SystemPath& shown,
                            NTSTATUS* status_out = nullptr) {
    listing_.changed(name);
    NTSTATUS status = 0;
    auto created =
        open_relative(handle_.get(), name, {access, kShareAll, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, shown, &status);
    if (status_out != nullptr) *status_out = status;
    if (!created && status == kStatusObjectNameCollision) return failure(ERROR_FILE_EXISTS, "NtCreateFile", shown);
    return created;
  }

  UniqueFile handle_;
  SystemPath path_;
  Listing listing_;  // under Wine only
};

}  // namespace

Result<std::unique_ptr<Folder>> WindowsDisk::open_base(const SystemPath& path) {
  if (!ntdll().complete()) return failure(ERROR_PROC_NOT_FOUND, "GetProcAddress ntdll.dll", path);
  UniqueFile handle(::CreateFileW(reinterpret_cast<const wchar_t*>(path.system().c_str()), kFolderAccess, kShareHeld,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return failure(::GetLastError(), "CreateFileW", path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    return failure(::GetLastError(), "GetFileInformationByHandle", path);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return failure(ERROR_DIRECTORY, "CreateFileW", path);
  return std::unique_ptr<Folder>(std::make_unique<WindowsFolder>(std::move(handle), path));
}

}  // namespace portable::disk
