# cmake --install of the Windows build: the tools and both launchers under
# bin/, and a CMake package (lib/cmake/PortableLauncher) with which another
# project builds its own launchers through add_portable_launcher().
#
#   bin/twpack              the release build's twpack (PORTABLE_RELEASE_TWPACK:
#                           optimised, no sanitizer, no shared library beyond
#                           the C library)
#   bin/twpack.exe          the Windows twpack
#   bin/portable.exe        the launcher with the demo application (or PORTABLE_APP_*)
#   bin/portable_bare.exe   the bare launcher that twpack build fills
#   lib/                    the launcher's libraries and entry objects
#   lib/cmake/PortableLauncher/
#
# The host build's twpack (PORTABLE_TWPACK) carries the sanitizers of the
# tests and is never installed: build the release preset before installing.
set(PORTABLE_RELEASE_TWPACK "" CACHE FILEPATH "The release build's twpack, which the install and the kit carry")
install(CODE "
  if(\"${PORTABLE_RELEASE_TWPACK}\" STREQUAL \"\" OR NOT EXISTS \"${PORTABLE_RELEASE_TWPACK}\")
    message(FATAL_ERROR \"PORTABLE_RELEASE_TWPACK (${PORTABLE_RELEASE_TWPACK}) not found: cmake --preset release && cmake --build --preset release\")
  endif()")
set(portable_package_dir lib/cmake/PortableLauncher)

install(TARGETS portable portable_bare twpack RUNTIME DESTINATION bin)
if(PORTABLE_RELEASE_TWPACK)
  install(PROGRAMS ${PORTABLE_RELEASE_TWPACK} DESTINATION bin)
endif()

install(TARGETS portable_launcher_entry portable_launcher portable_platform portable_core portable_digest portable_extraction
  brotlidec brotlicommon
  EXPORT PortableLauncherTargets
  ARCHIVE DESTINATION lib
  OBJECTS DESTINATION lib/portable_launcher_entry)
install(FILES ${PORTABLE_DELAY_LIBRARIES} DESTINATION lib)
# zlib's static library (its CRC-32 checks the packages), under the name
# portable_core's installed link line gives it.
install(FILES ${ZLIB_LIBRARY_RELEASE} DESTINATION lib RENAME libz.a)
install(EXPORT PortableLauncherTargets NAMESPACE PortableLauncher:: DESTINATION ${portable_package_dir})
install(FILES
  ${PROJECT_SOURCE_DIR}/cmake/PortableLauncherConfig.cmake
  ${PROJECT_SOURCE_DIR}/cmake/portable_launcher.cmake
  ${PROJECT_SOURCE_DIR}/cmake/compiled_data.S.in
  ${PROJECT_SOURCE_DIR}/cmake/write_build_stamp.cmake
  ${PROJECT_SOURCE_DIR}/cmake/gather_package_files.cmake
  ${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  DESTINATION ${portable_package_dir})
