# Cross-compiles for Linux on arm64 (aarch64) with Debian's g++-aarch64-linux-gnu and runs what
# it builds under QEMU's user-mode emulator (qemu-user), which makes the emulated program's
# system calls on the build machine's Linux kernel.
#
# The C and C++ libraries are Debian's own arm64 packages, in a sysroot (scripts/make/sysroot arm64):
# the same glibc and GCC sources and versions as the amd64 program's. The cross compiler's own
# copies (libc6-dev-arm64-cross and friends, which the compiler package depends on) are built
# from an older glibc and are never searched: the compiler is told to look in the sysroot only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The C and C++ libraries: Debian's arm64 packages, from a sysroot that scripts/make/sysroot downloads
# (never installed into the machine) when MORVALEN_SYSROOT does not name one already. The
# compilers are aarch64-linux-gnu-gcc-12 and -g++-12, GCC's version in the sysroot.
if(NOT MORVALEN_SYSROOT)
  message(STATUS "MORVALEN_SYSROOT not given: scripts/make/sysroot arm64 makes or finds it")
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/make/sysroot arm64
                  OUTPUT_VARIABLE sysroot RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${sysroot}")
    message(FATAL_ERROR "scripts/make/sysroot arm64 failed (above); it needs /usr/bin/python3 with "
                        "python3-debian, apt and Debian's archive, or name a sysroot with -DMORVALEN_SYSROOT=")
  endif()
  set(MORVALEN_SYSROOT ${sysroot} CACHE PATH "The sysroot of Debian's arm64 C and C++ libraries (scripts/make/sysroot arm64)")
endif()
set(MORVALEN_SYSROOT_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)

# Programs (Python, QEMU, gzip) come from the build machine; no find_* call looks in the cross
# compiler's own tree for headers or libraries.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The dynamically linked programs, the .deb's and the tests', run with the sysroot's dynamic loader
# and libraries (root/lib/ld-linux-aarch64.so.1, libc6, libstdc++6, libgcc-s1); the static twin
# needs none.
find_program(MORVALEN_QEMU qemu-aarch64
             DOC "QEMU's user-mode emulator, to run the arm64 programs the tests build")
if(MORVALEN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${MORVALEN_QEMU}" -L ${MORVALEN_SYSROOT}/root)
endif()
