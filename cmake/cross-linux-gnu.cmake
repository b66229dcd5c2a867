# Cross build for Linux with one of Debian's cross compilers, g++-TRIPLE:
#
#   cmake -S . -B build-arm64 -DTVCHAN_CROSS_TRIPLE=aarch64-linux-gnu \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux-gnu.cmake
#
# The result runs on an x86-64 machine under qemu-user: qemu-aarch64 -L /usr/TRIPLE.
if(NOT TVCHAN_CROSS_TRIPLE)
  message(FATAL_ERROR "Name the target with -DTVCHAN_CROSS_TRIPLE, such as aarch64-linux-gnu")
endif()
# The checks that CMake compiles while configuring read this file again and need the triple.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TVCHAN_CROSS_TRIPLE)

set(CMAKE_SYSTEM_NAME Linux)
# The processor is the triple's first part: aarch64, arm, i686, powerpc64le, s390x...
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${TVCHAN_CROSS_TRIPLE}")

set(CMAKE_CXX_COMPILER "${TVCHAN_CROSS_TRIPLE}-g++")

set(CMAKE_FIND_ROOT_PATH "/usr/${TVCHAN_CROSS_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
