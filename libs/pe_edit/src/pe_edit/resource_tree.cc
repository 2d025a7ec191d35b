/*
 * Turns a resource directory into a flat list of leaves and builds a section from a flat list of
 * resources. Reading walks three nested levels through one DirectoryReader, whose set of visited
 * offsets spans the whole walk, and then checks the collected keys for repeats. Writing has two
 * passes: plan_section sorts the resources and fixes every offset in a SectionPlan, then the put_
 * functions append the bytes in that same order. The two passes must agree on every size and
 * padding, because the offsets are written before the things they point at. The remaining
 * functions edit or match entries of the flat list.
 */
#include "pe_edit/resource_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;
namespace {

// Marks an offset in both fields of a table entry: in the name field the offset of a text, in the
// target field that of a table. The reader clears it before using the offset, and the writer sets
// it.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kTableHeader = 16, kTableEntry = 8, kDataEntry = 16;

Failure damaged(const std::string& why) { return Failure::message("the resource directory is damaged: " + why); }

struct TableEntry {
  std::uint32_t name = 0, target = 0;
};

// Reads the resource directory, each table once.
class DirectoryReader {
 public:
  // Keeps only a view, so the bytes must outlive the reader.
  explicit DirectoryReader(std::span<const std::uint8_t> tree) : tree_(tree) {}

  Result<std::vector<TableEntry>> table(std::uint32_t offset) {
    // Refusing a second visit stops a table that points back at itself or an ancestor, and keeps
    // shared subtables from multiplying the work. Offsets of texts and data entries are not
    // recorded, so several entries may share a text, as the writer's own output does.
    if (!seen_.insert(offset).second) return damaged("a table is reached twice");
    // The offset is widened before the addition, so that with a 64-bit size_t an offset near
    // 0xFFFFFFFF can't wrap round to the start of the tree.
    const auto named = u16_at(tree_, std::size_t{offset} + 12), numbered = u16_at(tree_, std::size_t{offset} + 14);
    if (!named || !numbered) return damaged("a table lies outside its section");
    std::vector<TableEntry> entries;
    // Named and numbered entries form one run and are read alike; their split and their order are
    // not checked. Both counts are 16-bit, so the loop ends after at most 131070 entries, and
    // sooner when the bytes run out.
    for (std::size_t i = 0; i < std::size_t{*named} + *numbered; ++i) {
      const std::size_t at = offset + kTableHeader + i * kTableEntry;
      const auto name = u32_at(tree_, at), target = u32_at(tree_, at + 4);
      if (!name || !target) return damaged("a table's entries run past its section");
      entries.push_back({*name, *target});
    }
    return entries;
  }

  // Decodes a name field: 24 gives the number 24, while 0x80000058 gives the text whose length
  // word is at offset 88.
  Result<ResourceName> name(std::uint32_t raw) const {
    if ((raw & kHighBit) == 0) {
      if (raw > 0xFFFF) return damaged("a number passes 16 bits");
      return ResourceName{static_cast<std::uint16_t>(raw), {}};
    }
    const std::size_t at = raw & ~kHighBit;
    const auto length = u16_at(tree_, at);
    if (!length) return damaged("a name lies outside its section");
    // ResourceName tells a text from a number by whether the text is empty, so an empty text would
    // pass for the number 0.
    if (*length == 0) return damaged("a name is empty");
    // The length word was read at `at`, so at + 2 is within the tree and the subtraction can't go
    // below zero. The check also makes the unchecked dereference in the loop below valid.
    if (tree_.size() - at - 2 < std::size_t{*length} * 2) return damaged("a name runs past its section");
    ResourceName result;
    for (std::size_t i = 0; i < *length; ++i) result.text += static_cast<char16_t>(*u16_at(tree_, at + 2 + 2 * i));
    return result;
  }

  // The data entry at `offset`.
  Result<ResourceLocation> data(std::uint32_t offset) const {
    const auto rva = u32_at(tree_, offset), size = u32_at(tree_, std::size_t{offset} + 4),
               code_page = u32_at(tree_, std::size_t{offset} + 8);
    // The fourth word must be present, but its value is ignored. The RVA and size are not checked
    // against anything here, so whoever fetches the bytes has to check them.
    if (!rva || !size || !code_page || !u32_at(tree_, std::size_t{offset} + 12)) {
      return damaged("a data entry lies outside its section");
    }
    ResourceLocation location;
    location.rva = *rva;
    location.size = *size;
    location.code_page = *code_page;
    return location;
  }

 private:
  std::span<const std::uint8_t> tree_;
  std::set<std::uint32_t> seen_;
};

}  // namespace

std::strong_ordering ResourceName::operator<=>(const ResourceName& other) const {
  // With only one side a text, the text comes first whatever the number; ids are compared only
  // when both sides are numbers.
  if (is_text() != other.is_text()) return is_text() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (is_text()) return text.compare(other.text) <=> 0;
  return id <=> other.id;
}

Result<std::vector<ResourceLocation>> read_resource_directory(std::span<const std::uint8_t> tree) {
  DirectoryReader reader(tree);
  std::vector<ResourceLocation> leaves;
  const auto types = reader.table(0);
  if (!types) return types.failure();
  for (const TableEntry& type_entry : *types) {
    auto type = reader.name(type_entry.name);
    if (!type) return type.failure();
    // The level decides which kind of target is allowed: the upper two need the high bit, the
    // language level needs it clear. The depth is therefore fixed at three.
    if ((type_entry.target & kHighBit) == 0) return damaged("a type holds data instead of names");
    const auto names = reader.table(type_entry.target & ~kHighBit);
    if (!names) return names.failure();
    for (const TableEntry& name_entry : *names) {
      auto name = reader.name(name_entry.name);
      if (!name) return name.failure();
      if ((name_entry.target & kHighBit) == 0) return damaged("a name holds data instead of languages");
      const auto languages = reader.table(name_entry.target & ~kHighBit);
      if (!languages) return languages.failure();
      for (const TableEntry& language_entry : *languages) {
        if ((language_entry.name & kHighBit) != 0 || language_entry.name > 0xFFFF) {
          return damaged("a language is not a 16-bit number");
        }
        if ((language_entry.target & kHighBit) != 0) return damaged("a language holds a table instead of data");
        auto leaf = reader.data(language_entry.target);
        if (!leaf) return leaf.failure();
        // data() leaves the key empty, since a data entry doesn't know its own path. Type and name
        // are copied because later leaves of the same tables need them again.
        leaf->key = {*type, *name, static_cast<std::uint16_t>(language_entry.name)};
        leaves.push_back(std::move(*leaf));
      }
    }
  }
  // Sorting pointers brings equal keys together, even from distant tables, while the leaves stay
  // in directory order. The pointers hold because `leaves` no longer grows.
  std::vector<const ResourceKey*> keys;
  for (const ResourceLocation& leaf : leaves) keys.push_back(&leaf.key);
  std::sort(keys.begin(), keys.end(), [](const ResourceKey* a, const ResourceKey* b) { return *a < *b; });
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (*keys[i - 1] == *keys[i]) return damaged("a resource is listed twice");
  }
  return leaves;
}

namespace {

// The tables of a sorted resource list: which resources each type and name
// covers, as index ranges.
struct NameGroup {
  std::size_t first = 0, end = 0;  // resources [first, end): its languages
};
struct TypeGroup {
  std::vector<NameGroup> names;
};

// Needs input in key order, since a resource is compared only with the one before it. Keys
// (A,1,0), (A,1,7), (B,1,0) give type A with the range [0,2) and type B with [2,3).
std::vector<TypeGroup> group(std::span<const Resource* const> sorted) {
  std::vector<TypeGroup> types;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const ResourceKey& key = sorted[i]->key;
    if (i == 0 || !(sorted[i - 1]->key.type == key.type)) types.emplace_back();
    // The type is tested again because the same name under a new type needs its own group, as with
    // name 1 of A and B above.
    if (i == 0 || !(sorted[i - 1]->key.type == key.type) || !(sorted[i - 1]->key.name == key.name)) {
      types.back().names.push_back({i, i});
    }
    types.back().names.back().end = i + 1;
  }
  return types;
}

std::size_t table_size(std::size_t entries) { return kTableHeader + entries * kTableEntry; }

// Uses the names only to count texts against numbers; the caller must append the entries right
// after, texts first.
void put_table_header(std::vector<std::uint8_t>& out, const std::vector<ResourceName>& names) {
  const auto named = static_cast<std::uint16_t>(
      std::count_if(names.begin(), names.end(), [](const ResourceName& n) { return n.is_text(); }));
  put_u32(out, 0);  // characteristics
  put_u32(out, 0);  // time stamp: none, so the same resources give the same bytes
  put_u32(out, 0);  // version
  put_u16(out, named);
  put_u16(out, static_cast<std::uint16_t>(names.size() - named));
}

// Where write_resource_section puts everything, as offsets from the
// section's start: the root table, the type tables, the name tables (each
// listing its name's languages), the data entries, the texts, then the
// bytes.
struct SectionPlan {
  std::vector<const Resource*> sorted;  // in key order
  std::vector<TypeGroup> types;
  std::vector<std::size_t> type_tables, name_tables;
  std::size_t data_entries = 0;
  std::vector<const std::u16string*> texts;               // each once, in the order first used
  std::vector<std::uint32_t> type_names, resource_names;  // the tables' name fields, in table order
  std::vector<std::size_t> data_offsets;                  // each resource's bytes
  std::size_t end = 0;                                    // the section's size

  // The type of the resources of `type`, and the name of those of `name`.
  [[nodiscard]] const ResourceName& type_of(const TypeGroup& type) const {
    // A group is never empty, because group() adds a name with each new type and a resource with
    // each new name.
    return sorted[type.names.front().first]->key.type;
  }
  [[nodiscard]] const ResourceName& name_of(const NameGroup& name) const { return sorted[name.first]->key.name; }
};

// The tables and the data entries, from the section's start.
void place_tables(SectionPlan& plan) {
  plan.end = table_size(plan.types.size());
  for (const TypeGroup& type : plan.types) {
    plan.type_tables.push_back(plan.end);
    plan.end += table_size(type.names.size());
  }
  for (const TypeGroup& type : plan.types) {
    for (const NameGroup& name : type.names) {
      plan.name_tables.push_back(plan.end);
      plan.end += table_size(name.end - name.first);
    }
  }
  plan.data_entries = plan.end;
  plan.end += plan.sorted.size() * kDataEntry;
}

// The texts, each once, in the order first used (a type's, and each of its
// names'), and the tables' name fields: a number, or a text's offset.
void place_texts(SectionPlan& plan) {
  std::map<std::u16string_view, std::size_t> text_offsets;
  const auto text_offset = [&](const ResourceName& name) -> std::uint32_t {
    // The current end is stored only for a new text; a repeated one gets its first offset back and
    // takes no more room.
    const auto [found, added] = text_offsets.try_emplace(name.text, plan.end);
    if (added) {
      plan.texts.push_back(&name.text);
      // Two bytes of length and two per unit, rounded up to 4: six units take 14 bytes and occupy
      // 16. put_texts has to pad to the same size.
      plan.end += (2 + 2 * name.text.size() + 3) / 4 * 4;
    }
    return static_cast<std::uint32_t>(found->second) | kHighBit;
  };
  for (const TypeGroup& type_group : plan.types) {
    const ResourceName& type = plan.type_of(type_group);
    plan.type_names.push_back(type.is_text() ? text_offset(type) : type.id);
    for (const NameGroup& name_group : type_group.names) {
      const ResourceName& name = plan.name_of(name_group);
      plan.resource_names.push_back(name.is_text() ? text_offset(name) : name.id);
    }
  }
}

// Each resource's bytes, on 4 bytes, the outside ones counted.
void place_bytes(SectionPlan& plan) {
  for (const Resource* resource : plan.sorted) {
    plan.data_offsets.push_back(plan.end);
    // Five bytes occupy 8. An empty resource occupies none, so the next one gets the same offset.
    plan.end += (resource->bytes.size() + resource->outside_size + 3) / 4 * 4;
  }
}

SectionPlan plan_section(std::span<const Resource> resources) {
  SectionPlan plan;
  for (const Resource& resource : resources) plan.sorted.push_back(&resource);
  std::sort(plan.sorted.begin(), plan.sorted.end(),
            [](const Resource* a, const Resource* b) { return a->key < b->key; });
  plan.types = group(plan.sorted);
  // Each place_ function starts at the end the previous one left, so the order of these calls is
  // the layout of the section.
  place_tables(plan);
  place_texts(plan);
  place_bytes(plan);
  return plan;
}

// The root table, listing the types, then each type's table, listing its names.
void put_type_tables(const SectionPlan& plan, std::vector<std::uint8_t>& out) {
  std::vector<ResourceName> names;
  for (const TypeGroup& type : plan.types) names.push_back(plan.type_of(type));
  put_table_header(out, names);
  for (std::size_t t = 0; t < plan.types.size(); ++t) {
    put_u32(out, plan.type_names[t]);
    put_u32(out, static_cast<std::uint32_t>(plan.type_tables[t]) | kHighBit);
  }
  // Position of the current type's first name in the vectors that run across all types.
  std::size_t name_index = 0;
  for (const TypeGroup& type : plan.types) {
    names.clear();
    for (const NameGroup& name : type.names) names.push_back(plan.name_of(name));
    put_table_header(out, names);
    for (std::size_t n = 0; n < type.names.size(); ++n) {
      put_u32(out, plan.resource_names[name_index + n]);
      put_u32(out, static_cast<std::uint32_t>(plan.name_tables[name_index + n]) | kHighBit);
    }
    name_index += type.names.size();
  }
}

// Each name's table, listing its languages' data entries.
void put_language_tables(const SectionPlan& plan, std::vector<std::uint8_t>& out) {
  for (const TypeGroup& type : plan.types) {
    for (const NameGroup& name : type.names) {
      // Default names count as numbers, which is what languages are; the header needs nothing else
      // from them.
      put_table_header(out, std::vector<ResourceName>(name.end - name.first));
      for (std::size_t r = name.first; r < name.end; ++r) {
        put_u32(out, plan.sorted[r]->key.language);
        // `r` counts across the whole sorted list, so it also picks the data entry. The high bit
        // stays clear to mark a data entry, not a table.
        put_u32(out, static_cast<std::uint32_t>(plan.data_entries + r * kDataEntry));
      }
    }
  }
}

void put_data_entries(const SectionPlan& plan, std::uint32_t section_rva, std::vector<std::uint8_t>& out) {
  for (std::size_t r = 0; r < plan.sorted.size(); ++r) {
    // Relative to the image, unlike the offsets in the tables: bytes at offset 88 of a section at
    // 0x5000 get 0x5058.
    put_u32(out, section_rva + static_cast<std::uint32_t>(plan.data_offsets[r]));
    // The true length without padding, including bytes that are not in the output.
    put_u32(out, static_cast<std::uint32_t>(plan.sorted[r]->bytes.size() + plan.sorted[r]->outside_size));
    put_u32(out, plan.sorted[r]->code_page);
    put_u32(out, 0);
  }
}

void put_texts(const SectionPlan& plan, std::vector<std::uint8_t>& out) {
  for (const std::u16string* text : plan.texts) {
    put_u16(out, static_cast<std::uint16_t>(text->size()));
    for (const char16_t unit : *text) put_u16(out, static_cast<std::uint16_t>(unit));
    pad_to_4(out);
  }
}

// The resources' bytes; past the outside bytes, `out` is that many bytes
// short of the section, and its padding counts them.
void put_bytes(const SectionPlan& plan, std::vector<std::uint8_t>& out, std::size_t* outside_at) {
  std::uint64_t left_out = 0;
  for (const Resource* resource : plan.sorted) {
    if (resource->outside_size != 0) {
      // Taken before the padding, which belongs after the outside bytes. With 88 bytes written and
      // 5 outside, this is 88 and three zeros follow, so the next resource is at 91 in `out` but
      // at 96 in the section.
      if (outside_at) *outside_at = out.size();
      left_out = resource->outside_size;
    }
    out.insert(out.end(), resource->bytes.begin(), resource->bytes.end());
    while ((out.size() + left_out) % 4 != 0) out.push_back(0);
  }
}

}  // namespace

std::vector<std::uint8_t> write_resource_section(std::span<const Resource> resources, std::uint32_t section_rva,
                                                 std::size_t* outside_at) {
  const SectionPlan plan = plan_section(resources);
  std::uint64_t outside = 0;
  for (const Resource* resource : plan.sorted) outside += resource->outside_size;
  std::vector<std::uint8_t> out;
  // The plan's end counts the outside bytes, which never enter `out`.
  out.reserve(plan.end - outside);
  put_type_tables(plan, out);
  put_language_tables(plan, out);
  put_data_entries(plan, section_rva, out);
  put_texts(plan, out);
  put_bytes(plan, out, outside_at);
  return out;
}

void remove_resources(std::vector<Resource>& resources, const std::function<bool(const ResourceKey&)>& matches) {
  std::erase_if(resources, [&](const Resource& resource) { return matches(resource.key); });
}

void set_resource(std::vector<Resource>& resources, Resource resource) {
  for (Resource& existing : resources) {
    if (existing.key == resource.key) {
      // Replaces the whole record, code page included, and keeps its place in the list.
      existing = std::move(resource);
      return;
    }
  }
  resources.push_back(std::move(resource));
}

bool is_named(const ResourceName& name, std::string_view ascii) {
  if (name.text.size() != ascii.size()) return false;
  // Folds only a to z; other units, accented letters included, must match exactly.
  const auto upper = [](char32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    // The cast keeps a byte above 0x7F from turning into a huge value where char is signed.
    if (upper(name.text[i]) != upper(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return true;
}

}  // namespace pe_edit
