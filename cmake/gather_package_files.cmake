# Gathers what add_portable_package packs into FOLDER, emptied first so that
# a file the build no longer makes is packed no more: each of FILES at its
# top, and each of DIRECTORIES, the folder itself or, for a name ending in
# "/", its contents.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(file IN LISTS FILES)
  if(NOT "${file}" STREQUAL "")
    file(COPY "${file}" DESTINATION "${FOLDER}")
  endif()
endforeach()
foreach(folder IN LISTS DIRECTORIES)
  file(COPY "${folder}" DESTINATION "${FOLDER}")
endforeach()
