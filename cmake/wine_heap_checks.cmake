# scripts/test runs the Windows tests under Wine's heap checks
# (WINEDEBUG=warn+heap). What the checks report about a test's own heap, or
# about a launcher's or twpack.exe's that the test started, fails the test.

# Marks every test of the calling directory so; call it at the end of a
# CMakeLists.txt that adds Windows tests (tests can only be given properties
# in the directory that added them).
function(fail_tests_on_heap_reports)
  if(NOT WIN32)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FAIL_REGULAR_EXPRESSION "(err|warn):heap:")
  endif()
endfunction()
