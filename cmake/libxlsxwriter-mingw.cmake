# Run by the win32 build on libxlsxwriter's unpacked source (its patch step).
#
# The library's MinGW build opens the workbook and its own files with the
# narrow C functions, which Windows reads in the ANSI code page, so a name
# outside it (any name in another script) could not be written. Its MSVC
# build opens them through the UTF-16 functions instead, from the UTF-8
# names it is given; the MinGW build is made to do the same. Each change
# must find its text, so that another version of the source fails here
# instead of building without it.
#
# minizip's UTF-16 functions open a file for this process alone (a new one)
# or for readers alone, where fopen shares it; qpwcat still holds the
# temporary file that the workbook is written into and read back from
# (renamed over the output at the end), so both are shared as fopen would.
function(replace_once file from to)
  file(READ ${file} text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "libxlsxwriter: ${file} does not hold the expected text:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${file} "${text}")
endfunction()

# The two files that hide _WIN32 from MinGW.
foreach(file src/packager.c src/utility.c)
  replace_once(${file} "#ifdef __MINGW32__\n#undef _WIN32\n#endif" "")
endforeach()
# minizip's UTF-16 file functions, which the packager then uses.
replace_once(CMakeLists.txt
  "    if(MSVC)\n        list(APPEND LXW_SOURCES third_party/minizip/iowin32.c)"
  "    if(WIN32)\n        list(APPEND LXW_SOURCES third_party/minizip/iowin32.c)")
replace_once(third_party/minizip/iowin32.c
  "        *lpdwDesiredAccess = GENERIC_WRITE | GENERIC_READ;\n        *lpdwCreationDisposition = CREATE_ALWAYS;\n"
  "        *lpdwDesiredAccess = GENERIC_WRITE | GENERIC_READ;\n        *lpdwCreationDisposition = CREATE_ALWAYS;\n        *lpdwShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;\n")
replace_once(third_party/minizip/iowin32.c
  "        *lpdwCreationDisposition = OPEN_EXISTING;\n        *lpdwShareMode = FILE_SHARE_READ;\n"
  "        *lpdwCreationDisposition = OPEN_EXISTING;\n        *lpdwShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;\n")
