# macOS on Intel (x86_64), with Zig's clang; built only, never run here.
set(ZIG_TARGET x86_64-macos)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake")
