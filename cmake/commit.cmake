# Writes OUT, a header that names the commit of the source tree at SOURCE:
#   #define QPWCAT_COMMIT "1a2b3c4d5e6f"    ("unknown" outside a git checkout)
# Run at build time; the file is rewritten only when the commit changed, so
# that an unchanged tree rebuilds nothing.
execute_process(COMMAND git -C ${SOURCE} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR commit STREQUAL "")
  set(commit unknown)
endif()
set(text "#define QPWCAT_COMMIT \"${commit}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
