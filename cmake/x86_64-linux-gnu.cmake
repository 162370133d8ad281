# The release preset's toolchain: the build machine's own (Linux on x86-64), with Debian's amd64 C
# and C++ libraries from a sysroot (scripts/make/sysroot amd64; cmake/debian-sysroot.cmake) when
# MORVALEN_SYSROOT names one, as scripts/release does. Without it the build takes the machine's
# compiler and libraries, so that `cmake --workflow --preset release` needs nothing but CMake,
# Ninja and g++.
if(MORVALEN_SYSROOT)
  set(MORVALEN_SYSROOT_ARCH amd64)
  include(${CMAKE_CURRENT_LIST_DIR}/debian-sysroot.cmake)
endif()
