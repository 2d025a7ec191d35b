# add_portable_launcher(<target> PACKAGE <file> [OUTPUT_NAME <name>] [SOURCES <file>...])
#
# A launcher executable carrying <file> as its compiled-in package, with a
# build stamp made when the package changes: "timestamp = N" CR LF, N being
# milliseconds since 1970 (SOURCE_DATE_EPOCH, when set, gives the time).
# SOURCES are compiled into it too (test launchers add their hooks so).
function(add_portable_launcher target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;OUTPUT_NAME" "SOURCES")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_data)
  set(stamp ${dir}/build_stamp.txt)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/write_build_stamp.cmake
    DEPENDS ${arg_PACKAGE}
    COMMENT "Stamping ${target}"
    VERBATIM)

  set(PACKAGE_FILE ${arg_PACKAGE})
  set(STAMP_FILE ${stamp})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/compiled_data.S.in ${dir}/compiled_data.S @ONLY)
  set_source_files_properties(${dir}/compiled_data.S PROPERTIES OBJECT_DEPENDS "${arg_PACKAGE};${stamp}")

  add_executable(${target} WIN32
    ${PROJECT_SOURCE_DIR}/libs/portable/src/launcher/main.cc
    ${PROJECT_SOURCE_DIR}/libs/portable/src/launcher/terminate_handler.cc
    ${PROJECT_SOURCE_DIR}/libs/portable/resources/portable.rc
    ${dir}/compiled_data.S
    ${stamp}
    ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE portable_launcher)
  # Sections page-aligned in the file too: a loader can then map the package
  # from the file instead of copying it into private memory (Wine copies any
  # section whose file offset is not page-aligned).
  target_link_options(${target} PRIVATE -municode -Wl,--file-alignment,0x1000)
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
endfunction()
