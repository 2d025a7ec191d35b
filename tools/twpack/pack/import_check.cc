#include "pack/import_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "pe_edit/pe_image.h"
#include "pe_edit/pe_imports.h"
#include "text/shown_text.h"

namespace twpack {

// The text of pack/windows_dlls.txt, compiled in (windows_dlls_list.cc.in).
std::string_view windows_dll_list();

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The list's names, once.
const std::set<std::string, std::less<>>& windows_dlls() {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> set;
    std::string_view text = windows_dll_list();
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == text.size() ? end : end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      if (!line.empty() && line.front() != '#') set.insert(lower(line));
    }
    return set;
  }();
  return names;
}

// The folder part of an entry name, lower case, '/' between components;
// empty at the top.
std::string folder_of(std::string_view name) {
  std::string path = lower(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// An entry name as a warning shows it: without the ".\" packed names
// begin with, as text::shown_text gives it.
std::string shown_name(std::string_view name) {
  while (name.starts_with(".\\") || name.starts_with("./")) name.remove_prefix(2);
  return portable::text::shown_text(name);
}

// A DLL name an image's import table gives (any bytes), as a line shows it.
std::string shown_dll(std::string_view dll) { return portable::text::shown_text(dll); }

std::string file_of(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string joined(const std::string& folder, std::string_view file) {
  return folder.empty() ? lower(file) : folder + "/" + lower(file);
}

// The DLLs MinGW-w64's GCC links a program against unless it links
// statically.
bool is_mingw_runtime(std::string_view dll) {
  const std::string name = lower(dll);
  return name.rfind("libstdc++", 0) == 0 || name.rfind("libgcc_s", 0) == 0 || name.rfind("libwinpthread", 0) == 0 ||
         name.rfind("libgomp", 0) == 0 || name.rfind("libssp", 0) == 0 || name.rfind("libatomic", 0) == 0 ||
         name.rfind("libquadmath", 0) == 0 || name.rfind("libgfortran", 0) == 0;
}

std::string machine_text(std::uint16_t machine) {
  switch (machine) {
    case pe_edit::kMachineAmd64:
      return "x86-64";
    case pe_edit::kMachineI386:
      return "32-bit x86";
    case pe_edit::kMachineArm64:
      return "ARM64";
    case pe_edit::kMachineArm:
      return "32-bit ARM";
    default:
      return "another processor";
  }
}

}  // namespace

bool is_image_name(std::string_view name) {
  const std::string text = lower(name);
  for (const std::string_view ending : {".exe", ".dll", ".node", ".pyd", ".ocx", ".cpl"}) {
    if (text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

bool is_windows_dll(std::string_view dll) {
  const std::string name = lower(dll);
  if (name.rfind("api-ms-", 0) == 0 || name.rfind("ext-ms-", 0) == 0) return true;
  return windows_dlls().count(name) != 0;
}

std::vector<std::string> import_warnings(const std::vector<FolderImage>& images, std::string_view program) {
  // Every file of the folder by its lower-case path; the images' machines.
  std::map<std::string, const FolderImage*> by_path;
  for (const FolderImage& image : images) by_path[joined(folder_of(image.name), file_of(image.name))] = &image;
  const std::string program_folder = folder_of(program);
  const std::string program_file = file_of(program);

  struct Missing {
    std::string dll;       // as the first importer names it
    std::string importer;  // the first, by name
    std::size_t more = 0;
  };
  std::map<std::string, Missing> missing;  // by the DLL's lower-case name
  std::vector<std::string> lines;
  for (const FolderImage& image : images) {
    if (image.machine != pe_edit::kMachineAmd64) continue;
    const std::string own_folder = folder_of(image.name);
    for (const std::string& dll : image.dlls) {
      if (is_windows_dll(dll)) continue;
      // Windows looks beside the program first; a DLL loaded by its full
      // path (a plug-in, a Node addon) has its own folder looked in too.
      const FolderImage* found = nullptr;
      for (const std::string& folder : {program_folder, own_folder}) {
        const auto at = by_path.find(joined(folder, dll));
        if (at != by_path.end()) {
          found = at->second;
          break;
        }
      }
      if (found) {
        if (found->machine != 0 && found->machine != image.machine) {
          lines.push_back(shown_name(image.name) + " imports " + shown_dll(dll) + ", but " + shown_name(found->name) +
                          " is built for " + machine_text(found->machine) +
                          ", not x86-64: Windows will not load it; pack its " + "64-bit (x86-64) build instead");
        }
        continue;
      }
      auto [entry, added] = missing.try_emplace(lower(dll), Missing{dll, shown_name(image.name)});
      if (!added) {
        ++entry->second.more;
        entry->second.importer = std::min(entry->second.importer, shown_name(image.name));
      }
    }
  }
  for (const auto& [key, each] : missing) {
    std::string line = each.importer + " imports " + shown_dll(each.dll);
    if (each.more) line += " (and " + std::to_string(each.more) + (each.more == 1 ? " more file does" : " more do");
    line += std::string(each.more ? ")" : "") +
            ", which is neither in the folder nor a DLL Windows ships: the program would not start (0xC0000135); ";
    if (is_mingw_runtime(each.dll)) {
      line += "link the program with -static (or -static-libgcc -static-libstdc++), or put " + shown_dll(each.dll) +
              " from the MinGW-w64 compiler beside " + shown_name(program_file);
    } else {
      line += "put " + shown_dll(each.dll) + " beside " + shown_name(program_file) +
              ", or have it installed before the program starts";
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

FolderImage folder_image(std::string name, std::span<const std::uint8_t> content) {
  FolderImage image{std::move(name), 0, {}};
  if (auto imports = pe_edit::read_pe_imports(content)) {
    image.machine = imports->machine;
    image.dlls = std::move(imports->dlls);
  } else if (const auto headers = pe_edit::read_pe_headers(content)) {
    image.machine = headers->machine;
  }
  return image;
}

}  // namespace twpack
