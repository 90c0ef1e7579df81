# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian arm64)
# with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The tests run on this machine under qemu-user (Debian qemu-user-static),
# with the cross C library in /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARVEX_CROSS_PREFIX aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${TARVEX_CROSS_PREFIX}-gcc-12 ${TARVEX_CROSS_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TARVEX_CROSS_PREFIX}-g++-12 ${TARVEX_CROSS_PREFIX}-g++ REQUIRED)

set(TARVEX_CROSS_SYSROOT /usr/${TARVEX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${TARVEX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest, and the tests themselves, run the programs on this machine.
# The static qemu: the tests preload their fault library into the program,
# which the loader of a dynamic qemu would try, and fail, to load too.
find_program(TARVEX_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(TARVEX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVEX_QEMU} -L ${TARVEX_CROSS_SYSROOT})
endif()
