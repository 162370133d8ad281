# The toolchain of the Linux targets' presets: Linux on the target MORVALEN_TARGET names in
# targets.json (cmake/targets.cmake), with Debian's C and C++ libraries of its architecture from a
# sysroot (scripts/make/sysroot ARCH; cmake/debian-sysroot.cmake) when MORVALEN_SYSROOT names one,
# as scripts/release does.
#
# A target of the build machine's own processor is built natively: without MORVALEN_SYSROOT it
# takes the machine's compiler and libraries, so that `cmake --workflow --preset linux-amd64` needs
# nothing but CMake, Ninja and g++. Any other is cross-compiled with Debian's cross compiler of
# its GNU triplet (g++-TRIPLET), against a sysroot that scripts/make/sysroot makes or finds
# (downloaded, never installed into the machine) when MORVALEN_SYSROOT names none; what it builds
# runs under the row's emulator, QEMU's user-mode emulator (qemu-user), which makes the emulated
# program's system calls on the build machine's Linux kernel.
#
# The sysroot holds the same glibc and GCC sources and versions for every target. The cross
# compiler's own copies of the libraries (libc6-dev-ARCH-cross and friends, which the compiler
# package depends on) are built from an older glibc and are never searched: the compiler is told
# to look in the sysroot only.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
morvalen_toolchain_target(MORVALEN_TOOLCHAIN Linux)

set(_morvalen_cross OFF)
if(NOT (CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" AND
        CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL MORVALEN_TOOLCHAIN_CMAKE_PROCESSOR))
  set(_morvalen_cross ON)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${MORVALEN_TOOLCHAIN_CMAKE_PROCESSOR})
endif()

# The C and C++ libraries: a cross build's from a sysroot that scripts/make/sysroot makes or finds
# when MORVALEN_SYSROOT names none; the compilers are TRIPLET-gcc-N and -g++-N of GCC's version
# in the sysroot.
set(_morvalen_arch ${MORVALEN_TOOLCHAIN_DEBIAN_ARCHITECTURE})
if(_morvalen_cross AND NOT MORVALEN_SYSROOT)
  message(STATUS "MORVALEN_SYSROOT not given: scripts/make/sysroot ${_morvalen_arch} makes or finds it")
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/make/sysroot ${_morvalen_arch}
                  OUTPUT_VARIABLE _morvalen_sysroot RESULT_VARIABLE _morvalen_status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _morvalen_status EQUAL 0 OR NOT IS_DIRECTORY "${_morvalen_sysroot}")
    message(FATAL_ERROR "scripts/make/sysroot ${_morvalen_arch} failed (above); it needs /usr/bin/python3 with "
                        "python3-debian, apt and Debian's archive, or name a sysroot with -DMORVALEN_SYSROOT=")
  endif()
  set(MORVALEN_SYSROOT ${_morvalen_sysroot} CACHE PATH
      "The sysroot of Debian's ${_morvalen_arch} C and C++ libraries (scripts/make/sysroot ${_morvalen_arch})")
endif()
if(MORVALEN_SYSROOT)
  set(MORVALEN_SYSROOT_ARCH ${_morvalen_arch})
  include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
endif()

if(_morvalen_cross)
  # Programs (Python, QEMU, gzip) come from the build machine; no find_* call looks in the cross
  # compiler's own tree for headers or libraries.
  set(CMAKE_FIND_ROOT_PATH /)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

  # The dynamically linked programs, the .deb's and the tests', run with the sysroot's dynamic
  # loader and libraries (libc6, libstdc++6, libgcc-s1); the static twin needs none.
  if(MORVALEN_TOOLCHAIN_EMULATOR)
    find_program(MORVALEN_EMULATOR ${MORVALEN_TOOLCHAIN_EMULATOR}
                 DOC "QEMU's user-mode emulator, to run the programs the tests build")
  endif()
  if(MORVALEN_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${MORVALEN_EMULATOR}" -L ${MORVALEN_SYSROOT}/root)
  endif()
endif()
