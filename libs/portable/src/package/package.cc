#include "package/package.h"

#include <unordered_set>
#include <utility>

#include "package/entry_name.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::package {
namespace {

// Bounds-checked reads over the package bytes. Every take checks the length
// against what remains before it moves, so no arithmetic can wrap.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  [[nodiscard]] std::size_t remaining() const { return size_ - position_; }

  [[nodiscard]] bool at_marker() const {
    return remaining() >= kMarker.size() &&
           std::string_view(reinterpret_cast<const char*>(data_ + position_), kMarker.size()) == kMarker;
  }

  // A refused take leaves the position unchanged. A count of 0 gives an empty span, not
  // std::nullopt, so a zero-length payload differs from a missing one.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    std::span<const std::uint8_t> bytes(data_ + position_, count);
    position_ += count;
    return bytes;
  }

  [[nodiscard]] std::optional<std::uint32_t> take_u32_big_endian() {
    const auto bytes = take(4);
    if (!bytes) return std::nullopt;
    // Bytes 00 00 01 02 give 258. Each byte is widened to 32 unsigned bits first; shifted as a
    // plain int, a top byte of 0x80 or more would reach the sign bit.
    return (std::uint32_t{(*bytes)[0]} << 24) | (std::uint32_t{(*bytes)[1]} << 16) | (std::uint32_t{(*bytes)[2]} << 8) |
           std::uint32_t{(*bytes)[3]};
  }

  [[nodiscard]] std::optional<std::span<const std::uint8_t>> take_sized() {
    const auto length = take_u32_big_endian();
    if (!length) return std::nullopt;
    return take(*length);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// ".." and the forms Windows resolves the same way: it drops trailing dots
// and blanks from a component, so ".. " and "..." name the parent too.
bool names_parent(std::string_view component) {
  // Blanks are skipped wherever they stand, so ". ." counts two dots and is refused as well. A
  // single "." passes, and "..a" ends at its letter.
  std::size_t dots = 0;
  for (char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

// Views of the entries' names, in their order.
std::vector<std::string_view> entry_names(const std::vector<PackageEntry>& entries) {
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const PackageEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// The one walk over a package's bytes: the package, or std::nullopt with the
// reason in `problem` when kExplain (without, no reason's text is made, nor
// its code linked into the launcher).
// The name it refused, when it refused one, goes to `refused` (may be null).
template <bool kExplain>
std::optional<Package> walk_package(const std::uint8_t* data, std::size_t size, std::string* problem,
                                    std::optional<RefusedName>* refused = nullptr) {
  const auto refuse_name = [refused](std::string_view name, bool is_program) {
    if (refused != nullptr) *refused = RefusedName{std::string(name), is_program};
  };
  const auto refuse = [problem](auto&& reason) -> std::optional<Package> {
    if constexpr (kExplain) {
      *problem = reason();
    } else {
      (void)problem;  // nothing to explain
    }
    return std::nullopt;
  };
  Cursor cursor(data, size);
  if (!cursor.at_marker()) return refuse([] { return "does not start with the package marker"; });
  (void)cursor.take(kMarker.size());

  Package package;
  while (true) {
    const std::size_t number = package.entries.size() + 1;
    const auto entry_text = [number] { return "entry " + std::to_string(number); };
    if (cursor.remaining() == 0) return refuse([] { return "ends without its end marker"; });
    if (cursor.remaining() < kMarker.size()) {
      return refuse([&] { return entry_text() + " runs past the end of the package"; });
    }
    if (cursor.at_marker()) {
      (void)cursor.take(kMarker.size());
      const std::string_view executable = as_text(*cursor.take(cursor.remaining()));
      if (!text::is_valid_utf8(executable)) return refuse([] { return "the executable path is not valid UTF-8"; });
      if (!is_contained_name(executable)) {
        refuse_name(text::trim_white_space(executable), true);
        return refuse(
            [&] { return "the executable path " + text::shown_text(executable) + " leaves the extraction directory"; });
      }
      // The program path may carry blanks around it (the resource's is
      // trimmed when it is checked for emptiness); what is inside them must
      // name a file like any entry.
      const std::string_view trimmed = text::trim_white_space(executable);
      if (!trimmed.empty() && !is_storable_name(trimmed)) {
        refuse_name(trimmed, true);
        return refuse(
            [&] { return "the executable path " + text::shown_text(trimmed) + " is not a name Windows can hold"; });
      }
      package.executable = std::string(executable);
      return package;
    }
    const auto name = cursor.take_sized();
    const auto payload = name ? cursor.take_sized() : std::nullopt;
    const auto digest = payload ? cursor.take(kDigestLength) : std::nullopt;
    if (!digest) return refuse([&] { return entry_text() + " runs past the end of the package"; });
    const std::string_view name_text = as_text(*name);
    if (!text::is_valid_utf8(name_text)) return refuse([&] { return entry_text() + ": its name is not valid UTF-8"; });
    if (!is_contained_name(name_text)) {
      refuse_name(name_text, false);
      return refuse(
          [&] { return entry_text() + ": " + text::shown_text(name_text) + " leaves the extraction directory"; });
    }
    if (!is_storable_name(name_text)) {
      refuse_name(name_text, false);
      return refuse(
          [&] { return entry_text() + ": " + text::shown_text(name_text) + " is not a name Windows can hold"; });
    }
    package.entries.push_back({std::string(name_text), as_text(*digest), *payload});
  }
}

}  // namespace

bool is_contained_name(std::string_view name) noexcept {
  if (!name.empty() && is_separator(name.front())) return false;  // root, UNC, device
  std::size_t start = 0;
  // The <= gives the empty part after a trailing separator its own pass: for "a/" the starts are 0
  // and 2, then 3 ends the loop. So substr never gets a start past the size, which would throw.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component.find(':') != std::string_view::npos) return false;  // drive, stream
    if (names_parent(component)) return false;
    start = end + 1;
  }
  return true;
}

std::optional<Package> read_package(const std::uint8_t* data, std::size_t size) {
  // The null pointer is allowed only because this form never writes a reason.
  return walk_package<false>(data, size, nullptr);
}

std::optional<RefusedName> find_refused_name(const std::uint8_t* data, std::size_t size) {
  // The walk the launcher reads with, which makes no reason's text.
  std::optional<RefusedName> refused;
  (void)walk_package<false>(data, size, nullptr, &refused);
  return refused;
}

std::string name_refusal(std::string_view name) {
  constexpr std::string_view kLeaves = "leaves the folder it is unpacked to";
  if (!name.empty() && is_separator(name.front())) return std::string(kLeaves);  // root, UNC, device
  const bool drive = name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
  if (drive) return std::string(kLeaves);
  bool leading = true;
  std::string_view first_component;
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    const bool last = end == name.size();
    if (component.find(':') != std::string_view::npos) return "holds ':', which Windows reads as a drive or a stream";
    if (names_parent(component)) return std::string(kLeaves);
    // Passed over as is_storable_name passes them: the leading "." and a
    // doubled separator.
    const bool passed_over = !last && ((leading && component == ".") || component.empty());
    if (!passed_over) {
      if (const std::string_view why = component_refusal(component); !why.empty()) return std::string(why);
      if (leading) first_component = component;
      leading = false;
    }
    if (last) break;
    start = end + 1;
  }
  if (reserved_name(first_component) != ReservedName::kNone) return "is the launcher's own stamp file";
  return {};
}

Status check_package(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  if (walk_package<true>(data, size, &problem)) return {};
  return Failure::message(std::move(problem));
}

std::string name_conflicts_text(const std::vector<PackageEntry>& entries) {
  std::string text;
  // A conflict's first and second are indexes; they fit entries because entry_names keeps the
  // order and leaves none out.
  for (const NameConflict& conflict : find_name_conflicts(entry_names(entries))) {
    const std::string first = text::shown_text(entries[conflict.first].name);
    const std::string second = text::shown_text(entries[conflict.second].name);
    if (!text.empty()) text += "; ";
    if (conflict.kind == NameConflict::Kind::kSameName) {
      text += first + " and " + second + " are one name to Windows (the launcher writes only the last)";
    } else {
      text += first + " is a file where " + second + " needs a folder (the launcher cannot write it)";
    }
  }
  return text;
}

std::string entry_key(std::string_view name) {
  // Separators change first, since the prefix loop looks for "./" alone: ".\.\X" becomes "././X",
  // then "X", then "x".
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = slashed;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return text::to_lower(rest);
}

MergedPackage merge_packages(Package compiled, Package resource) {
  MergedPackage merged;
  merged.resource_names.reserve(resource.entries.size());
  // Copied now, because the entries' names are moved away at the end of the merge.
  for (const PackageEntry& entry : resource.entries) merged.resource_names.push_back(entry.name);

  std::string executable = resource.executable.empty() ? compiled.executable : resource.executable;

  // A resource that only names another executable still gets the compiled-in
  // program, under the new name.
  if (!compiled.executable.empty()) {
    const std::string compiled_key = entry_key(compiled.executable);
    if (entry_key(executable) != compiled_key) {
      for (PackageEntry& entry : compiled.entries) {
        // A repeated name is valid, so each match is renamed; their order, which decides the one
        // that stays, is kept.
        if (entry_key(entry.name) == compiled_key) entry.name = executable;
      }
    }
  }

  if (!resource.entries.empty()) {
    std::unordered_set<std::string> resource_keys;
    for (const PackageEntry& entry : resource.entries) resource_keys.insert(entry_key(entry.name));
    // Runs after the renaming, so a resource's own program displaces the renamed one, and before
    // the append, or the resource's entries would be erased too. Names repeated within the
    // resource all stay.
    std::erase_if(compiled.entries,
                  [&](const PackageEntry& entry) { return resource_keys.contains(entry_key(entry.name)); });
    for (PackageEntry& entry : resource.entries) compiled.entries.push_back(std::move(entry));
  }

  merged.package.entries = std::move(compiled.entries);
  merged.package.executable = std::move(executable);
  return merged;
}

}  // namespace portable::package
