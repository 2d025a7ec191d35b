#include "pack/payload_spool.h"

#include <algorithm>

#include "host/file_failures.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/path_text.h"

namespace twpack {

namespace fs = std::filesystem;

Result<std::unique_ptr<PayloadSpool>> PayloadSpool::create(const fs::path& path) {
  // Where the file has a name until it is made nameless (Linux), an
  // interrupt removes it.
  const TemporaryFile tracked(path);
  auto file = open_scratch_file(path);
  if (!file) return file.failure();
  return std::unique_ptr<PayloadSpool>(new PayloadSpool(std::move(file).value(), path));
}

PayloadSpool::PayloadSpool(UniqueStdioFile file, fs::path path) : file_(std::move(file)), path_(std::move(path)) {}

Status PayloadSpool::append(std::span<const std::uint8_t> bytes, SpooledPayload& payload) {
  if (bytes.empty()) return {};
  std::lock_guard lock(mutex_);
  // The spool's line, whichever step failed (errno says why).
  if (!seek_file(file_.get(), end_, path_) || std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    return write_failure(path_);
  }
  payload.extents.push_back({end_, bytes.size()});
  payload.size += bytes.size();
  end_ += bytes.size();
  return {};
}

Status PayloadSpool::read(const SpooledPayload& payload, std::span<std::uint8_t> buffer,
                          const std::function<Status(std::span<const std::uint8_t>)>& consume) {
  std::lock_guard lock(mutex_);
  // Written data must reach the file before it is read back.
  if (std::fflush(file_.get()) != 0) return Failure::message("cannot write " + path_text(path_));
  for (const SpooledPayload::Extent& extent : payload.extents) {
    if (!seek_file(file_.get(), extent.offset, path_)) return Failure::message("cannot read " + path_text(path_));
    for (std::uint64_t left = extent.size; left > 0;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (std::fread(buffer.data(), 1, want, file_.get()) != want)
        return Failure::message("cannot read " + path_text(path_));
      if (Status consumed = consume(buffer.first(want)); !consumed) return consumed;
      left -= want;
    }
  }
  return {};
}

Status SpoolWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (piece_.capacity() < kPieceSize) piece_.reserve(kPieceSize);
    // With 1,000,000 bytes held and 100,000 arriving, 48,576 complete the piece and 51,424 start
    // the next.
    const std::size_t take = std::min(bytes.size(), kPieceSize - piece_.size());
    piece_.insert(piece_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (piece_.size() == kPieceSize) {
      if (Status sent = spool_.append(piece_, payload_); !sent) return sent;
      piece_.clear();
    }
  }
  return {};
}

Status SpoolWriter::finish() {
  // An empty tail is fine: append then succeeds without adding an extent.
  Status sent = spool_.append(piece_, payload_);
  piece_ = {};
  return sent;
}

}  // namespace twpack
