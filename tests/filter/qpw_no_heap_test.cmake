# The reader of .qpw notebooks allocates nothing beyond its two blocks: its
# objects name no allocation routine of the C or C++ runtime (the blocks
# come from the memory routines of platform/, which are not among them).
#
#   cmake -DLIBRARY=<libqpwfilter_qpw_core.a> -DNM=<nm> -P qpw_no_heap_test.cmake
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${NM} -u ${LIBRARY} RESULT_VARIABLE rc OUTPUT_VARIABLE undefined
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qpw_no_heap_test: nm failed (${rc}): ${err}")
endif()
# Names as ELF and as i686 PE objects (a leading underscore) spell them.
set(forbidden "^_?(malloc|calloc|realloc|free|strdup|_Znw[jm]|_Zna[jm]|_Zdl|_Zda|__cxa_allocate_exception)$")
string(REPLACE "\n" ";" lines "${undefined}")
set(found "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "^U +" "" name "${line}")
  string(REGEX REPLACE "^_?(_Z[a-z]+)[^ ]*$" "\\1" short "${name}")
  if(name MATCHES "${forbidden}" OR short MATCHES "^_?(_Znw|_Zna|_Zdl|_Zda)")
    list(APPEND found "${name}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the .qpw reader calls allocation routines: ${found}")
endif()
if(NOT undefined MATCHES "LocalAlloc|GlobalAlloc")
  message(FATAL_ERROR "qpw_no_heap_test: no block allocation found: is ${LIBRARY} the reader?")
endif()
message(STATUS "no allocation routine among the undefined symbols of ${LIBRARY}")
