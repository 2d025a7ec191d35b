#include "launcher/run_win.h"

#include <string>
#include <vector>

#include "disk/redirection_trust_win.h"
#include "extraction/extract_entries_win.h"
#include "extraction/extract_folder.h"
#include "extraction/extraction_dir.h"
#include "extraction/extraction_dir_win.h"
#include "extraction/extraction_lock_win.h"
#include "extraction/stamp_file.h"
#include "launcher/damaged_package.h"
#include "launcher/failure_box.h"
#include "launcher/launch_application_win.h"
#include "launcher/launch_options.h"
#include "launcher/program_start.h"
#include "launcher/verified_update.h"
#include "package/compiled_package.h"
#include "package/load_package.h"
#include "package/package_checks.h"
#include "platform/dll_loading_win.h"
#include "platform/fatal_message_win.h"
#include "platform/file_system_win.h"
#include "platform/module_path_win.h"
#include "platform/output_win.h"
#include "platform/system_error_win.h"
#include "platform/version_record_win.h"
#include "text/shown_text.h"
#include "text/utf.h"
#include "ui/splash_win.h"

namespace portable::launcher {

namespace {

// The run's steps; `silent_install` is set once the command line says so.
RunResult run_steps(LauncherKind kind, bool& silent_install) {
  platform::harden_dll_search();
  disk::trust_only_administrators_redirections();
  if (kind == LauncherKind::kConsole) platform::drop_output_lines();

  auto read_options = read_launch_options();
  // Stops before anything is scheduled or written.
  if (!read_options) return {read_options.failure(), kExitInvalidCommandLine};
  LaunchOptions options = std::move(read_options).value();
  silent_install = options.silent_install;
  // A console launcher's own lines on standard error carry its name, apart
  // from its program's.
  if (kind == LauncherKind::kConsole) {
    // Escaped as every name in a line is: a stem with bidirectional
    // formatting or controls cannot turn the line around.
    platform::name_error_lines(
        text::shown_text(text::utf16_to_utf8_lossy(extraction::file_stem(options.own_file_name))));
  }

  if (options.update_requested) {
    if (const Status scheduled = schedule_verified_update_cleanup(); !scheduled) {
      platform::write_error_line("Failed to schedule verified update file cleanup: " +
                                 platform::failure_text(scheduled.failure()));
    }
  }

  const std::span<const std::uint8_t> resource_bytes = package::find_resource_package();
  const std::span<const std::uint8_t> compiled_bytes = package::compiled_package();
  auto loaded = package::load_package_from(resource_bytes, compiled_bytes);
  if (!loaded) return {loaded.failure(), kExitInvalidPackage};
  const package::MergedPackage merged = std::move(loaded).value();
  // A bare launcher (empty compiled-in package) has nothing to start until
  // a TWPKG resource is put into it.
  if (package::carries_no_application(merged.package)) {
    return {Failure::message(std::string(package::kResourceMissing)), kExitInvalidPackage};
  }

  const auto vendor_folder = extraction::extract_folder_in_slot(package::compiled_extract_folder_slot());
  if (!vendor_folder) return {vendor_folder.failure(), kExitInvalidPackage};
  const auto program_start = read_program_start(package::compiled_program_start_slot());
  if (!program_start) return {program_start.failure(), kExitInvalidPackage};
  // A vendor whose program does not know the name rules turned them off.
  if (!program_start->name_rules) options = without_name_rules(std::move(options));

  const auto base = extraction::extraction_base_dir();
  if (!base) {
    return {Failure::message(std::string(kNoLocalAppDataLine) + ": " + platform::failure_text(base.failure())),
            kExitNoLocalAppData};
  }

  const std::uint64_t build_stamp = extraction::parse_stamp(package::compiled_build_stamp_text());
  platform::SystemPath extraction_dir;
  platform::SystemPath extraction_parent;  // the folder it stands in
  std::string extraction_name;             // its name there
  if (vendor_folder->empty()) {
    // Named after the launcher's file name, beside other launchers' folders.
    const std::string name = extraction::launcher_name(options.own_path, merged.package.executable);
    const std::string directory_name = extraction::directory_name(name, build_stamp);
    extraction::remove_other_versions(*base, extraction::version_prefix(name), directory_name);
    extraction_dir = platform::join(*base, directory_name);
    extraction_parent = *base;
    extraction_name = directory_name;
  } else {
    // The vendor's folder, whatever the file's name: one directory per build.
    const auto folder = extraction::vendor_folder(*base, *vendor_folder);
    if (!folder) return {folder.failure(), kExitApplicationNotStarted};
    const std::string directory_name = extraction::stamp_directory_name(build_stamp);
    extraction::remove_other_versions(*folder, "", directory_name);
    extraction_dir = platform::join(*folder, directory_name);
    extraction_parent = *folder;
    extraction_name = directory_name;
  }

  // Another start of this launcher may be filling the same directory, and a
  // start of another build deletes it unless a start holds this lock: held
  // until the application has been started from it.
  extraction::ExtractionLock lock = extraction::lock_extraction_dir(extraction_dir);
  // A link where the folder goes is removed, never entered; one that stays
  // (Wine will not remove a unix link to a folder) is neither read, written
  // nor started from.
  if (platform::path_kind(extraction_dir) == platform::PathKind::kLink) {
    if (Status removed = platform::remove_link(extraction_dir); !removed) {
      return {Failure::message("cannot remove the link " + extraction_dir.text() + " (" +
                               platform::failure_text(removed.failure()) + "); nothing is written through it"),
              kExitApplicationNotStarted};
    }
  }
  // The packages' recorded checks are judged once, when the run first
  // needs to write: a damaged download is found before anything changes.
  package::WriteGate gate([&] {
    const auto checks = package::read_package_checks(package::compiled_package_checks_slot());
    if (!checks) return package::PackageVerdict{.damaged = true};
    return package::judge_packages(*checks, compiled_bytes, resource_bytes);
  });
  const auto damaged_download = [&]() -> RunResult {
    return {Failure::message(damaged_download_text(text::utf16_to_utf8_lossy(options.own_file_name))),
            kExitDamagedPackage};
  };
  const extraction::StampOutcome stamp = extraction::check_stamp(extraction_dir, build_stamp, options.silent);
  bool splash_shown = false;
  if (stamp.state == extraction::StampState::kStale) {
    if (!gate.allow_writing()) return damaged_download();
    // A console launcher has no splash: a line on the console says why the
    // program does not answer yet. The splash shows only for a start with
    // nothing after the program name.
    if (kind == LauncherKind::kConsole) {
      platform::show_progress_line(u"unpacking " + options.own_file_name + u" ...");
    } else if (options.extra_args.empty()) {
      if (const Status started = ui::start_splash(); !started) return {started, kExitSplashThreadFailed};
      splash_shown = true;
    }
    // Whatever cannot be removed stays; the extraction overwrites it entry by
    // entry and names each entry it cannot write.
    extraction::remove_extraction_dir(extraction_parent, extraction_name);
  }

  const std::vector<std::string> kept = extraction::remove_dropped_files(extraction_dir, merged.resource_names, gate);
  if (gate.damaged()) return damaged_download();
  const std::vector<std::string> damaged = extraction::extract_entries(extraction_dir, merged.package, gate);
  if (gate.damaged()) {
    platform::clear_progress_line();
    return damaged_download();
  }
  if (const Status written =
          extraction::write_stamp_file(extraction_dir, stamp.stamp_to_record, merged.resource_names, kept);
      !written) {
    platform::write_error_line("failed to write " + std::string(extraction::kStampFileName) + ": " +
                               platform::failure_text(written.failure()));
  }

  platform::clear_progress_line();
  // A file the package cannot give would be missing when the program asks
  // for it: the download is damaged, and the program is not started.
  if (!damaged.empty()) {
    return {Failure::message(damaged_package_text(text::utf16_to_utf8_lossy(options.own_file_name), damaged)),
            kExitDamagedPackage};
  }

  const platform::SystemPath executable = platform::join(extraction_dir, merged.package.executable);
  // The vendor's arguments first, each one argument, then the customer's.
  std::vector<std::u16string> arguments;
  for (const std::string& argument : program_start->arguments) {
    arguments.push_back(expand_program_argument(argument, extraction_dir.shown()));
  }
  for (const std::string& argument : build_child_args(options)) arguments.push_back(text::utf8_to_utf16(argument));
  const std::u16string working_folder = program_start->working_folder == WorkingFolder::kProgram
                                            ? platform::parent_directory(executable).shown()
                                            : std::u16string();
  auto launched = launch_application(executable, arguments, working_folder, options.own_path, options.own_file_name,
                                     options.mode, splash_shown, kind);
  if (!launched) return {launched.failure(), kExitApplicationNotStarted};
  // Started: another start need not wait while a console program runs.
  lock.reset();
  return {{}, launched->wait()};
}

}  // namespace

RunResult run(LauncherKind kind) {
  bool silent_install = false;
  RunResult result = run_steps(kind, silent_install);
  result.silent_install = silent_install;
  return result;
}

namespace {

// The line a failed run writes to standard error.
std::string failure_line(const RunResult& result) {
  const Failure& failure = result.status.failure();
  // The system's text alone, as it has always read after a splash; the
  // "executing {}" line before it names the program.
  if (result.exit_status == kExitApplicationNotStarted && failure.os_code()) {
    return platform::os_error_text(*failure.os_code());
  }
  // A line of its own words, which it has always had.
  if (result.exit_status == kExitNoLocalAppData) return failure.text();
  return "Error: \"" + platform::failure_text(failure) + "\"";
}

// The message box's technical line: the line, except for a program that
// could not be started, which the box names (no "executing {}" line stands
// before it).
std::string technical_line(const RunResult& result, const std::string& line) {
  const Failure& failure = result.status.failure();
  if (result.exit_status == kExitApplicationNotStarted && failure.os_code()) {
    return "Cannot start the application: " + platform::failure_text(failure);
  }
  return line;
}

// The message box's text: the application named, what happened and what to
// do, then the technical line.
std::string message_box_text(const RunResult& result, const std::string& line) {
  std::string application = platform::own_product_name();
  if (application.empty()) application = text::utf16_to_utf8_lossy(platform::own_file_name());
  if (application.empty()) application = "The application";
  return failure_box_text(application, result.exit_status, technical_line(result, line));
}

}  // namespace

int finish_run(const RunResult& result, LauncherKind kind) {
  if (result.status) {
    platform::flush_output();
    return result.exit_status;
  }
  const std::string line = failure_line(result);
  platform::write_error_line(line);
  platform::flush_output();
  if (platform::error_dialog_wanted(kind == LauncherKind::kConsole, result.silent_install)) {
    // The box takes the splash's place.
    ui::close_splash();
    platform::show_fatal_message(message_box_text(result, line));
  }
  return result.exit_status;
}

}  // namespace portable::launcher
