# libxlsxwriter for the win32 build. Debian builds the library for no MinGW
# target, so it is compiled here, as an external project, from Debian's
# source package of the version Linux links (1.1.4-2), which scripts/setup
# fetches into QPW_XLSXWRITER_SOURCES. The tarball must have the SHA-256
# pinned below, which the package's .dsc lists; zlib is Debian's MinGW build
# (libz-mingw-w64-dev), linked statically like everything else here.
#
# Sets QPW_XLSXWRITER_INCLUDE, QPW_XLSXWRITER_LIBRARY (an imported target
# built before whatever links it) and QPW_HAVE_XLSX; and QPW_MINIZIP_INCLUDE
# and QPW_MINIZIP_LIBRARY: the reading half of the zip library bundled with
# it (unzip.c), with which a workbook is read back.
set(QPW_XLSXWRITER_SOURCES /usr/local/src/qpwfilter CACHE PATH
    "Folder of Debian's libxlsxwriter source package (scripts/setup fetches it)")
set(qpw_lxw_dsc ${QPW_XLSXWRITER_SOURCES}/libxlsxwriter_1.1.4-2.dsc)
set(qpw_lxw_tarball ${QPW_XLSXWRITER_SOURCES}/libxlsxwriter_1.1.4.orig.tar.gz)
set(qpw_lxw_sha256 b379eb35fdd9c653ebe72485b9c992f612c7ea66f732784457997d6e782f619b)
set(qpw_zlib ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)

if(NOT EXISTS ${qpw_lxw_dsc} OR NOT EXISTS ${qpw_lxw_tarball} OR NOT EXISTS ${qpw_zlib})
  message(STATUS "workbooks (.xlsx): not built (needs ${qpw_lxw_dsc}, its tarball and "
                 "libz-mingw-w64-dev: run scripts/setup)")
  return()
endif()
# The hash pinned here is the one the package's .dsc lists for the tarball:
# a .dsc of another upload of the version fails here, the tarball itself
# when it is unpacked (URL_HASH).
file(STRINGS ${qpw_lxw_dsc} qpw_lxw_listed
     REGEX "^ ${qpw_lxw_sha256} [0-9]+ libxlsxwriter_1[.]1[.]4[.]orig[.]tar[.]gz$")
if(NOT qpw_lxw_listed)
  message(FATAL_ERROR "${qpw_lxw_dsc} does not list SHA-256 ${qpw_lxw_sha256} for the tarball")
endif()

include(ExternalProject)
set(qpw_lxw_prefix ${CMAKE_BINARY_DIR}/libxlsxwriter)
set(qpw_lxw_library ${qpw_lxw_prefix}/lib/libxlsxwriter.a)
ExternalProject_Add(libxlsxwriter_mingw
  URL ${qpw_lxw_tarball}
  URL_HASH SHA256=${qpw_lxw_sha256}
  PREFIX ${qpw_lxw_prefix}
  PATCH_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/libxlsxwriter-mingw.cmake
  # mingw's own printf (__USE_MINGW_ANSI_STDIO), not msvcrt's, writes the
  # numbers: the same digits and two-digit exponents as on Linux.
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    "-DCMAKE_C_FLAGS=-D__USE_MINGW_ANSI_STDIO=1 -w"
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_TESTS=OFF
    -DBUILD_EXAMPLES=OFF
    -DZLIB_INCLUDE_DIR=${CMAKE_FIND_ROOT_PATH}/include
    -DZLIB_LIBRARY=${qpw_zlib}
  BUILD_BYPRODUCTS ${qpw_lxw_library}
  INSTALL_DIR ${qpw_lxw_prefix}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
# The patch step edits the unpacked source once: when its script changes,
# unpack the tarball again, so that a build folder made before the change
# is patched as a fresh one is, not left with the old edits.
ExternalProject_Add_StepDependencies(libxlsxwriter_mingw download
  ${CMAKE_CURRENT_LIST_DIR}/libxlsxwriter-mingw.cmake)

# An imported library's include folder must exist when CMake checks it.
file(MAKE_DIRECTORY ${qpw_lxw_prefix}/include)
add_library(qpw_xlsxwriter STATIC IMPORTED GLOBAL)
set_target_properties(qpw_xlsxwriter PROPERTIES
  IMPORTED_LOCATION ${qpw_lxw_library}
  INTERFACE_INCLUDE_DIRECTORIES ${qpw_lxw_prefix}/include
  INTERFACE_LINK_LIBRARIES ${qpw_zlib})
add_dependencies(qpw_xlsxwriter libxlsxwriter_mingw)
set(QPW_XLSXWRITER_INCLUDE ${qpw_lxw_prefix}/include)
set(QPW_XLSXWRITER_LIBRARY qpw_xlsxwriter)
set(QPW_HAVE_XLSX ON)

# minizip's unzip.c from the same source, beside the writing half (zip.c,
# ioapi.c, iowin32.c) that the library holds, built as the library builds
# its minizip.
set(qpw_lxw_minizip ${qpw_lxw_prefix}/src/libxlsxwriter_mingw/third_party)
set_source_files_properties(${qpw_lxw_minizip}/minizip/unzip.c PROPERTIES GENERATED TRUE)
add_library(qpw_unzip STATIC ${qpw_lxw_minizip}/minizip/unzip.c)
add_dependencies(qpw_unzip libxlsxwriter_mingw)
target_include_directories(qpw_unzip SYSTEM PRIVATE ${CMAKE_FIND_ROOT_PATH}/include)
target_compile_definitions(qpw_unzip PRIVATE NOCRYPT NOUNCRYPT USE_FILE32API)
target_compile_options(qpw_unzip PRIVATE -w)
target_link_libraries(qpw_unzip PUBLIC qpw_xlsxwriter)
set(QPW_MINIZIP_INCLUDE ${qpw_lxw_minizip})
set(QPW_MINIZIP_LIBRARY qpw_unzip)
