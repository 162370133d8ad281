# Cross-compiles for Linux on arm64 (aarch64) with Debian's g++-aarch64-linux-gnu and runs what
# it builds under QEMU's user-mode emulator (qemu-user), which makes the emulated program's
# system calls on the build machine's Linux kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MORVALEN_CROSS_TRIPLE aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER ${MORVALEN_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${MORVALEN_CROSS_TRIPLE}-g++ REQUIRED)

# Headers and libraries come from the target's tree only; programs (Python, QEMU, gzip) from the
# build machine.
set(MORVALEN_TARGET_ROOT /usr/${MORVALEN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${MORVALEN_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The release program is static, but the test programs are not: -L lets QEMU find the target's
# dynamic loader and libraries.
find_program(MORVALEN_QEMU qemu-aarch64
             DOC "QEMU's user-mode emulator, to run the arm64 programs the tests build")
if(MORVALEN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${MORVALEN_QEMU}" -L "${MORVALEN_TARGET_ROOT}")
endif()
