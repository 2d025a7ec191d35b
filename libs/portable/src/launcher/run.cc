#include "launcher/run.h"

#include "launcher/dll_search.h"
#include "package/load_package.h"
#include "platform/output.h"

namespace portable::launcher {

RunResult run() {
  harden_dll_search();

  auto loaded = package::load_package();
  if (auto* failure = std::get_if<std::string>(&loaded)) return {std::move(*failure)};

  return {};
}

int finish_run(const RunResult& result) {
  if (result.succeeded()) return 0;
  platform::write_error_line("Error: \"" + *result.failure + "\"");
  return 1;
}

}  // namespace portable::launcher
