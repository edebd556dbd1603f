# The C interface for bindings: libqpwhost.so (qpwhost.dll on Windows), the
# filter and the host library behind the qpw_ names of host_c.h only.
# The Python package loads it with ctypes.

# The host library's objects go into a shared library here.
set_target_properties(qpw_host PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(qpwhost_c SHARED ${CMAKE_CURRENT_SOURCE_DIR}/c_api.cpp)
target_include_directories(qpwhost_c PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(qpwhost_c PRIVATE qpw_host)
# Workbooks through the same writer and text converter as qpwcat's.
if(TARGET qpw_workbook)
  target_link_libraries(qpwhost_c PRIVATE qpw_workbook)
endif()
target_compile_options(qpwhost_c PRIVATE -Wall -Wextra -Werror)
set_target_properties(qpwhost_c PROPERTIES
  OUTPUT_NAME qpwhost
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  target_compile_definitions(qpwhost_c PRIVATE QPWHOST_BUILDING_DLL)
  set_target_properties(qpwhost_c PROPERTIES PREFIX "" IMPORT_PREFIX "")
  target_link_options(qpwhost_c PRIVATE -static -static-libgcc -static-libstdc++)
else()
  # The version script is the export list; libstdc++ is linked in so that
  # no C++ runtime symbol is needed from, or offered to, the loading program.
  set(QPWHOST_VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/qpwhost.map)
  target_link_options(qpwhost_c PRIVATE
    -Wl,--version-script=${QPWHOST_VERSION_SCRIPT}
    -Wl,--no-undefined
    -static-libgcc -static-libstdc++)
  set_target_properties(qpwhost_c PROPERTIES LINK_DEPENDS ${QPWHOST_VERSION_SCRIPT})
endif()
