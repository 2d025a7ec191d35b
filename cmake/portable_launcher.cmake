# add_portable_launcher(<target> PACKAGE <file>|<package> [OUTPUT_NAME <name>] [SUBSYSTEM console|windows]
#                       [ICON <file.ico>] [PRODUCT_NAME <text>] [COMPANY <text>] [DESCRIPTION <text>]
#                       [FILE_VERSION <a.b.c.d>] [PRODUCT_VERSION <a.b.c.d>] [COPYRIGHT <text>]
#                       [EXTRACT_FOLDER <Company/Product>] [ARGS <argument>...]
#                       [WORKING_FOLDER caller|program] [NO_NAME_RULES] [SOURCES <file>...]
#                       [NO_PACKAGE_CHECKS])
#
# A launcher executable carrying PACKAGE as its compiled-in package: a
# package file made by twpack, or the name given to add_portable_package
# (below). Its build stamp is written when the package changes:
# "timestamp = N" CR LF, N derived from the package's content, so that the
# same package gives the same launcher on every build (SOURCE_DATE_EPOCH,
# when set, gives N as a time instead; see write_build_stamp.cmake).
#
# Used by this build and by projects that find_package(PortableLauncher): the
# launcher's code comes from the targets PortableLauncher::entry (its entry
# point and resources) and PortableLauncher::launcher. Needs the ASM and CXX
# languages (the compiled-in data is assembled, the launcher is linked as
# C++), which find_package(PortableLauncher) enables, so a project of C
# alone builds launchers too. SOURCES are compiled into it
# too (test launchers add their hooks so). SUBSYSTEM console makes a console
# launcher (it waits for its program and passes on its exit status),
# windows a windowed one; without it the launcher is as the program it
# starts is ("twpack brand --subsystem program" reads the program's header
# after the link), as twpack build chooses; windowed when the package does
# not carry the program it names. ICON replaces the launcher's icon
# with the images of an .ico; PRODUCT_NAME, COMPANY, DESCRIPTION,
# FILE_VERSION, PRODUCT_VERSION and COPYRIGHT are twpack build's version
# options and write a version record of the launcher's own (OriginalFilename
# is its file name). EXTRACT_FOLDER names the folder the application's files
# go to below the user's local application-data folder ("Company/Product":
# %LOCALAPPDATA%\Company\Product\{build stamp}, the same for every copy
# however renamed); without it the folder is named after the file. ARGS
# are the arguments the program gets before the customer's, each one
# argument ("{folder}" stands for the folder the files unpack into, "{{"
# and "}}" for a brace), and WORKING_FOLDER program starts it in its own
# folder instead of the caller's (twpack build's --arg and
# --working-folder); NO_NAME_RULES passes the customer's arguments alone,
# with no --install, --quick_support or customer mode from the file's name
# (--no-name-rules). All of them are written after the link by twpack's own editor (PORTABLE_TWPACK,
# "twpack brand"), as twpack build writes them, and twpack refuses a folder
# name Windows cannot hold. That step also records the check of the
# package, which the launcher verifies before it writes a file, so that a
# damaged download is found at once; it runs for every launcher but one
# made with NO_PACKAGE_CHECKS (for a package twpack would refuse, as the
# tests' damaged one: such a launcher checks each file as it writes it).
#
# A launcher is linked without symbols or debug information (-s) unless the
# configuration is Debug or RelWithDebInfo: also a build without
# CMAKE_BUILD_TYPE gives a release-sized launcher. Its image carries no link
# time, so that two builds of the same sources and package are the same
# bytes. install(TARGETS <target>) installs it as any executable.
#
# add_portable_package(<package> [TARGET <target>...] [FILES <file>...] [DIRECTORY <folder>...]
#                      [EXE <name.exe>] [QUALITY <0-11>])
#
# A package of the files a build makes, for add_portable_launcher(...
# PACKAGE <package>): the output of each TARGET (an executable or a DLL) and
# the DLLs it links that the project builds or imports, each FILES file, and
# each DIRECTORY (the folder itself, or only its contents when the name ends
# in "/", as install(DIRECTORY) takes it), gathered in
# ${CMAKE_CURRENT_BINARY_DIR}/<package>_files and packed by "twpack create"
# into <package>.twpkg beside it, with the compression cache
# PORTABLE_TWPACK_CACHE: a rebuild compresses only what changed. EXE is the
# program to start, relative to the package's top (default: the first
# TARGET's file name); QUALITY is Brotli's (default 11; lower packs faster,
# for test builds). <package> is also a target that packs it.
#
set(PORTABLE_TWPACK_CACHE "${CMAKE_BINARY_DIR}/twpack-cache" CACHE PATH
  "twpack's compression cache for the packages this build makes")

function(add_portable_launcher target)
  set(brand_options ICON PRODUCT_NAME COMPANY DESCRIPTION FILE_VERSION PRODUCT_VERSION COPYRIGHT EXTRACT_FOLDER
    WORKING_FOLDER)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PACKAGE_CHECKS;NO_NAME_RULES" "PACKAGE;OUTPUT_NAME;SUBSYSTEM;${brand_options}"
    "SOURCES;ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_portable_launcher(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_SUBSYSTEM AND NOT arg_SUBSYSTEM MATCHES "^(console|windows)$")
    message(FATAL_ERROR "add_portable_launcher(${target}): SUBSYSTEM must be console or windows, not ${arg_SUBSYSTEM}")
  endif()
  if(NOT arg_PACKAGE)
    message(FATAL_ERROR "add_portable_launcher(${target}) needs PACKAGE <file>")
  endif()
  set(package_target)
  if(TARGET ${arg_PACKAGE})
    get_target_property(package ${arg_PACKAGE} PORTABLE_PACKAGE_FILE)
    if(NOT package)
      message(FATAL_ERROR "add_portable_launcher(${target}): PACKAGE ${arg_PACKAGE} is a target, "
        "but not one add_portable_package made; give a package file or an add_portable_package name")
    endif()
    set(package_target ${arg_PACKAGE})
  else()
    get_filename_component(package ${arg_PACKAGE} ABSOLUTE)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_data)
  set(stamp ${dir}/build_stamp.txt)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DPACKAGE=${package} -DOUTPUT=${stamp}
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_build_stamp.cmake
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
  # No link time in the image: the same inputs give the same bytes.
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  if(package_target)
    add_dependencies(${target} ${package_target})
  endif()
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()

  # twpack brand's options; a windowed launcher is what the link makes, and
  # saying so gives a launcher that needs nothing else its package checks.
  set(brand_args)
  if(arg_SUBSYSTEM STREQUAL "console")
    list(APPEND brand_args --subsystem console)
  elseif(NOT arg_SUBSYSTEM)
    list(APPEND brand_args --subsystem program)
  elseif(NOT arg_NO_PACKAGE_CHECKS)
    list(APPEND brand_args --subsystem windows)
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
  if(arg_NO_NAME_RULES)
    list(APPEND brand_args --no-name-rules)
  endif()
  foreach(argument IN LISTS arg_ARGS)
    list(APPEND brand_args --arg ${argument})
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

function(add_portable_package name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXE;QUALITY" "TARGET;FILES;DIRECTORY")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_portable_package(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET AND NOT arg_FILES AND NOT arg_DIRECTORY)
    message(FATAL_ERROR "add_portable_package(${name}) needs what to pack: TARGET, FILES or DIRECTORY")
  endif()
  if(NOT arg_EXE)
    if(NOT arg_TARGET)
      message(FATAL_ERROR "add_portable_package(${name}) needs EXE <name.exe>, the program to start, "
        "when no TARGET gives it")
    endif()
    list(GET arg_TARGET 0 first)
    set(arg_EXE $<TARGET_FILE_NAME:${first}>)
  endif()
  if(NOT "${arg_QUALITY}" STREQUAL "" AND NOT arg_QUALITY MATCHES "^([0-9]|1[01])$")
    message(FATAL_ERROR "add_portable_package(${name}): QUALITY must be 0 to 11, not ${arg_QUALITY}")
  endif()

  set(files ${CMAKE_CURRENT_BINARY_DIR}/${name}_files)
  set(package ${CMAKE_CURRENT_BINARY_DIR}/${name}.twpkg)
  set(copied)
  set(depends)
  foreach(app IN LISTS arg_TARGET)
    if(NOT TARGET ${app})
      message(FATAL_ERROR "add_portable_package(${name}): TARGET ${app} is no target of this project")
    endif()
    # The DLLs it links come along where Windows looks for them first.
    list(APPEND copied $<TARGET_FILE:${app}>
      $<$<STREQUAL:$<TARGET_PROPERTY:${app},TYPE>,EXECUTABLE>:$<TARGET_RUNTIME_DLLS:${app}>>)
    list(APPEND depends ${app})
  endforeach()
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND copied ${file})
    list(APPEND depends ${file})
  endforeach()
  set(folders)
  set(listed)
  foreach(folder IN LISTS arg_DIRECTORY)
    set(contents_only FALSE)
    if(folder MATCHES "/$")
      set(contents_only TRUE)
    endif()
    get_filename_component(folder ${folder} ABSOLUTE)
    if(NOT IS_DIRECTORY ${folder})
      message(FATAL_ERROR "add_portable_package(${name}): DIRECTORY ${folder} is no folder")
    endif()
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND depends ${folder_files})
    list(APPEND listed ${folder_files})
    if(contents_only)
      list(APPEND folders ${folder}/)
    else()
      list(APPEND folders ${folder})
    endif()
  endforeach()

  # What the folders held at the last configure, rewritten only when that
  # changes: a file removed from a folder makes the glob's check configure
  # again, and the new listing makes the package again without the file
  # (its dependencies alone would not, since none of them changed).
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${name}_listing.txt)
  string(REPLACE ";" "\n" listing_text "${listed}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "@listing_text@\n" @ONLY)
  list(APPEND depends ${listing})

  set(quality)
  if(NOT "${arg_QUALITY}" STREQUAL "")
    set(quality --quality ${arg_QUALITY})
  endif()
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${files}" "-DFILES=${copied}" "-DDIRECTORIES=${folders}"
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gather_package_files.cmake
    COMMAND ${PORTABLE_TWPACK} create ${files} --exe ${arg_EXE} -o ${package} --quiet ${quality}
      --cache ${PORTABLE_TWPACK_CACHE}
    DEPENDS ${depends} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gather_package_files.cmake
    COMMENT "Packing ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${package})
  set_target_properties(${name} PROPERTIES PORTABLE_PACKAGE_FILE ${package})
endfunction()
