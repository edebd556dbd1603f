# Toolchain file for the win32 preset: the 32-bit Windows DLL and console
# test programs, built with Debian's i686 MinGW-w64 cross compilers.
#
# The -posix compilers are required: the default win32 thread model has no
# std::mutex, and GoogleTest does not build with it (design.md, section 2).
# Everything is linked with -static so that the DLL and the test programs
# import only Windows system DLLs (KERNEL32.dll, msvcrt.dll) and run under
# wine with no MinGW runtime DLL beside them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QPW_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QPW_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QPW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QPW_MINGW_PREFIX}-windres)
# CMake cannot derive the binutils prefix from a compiler name that ends in
# "-posix", so name the tools the build and the export test use.
set(CMAKE_AR ${QPW_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QPW_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${QPW_MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QPW_MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${QPW_MINGW_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QPW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# add_test() and try_run() run the .exe files through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
