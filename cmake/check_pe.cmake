cmake_minimum_required(VERSION 3.25)
# Checks that the PE image FILE is an x86-64 GUI-subsystem program for Vista
# and later (OS and subsystem version 6.0) importing only system DLLs: no
# MinGW runtime DLL may be needed next to it.
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
if(NOT headers MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "${FILE} is not PE32+ x86-64")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${FILE} is not a GUI-subsystem program")
endif()
# Vista (6.0) loads it: the oldest system the manifest declares.
foreach(field MajorOSystemVersion MinorOSystemVersion MajorSubsystemVersion MinorSubsystemVersion)
  string(REGEX MATCH "${field}[ \t]+([0-9]+)" found "${headers}")
  set(${field} "${CMAKE_MATCH_1}")
endforeach()
if(NOT MajorOSystemVersion STREQUAL "6" OR NOT MinorOSystemVersion STREQUAL "0" OR
   NOT MajorSubsystemVersion STREQUAL "6" OR NOT MinorSubsystemVersion STREQUAL "0")
  message(FATAL_ERROR "${FILE} asks for OS ${MajorOSystemVersion}.${MinorOSystemVersion}, subsystem "
    "${MajorSubsystemVersion}.${MinorSubsystemVersion}; Vista needs 6.0")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(system_dlls kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
    shlwapi.dll advapi32.dll bcrypt.dll ntdll.dll msvcrt.dll windowscodecs.dll version.dll)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${FILE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${FILE}: PE32+ GUI, imports ${imports}")
