# add_portable_launcher(<target> PACKAGE <file> [OUTPUT_NAME <name>] [SUBSYSTEM console|windows]
#                       [SOURCES <file>...])
#
# A launcher executable carrying <file> (a package made by twpack) as its
# compiled-in package, with a build stamp made when the package changes:
# "timestamp = N" CR LF, N being milliseconds since 1970 (SOURCE_DATE_EPOCH,
# when set, gives the time).
#
# Used by this build and by projects that find_package(PortableLauncher): the
# launcher's code comes from the targets PortableLauncher::entry (its entry
# point and resources) and PortableLauncher::launcher. Needs the ASM
# language (the compiled-in data is assembled). SOURCES are compiled into it
# too (test launchers add their hooks so). SUBSYSTEM console makes a console
# launcher (for a console program: it waits and passes on the exit status),
# written by twpack's editor (PORTABLE_TWPACK) as twpack build writes one;
# windows, the default, a windowed one.
#
# PORTABLE_TWPACK_CACHE is a compression cache in the build tree for the
# packages a build makes ("twpack create ... --cache ${PORTABLE_TWPACK_CACHE}"):
# a rebuild compresses only the files that changed, with the same bytes as
# without it. "twpack cache prune" keeps it in bounds.
set(PORTABLE_TWPACK_CACHE "${CMAKE_BINARY_DIR}/twpack-cache" CACHE PATH
  "twpack's compression cache for the packages this build makes")

function(add_portable_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;OUTPUT_NAME;SUBSYSTEM" "SOURCES")
  if(arg_SUBSYSTEM AND NOT arg_SUBSYSTEM MATCHES "^(console|windows)$")
    message(FATAL_ERROR "add_portable_launcher(${target}): SUBSYSTEM must be console or windows, not ${arg_SUBSYSTEM}")
  endif()
  if(NOT arg_PACKAGE)
    message(FATAL_ERROR "add_portable_launcher(${target}) needs PACKAGE <file>")
  endif()
  get_filename_component(package ${arg_PACKAGE} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_data)
  set(stamp ${dir}/build_stamp.txt)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_build_stamp.cmake
    DEPENDS ${package} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_build_stamp.cmake
    COMMENT "Stamping ${target}"
    VERBATIM)

  set(PACKAGE_FILE ${package})
  set(STAMP_FILE ${stamp})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compiled_data.S.in ${dir}/compiled_data.S @ONLY)
  set_source_files_properties(${dir}/compiled_data.S PROPERTIES OBJECT_DEPENDS "${package};${stamp}")

  add_executable(${target} WIN32 ${dir}/compiled_data.S ${stamp} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE PortableLauncher::entry PortableLauncher::launcher)
  if(arg_SUBSYSTEM STREQUAL "console")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PORTABLE_TWPACK} subsystem $<TARGET_FILE:${target}> --subsystem console
        -o $<TARGET_FILE:${target}>.console
      COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.console $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
endfunction()
