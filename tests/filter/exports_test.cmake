# Export-table test of the built shared library (run by CTest as cmake -P).
#
#   cmake -DLIBRARY=<file> -DFORMAT=elf64|elf32|pe -DNM=<nm> -DOBJDUMP=<objdump>
#         -P exports_test.cmake
#
# Checks, with binutils reading the file itself:
#   - the object format: elf64-x86-64, elf32-i386 or pei-i386 (PE32, i386);
#   - the exported names are exactly the twenty Vw... routines, undecorated:
#     ELF from `nm -D --defined-only`, PE from the export name table of
#     `objdump -p`;
#   - the library depends on no compiler runtime: for PE the import table
#     names only Windows system DLLs (KERNEL32.dll, msvcrt.dll), for ELF no
#     NEEDED entry is libstdc++ or libgcc_s (both are linked statically).
# Keep the list in step with src/qpwfilter.map and src/qpwfilter.def.

cmake_policy(VERSION 3.25)

set(expected_exports
  VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns
  VwGetSectionData VwLocalDown VwLocalUp VwSetData VwSetSectionData
  VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen VwStreamRead
  VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell)
# Windows system DLLs the DLL may import (compared case-insensitively).
set(allowed_pe_imports kernel32.dll msvcrt.dll)
# Runtime libraries an ELF build must not need.
set(forbidden_elf_needed "^libstdc\\+\\+" "^libgcc_s")

set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

foreach(var LIBRARY FORMAT OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "exports_test: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "exports_test: ${LIBRARY} does not exist")
endif()

function(run_tool out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "exports_test: `${ARGN}` failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Whole-file headers: format line, and for PE the import/export tables,
# for ELF the dynamic section.
run_tool(private_headers ${OBJDUMP} -p ${LIBRARY})
if(FORMAT STREQUAL "pe")
  set(expected_format pei-i386)
elseif(FORMAT STREQUAL "elf32")
  set(expected_format elf32-i386)
elseif(FORMAT STREQUAL "elf64")
  set(expected_format elf64-x86-64)
else()
  message(FATAL_ERROR "exports_test: unknown FORMAT ${FORMAT}")
endif()
if(private_headers MATCHES "file format ([^ \t\r\n]+)")
  set(actual_format ${CMAKE_MATCH_1})
else()
  set(actual_format "(none)")
endif()
message(STATUS "${LIBRARY}: file format ${actual_format}")
if(NOT actual_format STREQUAL expected_format)
  fail("file format is ${actual_format}, expected ${expected_format}")
endif()

set(actual_exports "")
# Split into lines. Brackets and semicolons would upset CMake's list
# handling (a "[" suspends splitting), so they are replaced first.
string(REPLACE ";" "," lines "${private_headers}")
string(REPLACE "[" "<" lines "${lines}")
string(REPLACE "]" ">" lines "${lines}")
string(REPLACE "\n" ";" lines "${lines}")

if(FORMAT STREQUAL "pe")
  # objdump -p prints the export name table as
  #   [Ordinal/Name Pointer] Table
  #           [   0] VwAllocProc
  # (brackets read as <> here, see above)
  # and each import as "DLL Name: KERNEL32.dll".
  set(in_name_table OFF)
  set(imports "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(in_name_table ON)
    elseif(in_name_table AND line MATCHES "^[ \t]+< *[0-9]+> +([^ \t]+)[ \t]*$")
      list(APPEND actual_exports "${CMAKE_MATCH_1}")
    elseif(in_name_table AND line MATCHES "^[ \t]*$")
      set(in_name_table OFF)
    endif()
    if(line MATCHES "^[ \t]*DLL Name: ([^ \t]+)")
      list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT private_headers MATCHES "Magic[ \t]+010b")
    fail("optional header magic is not 010b (PE32)")
  endif()
  list(REMOVE_DUPLICATES imports)
  message(STATUS "imports: ${imports}")
  if(NOT imports)
    fail("no import table found")
  endif()
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST allowed_pe_imports)
      fail("imports ${dll}, which is not an allowed Windows system DLL")
    endif()
  endforeach()
else()
  # nm -D --defined-only: "<address> <type> <name>"; only global code and
  # data symbols are interface (T, D, B, R, W, V, i, u).
  if(NOT DEFINED NM OR NM STREQUAL "")
    message(FATAL_ERROR "exports_test: -DNM=... is required for ELF")
  endif()
  run_tool(symbols ${NM} -D --defined-only ${LIBRARY})
  string(REPLACE "\n" ";" symbol_lines "${symbols}")
  foreach(line IN LISTS symbol_lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ \t]+)$")
      list(APPEND actual_exports "${CMAKE_MATCH_2}")
    elseif(NOT line STREQUAL "")
      fail("cannot read nm line: ${line}")
    endif()
  endforeach()
  set(needed "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*NEEDED[ \t]+([^ \t]+)")
      list(APPEND needed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  message(STATUS "NEEDED: ${needed}")
  foreach(lib IN LISTS needed)
    foreach(pattern IN LISTS forbidden_elf_needed)
      if(lib MATCHES "${pattern}")
        fail("needs ${lib}; libgcc and libstdc++ must be linked statically")
      endif()
    endforeach()
  endforeach()
endif()

list(SORT actual_exports)
list(LENGTH actual_exports count)
message(STATUS "exports (${count}): ${actual_exports}")
set(missing ${expected_exports})
list(REMOVE_ITEM missing ${actual_exports})
set(extra ${actual_exports})
list(REMOVE_ITEM extra ${expected_exports})
set(duplicates ${actual_exports})
list(REMOVE_DUPLICATES duplicates)
list(LENGTH duplicates unique_count)
if(missing)
  fail("missing exports: ${missing}")
endif()
if(extra)
  fail("unexpected exports: ${extra}")
endif()
if(NOT unique_count EQUAL count)
  fail("an export name appears more than once")
endif()

if(failures)
  message(FATAL_ERROR "exports_test: ${LIBRARY}\n${failures}")
endif()
message(STATUS "exports_test: ${LIBRARY}: the twenty exports, nothing else")
