# 64-bit Arm Linux (little-endian), with Debian's g++-aarch64-linux-gnu; runs under qemu-aarch64.
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
