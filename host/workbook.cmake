# The workbook writer (.xlsx), over libxlsxwriter: Debian's libxlsxwriter-dev
# on Linux; for Windows, built from Debian's source package of the same
# version (libxlsxwriter.cmake). Where the library is missing or cannot be
# linked in this configuration (the 32-bit Linux build), QPW_HAVE_XLSX is
# OFF: qpwcat and the C interface then say that they write no workbooks.
set(QPW_HAVE_XLSX OFF)
if(MINGW)
  include(${PROJECT_SOURCE_DIR}/cmake/libxlsxwriter.cmake)
else()
  find_path(QPW_XLSXWRITER_INCLUDE xlsxwriter.h)
  find_library(QPW_XLSXWRITER_LIBRARY xlsxwriter)
endif()
if(QPW_XLSXWRITER_INCLUDE AND QPW_XLSXWRITER_LIBRARY AND NOT MINGW)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${QPW_XLSXWRITER_INCLUDE})
  set(CMAKE_REQUIRED_LIBRARIES ${QPW_XLSXWRITER_LIBRARY})
  check_cxx_source_compiles([[
    #include <xlsxwriter.h>
    int main() { lxw_workbook_free(workbook_new(nullptr)); return 0; }]] QPW_XLSXWRITER_LINKS)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(QPW_XLSXWRITER_LINKS)
    set(QPW_HAVE_XLSX ON)
  endif()
endif()
if(NOT QPW_HAVE_XLSX)
  if(NOT MINGW)
    message(STATUS "workbooks (.xlsx): not built (needs libxlsxwriter-dev for this target)")
  endif()
  return()
endif()

add_library(qpw_workbook STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/output/workbook_writer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/output/workbook_rows.cpp)
target_include_directories(qpw_workbook SYSTEM PRIVATE ${QPW_XLSXWRITER_INCLUDE})
target_link_libraries(qpw_workbook PUBLIC qpw_host ${QPW_XLSXWRITER_LIBRARY})
# Each workbook written is read back with minizip (Debian's libminizip-dev),
# the zip library that the workbook library writes with. A build without
# it cannot tell a workbook whose temporary files failed.
if(NOT MINGW) # libxlsxwriter.cmake has set them from the library's source
  find_path(QPW_MINIZIP_INCLUDE minizip/unzip.h)
  find_library(QPW_MINIZIP_LIBRARY minizip)
endif()
if(QPW_MINIZIP_INCLUDE AND QPW_MINIZIP_LIBRARY)
  target_sources(qpw_workbook PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/output/workbook_check.cpp)
  target_include_directories(qpw_workbook SYSTEM PRIVATE ${QPW_MINIZIP_INCLUDE})
  target_link_libraries(qpw_workbook PUBLIC ${QPW_MINIZIP_LIBRARY})
  target_compile_definitions(qpw_workbook PRIVATE QPW_HAVE_WORKBOOK_CHECK=1)
else()
  message(STATUS "workbooks (.xlsx): not read back once written (needs libminizip-dev)")
endif()
target_compile_definitions(qpw_workbook PUBLIC QPW_HAVE_XLSX=1)
set_target_properties(qpw_workbook PROPERTIES POSITION_INDEPENDENT_CODE ON)
