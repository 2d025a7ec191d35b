// A package packed from a folder, its payloads waiting in a spool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/failure.h"
#include "host/file_io.h"
#include "pack/folder_listing.h"
#include "pack/payload_spool.h"
#include "package/package.h"

namespace twpack {

// A package packed from a folder: its index in memory (names, digests,
// where each payload lies in the spool, the program path) over the payloads
// waiting in a PayloadSpool beside the output. Its bytes are streamed, never
// held, so a package of any size costs no more memory than its index. The
// spool, and so the payloads, live as long as this object.
class PackedPackage {
 public:
  struct Entry {
    FolderFile file;
    SpooledPayload payload;
    std::string digest;  // MD5 of the content, lower-case hexadecimal
    // For a PE image (import_check.h's is_image_name), read as it was
    // packed: its machine type (0 for none) and the DLLs it imports.
    std::uint16_t machine = 0;
    std::vector<std::string> imported_dlls;
  };
  PackedPackage(std::unique_ptr<PayloadSpool> spool, std::vector<Entry> entries, std::string executable,
                std::filesystem::path spool_path, std::filesystem::path output);

  // The package's length in bytes, as write() gives them.
  [[nodiscard]] std::uint64_t size() const;
  [[nodiscard]] std::size_t file_count() const { return entries_.size(); }
  // The files' sizes as listed, added up.
  [[nodiscard]] std::uint64_t content_size() const;
  // The names and program path as a Package whose entries have no digest
  // or payload.
  [[nodiscard]] portable::package::Package names() const;
  // Hands the package's bytes to `out` in order. Fails with `out`'s
  // failure, or when the spool cannot be read (a message naming the output).
  [[nodiscard]] Status write(const OutputSink& out) const;

 private:
  std::unique_ptr<PayloadSpool> spool_;
  std::vector<Entry> entries_;
  std::string executable_;
  std::filesystem::path spool_path_, output_;  // messages name the output, never the spool
};

// `failure` with every mention of the spool `spool` replaced by `output`:
// the spool is twpack's own file, messages name the output.
[[nodiscard]] Failure named_as_output(const Failure& failure, const std::filesystem::path& spool,
                                      const std::filesystem::path& output);

}  // namespace twpack
