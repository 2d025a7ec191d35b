#include "extraction/extract_entries_win.h"

#include <windows.h>

#include "disk/disk_win.h"
#include "extraction/extract_entries.h"
#include "extraction/extraction_dir_win.h"
#include "platform/output_win.h"
#include "platform/system_error_win.h"

namespace portable::extraction {
namespace {

class StandardStreams final : public ExtractionReport {
 public:
  void output_line(const std::string& line) override { platform::write_output_line(line); }
  void error_line(const std::string& line) override { platform::write_error_line(line); }
  std::string failure_text(const Failure& failure) const override { return platform::failure_text(failure); }
};

}  // namespace

std::vector<std::string> extract_entries(const platform::SystemPath& base, const std::vector<std::string>& way,
                                         const platform::SystemPath& extraction_dir, const package::Package& package,
                                         package::WriteGate& gate) {
  StandardStreams report;
  disk::WindowsDisk disk;
  auto held = disk.open_base(base);
  if (!held) {
    if (package.entries.empty() || !gate.allow_writing()) return {};
    for (const package::PackageEntry& entry : package.entries) {
      report.error_line("failed to write " + entry.name + ": " + report.failure_text(held.failure()));
    }
    return {};
  }
  const ExtractionPlace place{**held, way, extraction_dir, "~tw" + std::to_string(::GetCurrentProcessId()) + "-",
                              process_is_running};
  return extract_entries(place, package, gate, report);
}

}  // namespace portable::extraction
