# Cross-compiles for Windows with Debian's mingw-w64 toolchain. Included by the per-architecture
# toolchain files, which set VARDENTIL_MINGW_TRIPLE first.
#
# The -posix compilers are used: the win32 thread model of mingw-w64 has no std::mutex or
# std::thread, which the walk and GoogleTest need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VARDENTIL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARDENTIL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARDENTIL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARDENTIL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages (CLI11, nlohmann-json) are found in the build machine's /usr/share.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The programs need only the DLLs every Windows has: the C++ runtime, libgcc and
# winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
