# Shared by the macOS toolchains: set ZIG_TARGET and CMAKE_SYSTEM_PROCESSOR, then include this.
# Zig's clang compiles and links for macOS with its own libc++ and the macOS libc headers, no
# SDK: scripts/cross_test.sh fetches the pinned Zig and puts in READERS_ZIG_BIN (an environment
# variable, so that CMake's trial compiles see it too) one small script per tool and target,
# <target>-cc, <target>-c++, <target>-ar and <target>-ranlib, each running `zig <tool>`. Nothing
# built here runs on this machine.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT DEFINED ENV{READERS_ZIG_BIN})
  message(FATAL_ERROR "READERS_ZIG_BIN is not set: run scripts/cross_test.sh ${ZIG_TARGET}")
endif()
set(zig_bin "$ENV{READERS_ZIG_BIN}")
set(CMAKE_C_COMPILER "${zig_bin}/${ZIG_TARGET}-cc")
set(CMAKE_CXX_COMPILER "${zig_bin}/${ZIG_TARGET}-c++")
set(CMAKE_AR "${zig_bin}/${ZIG_TARGET}-ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${zig_bin}/${ZIG_TARGET}-ranlib" CACHE FILEPATH "" FORCE)
# Nothing is installed from these builds, so install_name_tool, which CMake insists on for
# Darwin, is never run: a command that does nothing stands in.
find_program(CMAKE_INSTALL_NAME_TOOL NAMES true REQUIRED)
# No SDK and no Xcode: CMake must not go looking for either.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
