# IBM Z Linux, a big-endian host, with Debian's g++-s390x-linux-gnu; runs under qemu-s390x.
set(CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
