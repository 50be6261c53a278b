# macOS on Apple silicon (arm64), with Zig's clang; built only, never run here.
set(ZIG_TARGET aarch64-macos)
set(CMAKE_SYSTEM_PROCESSOR arm64)
include("${CMAKE_CURRENT_LIST_DIR}/macos-zig.cmake")
