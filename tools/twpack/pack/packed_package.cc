#include "pack/packed_package.h"

#include "host/path_text.h"
#include "package/package_writer.h"

namespace twpack {

namespace fs = std::filesystem;

Failure named_as_output(const Failure& failure, const fs::path& spool, const fs::path& output) {
  std::string text = failure.text();
  const std::string temporary = path_text(spool), shown = path_text(output);
  for (std::size_t at = text.find(temporary); at != std::string::npos; at = text.find(temporary, at + shown.size())) {
    text.replace(at, temporary.size(), shown);
  }
  return Failure::message(std::move(text));
}

PackedPackage::PackedPackage(std::unique_ptr<PayloadSpool> spool, std::vector<Entry> entries, std::string executable,
                             fs::path spool_path, fs::path output)
    : spool_(std::move(spool)),
      entries_(std::move(entries)),
      executable_(std::move(executable)),
      spool_path_(std::move(spool_path)),
      output_(std::move(output)) {}

std::uint64_t PackedPackage::size() const {
  std::uint64_t size = portable::package::frame_size(executable_.size());
  for (const Entry& entry : entries_)
    size += portable::package::record_size(entry.file.name.size(), entry.payload.size);
  return size;
}

std::uint64_t PackedPackage::content_size() const {
  std::uint64_t total = 0;
  for (const Entry& entry : entries_) total += entry.file.size;
  return total;
}

portable::package::Package PackedPackage::names() const {
  portable::package::Package names;
  for (const Entry& entry : entries_) names.entries.push_back({entry.file.name, {}, {}});
  names.executable = executable_;
  return names;
}

Status PackedPackage::write(const OutputSink& out) const {
  std::vector<std::uint8_t> buffer(1 << 20);
  const std::span<const std::uint8_t> marker(reinterpret_cast<const std::uint8_t*>(portable::package::kMarker.data()),
                                             portable::package::kMarker.size());
  if (Status put = out(marker); !put) return put;
  for (const Entry& entry : entries_) {
    const std::vector<std::uint8_t> head = portable::package::entry_head(entry.file.name, entry.payload.size);
    if (head.empty()) return Failure::message("file name cannot be carried: " + path_text(entry.file.source));
    if (Status put = out(head); !put) return put;
    if (Status put = spool_->read(entry.payload, buffer, out); !put) {
      return named_as_output(put.failure(), spool_path_, output_);
    }
    const std::span<const std::uint8_t> digest(reinterpret_cast<const std::uint8_t*>(entry.digest.data()),
                                               entry.digest.size());
    if (Status put = out(digest); !put) return put;
  }
  return out(portable::package::package_tail(executable_));
}

}  // namespace twpack
