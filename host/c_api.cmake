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
set_target_properties(qpwhost_c PROPERTIES
  OUTPUT_NAME qpwhost
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# The qpw_ names of host_c.h only: qpwhost.map on Linux; on Windows the
# names that host_c.h marks for export.
if(WIN32)
  target_compile_definitions(qpwhost_c PRIVATE QPWHOST_BUILDING_DLL)
endif()
qpw_export_only(qpwhost_c VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/qpwhost.map)
