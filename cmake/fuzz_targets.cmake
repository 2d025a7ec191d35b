# Fuzz targets: libFuzzer binaries in the fuzz preset; elsewhere (host) a
# replay of their committed seed corpora, so the seeds stay regression tests.
# Each library that has some lists them in its fuzz/targets ("name source
# [library...]" per line: the source below the library's folder, then the
# libraries to link, portable_core when none is named); each target's seeds are
# in fuzz/<name>_corpus/. scripts/fuzz reads the same lists.
function(add_fuzz_targets)
  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} fuzz_targets REGEX "^[a-z_]+ ")
  foreach(fuzz_target IN LISTS fuzz_targets)
    string(REPLACE " " ";" parts ${fuzz_target})
    list(GET parts 0 name)
    list(GET parts 1 source)
    set(library portable_core)
    list(LENGTH parts part_count)
    if(part_count GREATER 2)
      list(SUBLIST parts 2 -1 library)
    endif()
    if(PORTABLE_FUZZ)
      add_executable(${name}_fuzz ${source})
      target_link_libraries(${name}_fuzz PRIVATE ${library})
      target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    elseif(NOT WIN32)
      add_executable(${name}_fuzz_replay ${source} ${PROJECT_SOURCE_DIR}/libs/portable/src/testing/fuzz_replay_main.cc)
      target_link_libraries(${name}_fuzz_replay PRIVATE ${library})
      add_test(NAME ${name}_fuzz_replay COMMAND ${name}_fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}_corpus)
    endif()
  endforeach()
endfunction()
