# 64-bit Windows, the same sources: used to run the Windows tests under a 64-bit Wine on
# machines whose kernel does not run 32-bit code.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VARDENTIL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Tests run under Wine's 64-bit loader.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
