# qpw_export_only(TARGET [VERSION_SCRIPT FILE] [DEF FILE])
#
# A shared library that exports exactly the names its list gives and needs
# no runtime of the compiler's beside it:
#   Linux    the version script is the export list; --no-undefined makes a
#            missing definition a link error instead of a load-time one;
#            libgcc and libstdc++ are linked in, so that no C++ runtime
#            symbol is needed from, or offered to, the loading program.
#   Windows  no "lib" prefix; the .def file, where given, is the export
#            table (names undecorated, nothing else exported); -static,
#            -static-libgcc and -static-libstdc++ keep MinGW's runtime DLLs
#            out of the import table: only KERNEL32.dll and msvcrt.dll.
# In the fuzz build clang links its sanitizer runtimes into executables
# only, so an instrumented shared library has undefined references that the
# loading program resolves: there the --no-undefined check is lifted.
function(qpw_export_only target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION_SCRIPT;DEF" "")
  if(WIN32)
    if(arg_DEF)
      target_sources(${target} PRIVATE ${arg_DEF})
    endif()
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    return()
  endif()
  if(NOT arg_VERSION_SCRIPT)
    message(FATAL_ERROR "qpw_export_only(${target}): a VERSION_SCRIPT is needed")
  endif()
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${arg_VERSION_SCRIPT}
    -Wl,--no-undefined
    -static-libgcc -static-libstdc++)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${arg_VERSION_SCRIPT})
  if(QPW_FUZZ)
    target_link_options(${target} PRIVATE -Wl,-z,undefs)
  endif()
endfunction()
