# add_portable_launcher(<target> PACKAGE <file> [OUTPUT_NAME <name>] [SUBSYSTEM console|windows]
#                       [ICON <file.ico>] [PRODUCT_NAME <text>] [COMPANY <text>] [DESCRIPTION <text>]
#                       [FILE_VERSION <a.b.c.d>] [PRODUCT_VERSION <a.b.c.d>] [COPYRIGHT <text>]
#                       [EXTRACT_FOLDER <Company/Product>] [SOURCES <file>...])
#
# A launcher executable carrying <file> (a package made by twpack) as its
# compiled-in package, with a build stamp made when the package changes:
# "timestamp = N" CR LF, N being milliseconds since 1970 (SOURCE_DATE_EPOCH,
# when set, gives the time).
#
# Used by this build and by projects that find_package(PortableLauncher): the
# launcher's code comes from the targets PortableLauncher::entry (its entry
# point and resources) and PortableLauncher::launcher. Needs the ASM and CXX
# languages (the compiled-in data is assembled, the launcher is linked as
# C++), which find_package(PortableLauncher) enables, so a project of C
# alone builds launchers too. SOURCES are compiled into it
# too (test launchers add their hooks so). SUBSYSTEM console makes a console
# launcher (for a console program: it waits and passes on the exit status);
# windows, the default, a windowed one. ICON replaces the launcher's icon
# with the images of an .ico; PRODUCT_NAME, COMPANY, DESCRIPTION,
# FILE_VERSION, PRODUCT_VERSION and COPYRIGHT are twpack build's version
# options and write a version record of the launcher's own (OriginalFilename
# is its file name). EXTRACT_FOLDER names the folder the application's files
# go to below the user's local application-data folder ("Company/Product":
# %LOCALAPPDATA%\Company\Product\{build stamp}, the same for every copy
# however renamed); without it the folder is named after the file. All of
# them are written after the link by twpack's own editor (PORTABLE_TWPACK,
# "twpack brand"), as twpack build writes them, and twpack refuses a folder
# name Windows cannot hold.
#
# A launcher is linked without symbols or debug information (-s) unless the
# configuration is Debug or RelWithDebInfo: also a build without
# CMAKE_BUILD_TYPE gives a release-sized launcher.
#
# PORTABLE_TWPACK_CACHE is a compression cache in the build tree for the
# packages a build makes ("twpack create ... --cache ${PORTABLE_TWPACK_CACHE}"):
# a rebuild compresses only the files that changed, with the same bytes as
# without it. "twpack cache prune" keeps it in bounds.
set(PORTABLE_TWPACK_CACHE "${CMAKE_BINARY_DIR}/twpack-cache" CACHE PATH
  "twpack's compression cache for the packages this build makes")

function(add_portable_launcher target)
  set(brand_options ICON PRODUCT_NAME COMPANY DESCRIPTION FILE_VERSION PRODUCT_VERSION COPYRIGHT EXTRACT_FOLDER)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;OUTPUT_NAME;SUBSYSTEM;${brand_options}" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_portable_launcher(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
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
  # Linked as the C++ it is, whatever languages the project itself uses.
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()

  # twpack brand's options; a windowed launcher is what the link makes.
  set(brand_args)
  if(arg_SUBSYSTEM STREQUAL "console")
    list(APPEND brand_args --subsystem console)
  endif()
  if(arg_ICON)
    get_filename_component(icon ${arg_ICON} ABSOLUTE)
    list(APPEND brand_args --icon ${icon})
    # A changed icon links the launcher again, and so brands it again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${icon})
  endif()
  list(REMOVE_ITEM brand_options ICON)
  foreach(option IN LISTS brand_options)
    if(NOT "${arg_${option}}" STREQUAL "")
      string(TOLOWER ${option} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND brand_args --${flag} ${arg_${option}})
    endif()
  endforeach()
  if(brand_args)
    # Written under the launcher's own file name (the version record names
    # it), in a folder of its own, then moved over the linked file.
    set(branded ${dir}/branded/$<TARGET_FILE_NAME:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/branded
      COMMAND ${PORTABLE_TWPACK} brand $<TARGET_FILE:${target}> ${brand_args} -o ${branded}
      COMMAND ${CMAKE_COMMAND} -E rename ${branded} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
