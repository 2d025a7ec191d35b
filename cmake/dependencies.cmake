# Brotli, MD5 and SHA-256, zlib and GoogleTest for the two builds.
#
# Windows: Brotli from Debian's source package (scripts/deps unpacks it into
# .deps/brotli), linked statically; MD5 and SHA-256 through CNG (bcrypt);
# GoogleTest from Debian's googletest sources. Host: Debian's libbrotli-dev,
# OpenSSL's libcrypto for MD5 and SHA-256, and the same GoogleTest sources.
# Fuzzing builds Brotli from the same sources as Windows, with the
# sanitizers, so that they see the decoder's own use of the memory we hand
# it. Standalone tools (the release
# twpack of the install and the kit) take Brotli from the same sources and
# OpenSSL's static libcrypto, so that they need no library a fresh system
# may lack. zlib (its crc32, for the PNG checks of icons) is Debian's:
# zlib1g-dev on the host, libz-mingw-w64-dev for Windows, its static library
# for Windows and the standalone tools.

if(WIN32 OR PORTABLE_FUZZ OR PORTABLE_STANDALONE_TOOLS)
  set(PORTABLE_BROTLI_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.deps/brotli" CACHE PATH "Brotli sources")
  if(NOT EXISTS "${PORTABLE_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h")
    message(FATAL_ERROR "Brotli sources not found in ${PORTABLE_BROTLI_SOURCE_DIR}; run scripts/deps")
  endif()
  foreach(part common dec enc)
    file(GLOB brotli_sources CONFIGURE_DEPENDS "${PORTABLE_BROTLI_SOURCE_DIR}/c/${part}/*.c")
    add_library(brotli${part} STATIC ${brotli_sources})
    target_include_directories(brotli${part} SYSTEM PUBLIC "$<BUILD_INTERFACE:${PORTABLE_BROTLI_SOURCE_DIR}/c/include>")
    target_compile_options(brotli${part} PRIVATE -w)
  endforeach()
  target_link_libraries(brotlidec PUBLIC brotlicommon)
  target_link_libraries(brotlienc PUBLIC brotlicommon)
  add_library(Brotli::decoder ALIAS brotlidec)
  add_library(Brotli::encoder ALIAS brotlienc)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_library(Brotli::decoder ALIAS PkgConfig::BROTLIDEC)
  add_library(Brotli::encoder ALIAS PkgConfig::BROTLIENC)
endif()
if(NOT WIN32)
  if(PORTABLE_STANDALONE_TOOLS)
    set(OPENSSL_USE_STATIC_LIBS TRUE)
  endif()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()

if(WIN32 OR PORTABLE_STANDALONE_TOOLS)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# libspng, the PNG decoder of icons (its image and chunk limits bound what a
# PNG may make it hold). Host: Debian's libspng-dev. Windows, fuzzing and
# the standalone tools: its one source file from Debian's source package
# (scripts/deps unpacks it into .deps/libspng), linked statically with zlib,
# with the same plain C code on every host (no SIMD paths), so that the
# same PNG gives the same pixels from every build.
if(WIN32 OR PORTABLE_FUZZ OR PORTABLE_STANDALONE_TOOLS)
  set(PORTABLE_SPNG_SOURCE_DIR "${CMAKE_SOURCE_DIR}/.deps/libspng" CACHE PATH "libspng sources")
  if(NOT EXISTS "${PORTABLE_SPNG_SOURCE_DIR}/spng/spng.h")
    message(FATAL_ERROR "libspng sources not found in ${PORTABLE_SPNG_SOURCE_DIR}; run scripts/deps")
  endif()
  add_library(spng STATIC "${PORTABLE_SPNG_SOURCE_DIR}/spng/spng.c")
  target_include_directories(spng SYSTEM PUBLIC "$<BUILD_INTERFACE:${PORTABLE_SPNG_SOURCE_DIR}/spng>")
  target_compile_definitions(spng PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
  target_compile_options(spng PRIVATE -w)
  target_link_libraries(spng PUBLIC ZLIB::ZLIB)
  add_library(Spng::spng ALIAS spng)
else()
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  add_library(Spng::spng ALIAS PkgConfig::SPNG)
endif()

if(NOT PORTABLE_FUZZ)
  set(PORTABLE_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PORTABLE_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# portable_header_folder(<cache_var> <folder> <header> <package> <out_var>):
# for a header-only library of the host's (Debian's <package>, its headers in
# /usr/include/<folder>, <header> among them), a folder in the build tree
# holding only a link to <folder>, in <out_var>, so that its headers and
# nothing else reach the compiler: the host's include folder as a whole
# would offer MinGW the host's headers. <cache_var> keeps where it was found.
function(portable_header_folder cache_var folder header package out_var)
  find_path(${cache_var} ${folder}/${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
    DOC "The folder holding ${folder}/${header}")
  if(NOT ${cache_var})
    message(FATAL_ERROR "${folder}/${header} not found; run scripts/deps (${package})")
  endif()
  set(linked ${CMAKE_CURRENT_BINARY_DIR}/${folder}_headers)
  file(MAKE_DIRECTORY ${linked})
  file(CREATE_LINK ${${cache_var}}/${folder} ${linked}/${folder} SYMBOLIC)
  set(${out_var} ${linked} PARENT_SCOPE)
endfunction()
