# 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix, or -win32); runs under
# Wine. Programs link the compiler's runtime statically, so that Wine needs no MinGW DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(CMAKE_C_COMPILER NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc
             x86_64-w64-mingw32-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
             x86_64-w64-mingw32-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(READERS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(READERS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${READERS_WINE}")
endif()
