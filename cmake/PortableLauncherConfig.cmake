# The installed launcher for other CMake projects (MinGW-w64, x86-64):
#
#   find_package(PortableLauncher REQUIRED)
#   add_portable_launcher(myapp PACKAGE app.twpkg)   # myapp.exe carries app.twpkg
#   add_portable_package(app_files TARGET app)       # or a package of the build's own files:
#   add_portable_launcher(app_launcher PACKAGE app_files)
#
# PORTABLE_TWPACK names the installed twpack (make packages with
# "twpack create", with --cache ${PORTABLE_TWPACK_CACHE} for a compression
# cache in the build tree); PORTABLE_BARE_LAUNCHER the bare launcher.
get_filename_component(_portable_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(PORTABLE_TWPACK "${_portable_prefix}/bin/twpack")
set(PORTABLE_BARE_LAUNCHER "${_portable_prefix}/bin/portable_bare.exe")
unset(_portable_prefix)

# The compiled-in data is assembled, and the launcher's code is C++: a
# project of C alone gets both languages here.
enable_language(ASM)
enable_language(CXX)
include("${CMAKE_CURRENT_LIST_DIR}/PortableLauncherTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/portable_launcher.cmake")
