# Cross build for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix (the
# posix thread model: the win32 one of GCC 12 has no std::thread); the tests
# and the programs they start run under Debian's wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(NUVEK_MINGW_SYSROOT /usr/x86_64-w64-mingw32)
list(APPEND CMAKE_FIND_ROOT_PATH ${NUVEK_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread linked in: the programs and tests
# run without a DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 is Debian's program, not on PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
