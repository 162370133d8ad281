# Compiles and links against a sysroot of Debian's C and C++ libraries (scripts/make/sysroot) instead of
# the machine's own: included by the toolchain files of the Linux presets, after they have set
# MORVALEN_SYSROOT (the directory that holds root/ and record.json) and MORVALEN_SYSROOT_ARCH (the
# Debian architecture it must be for). Every header the compiler reads and every library and start
# file the linker takes comes from the sysroot's root/; scripts/check/check-packages checks that in the
# link map and in Ninja's dependency record.

set(MORVALEN_SYSROOT "${MORVALEN_SYSROOT}" CACHE PATH
    "The sysroot of Debian's C and C++ libraries the build compiles and links against (scripts/make/sysroot)")
# What the build needs of the sysroot, from its record through scripts/lib/sysroot_record.py (the
# one reader of it), as set() commands: MORVALEN_SYSROOT_RECORD_ARCH, MORVALEN_SYSROOT_TRIPLET,
# MORVALEN_SYSROOT_GCC and MORVALEN_SYSROOT_LIBC6_SYMBOLS, libc6's symbols file (deb-symbols(5)),
# from which a dynamically linked program's Depends is written (CMakeLists.txt). A sysroot without
# a record, or made by another version of scripts/make/sysroot, is refused there.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/sysroot_record.py cmake ${MORVALEN_SYSROOT}
                OUTPUT_VARIABLE sysroot_facts ERROR_VARIABLE sysroot_error RESULT_VARIABLE sysroot_status)
if(NOT sysroot_status EQUAL 0)
  string(STRIP "${sysroot_error}" sysroot_error)
  message(FATAL_ERROR "MORVALEN_SYSROOT=${MORVALEN_SYSROOT} cannot be built with (${sysroot_error}): "
                      "scripts/make/sysroot ${MORVALEN_SYSROOT_ARCH} makes one")
endif()
cmake_language(EVAL CODE "${sysroot_facts}")
if(NOT MORVALEN_SYSROOT_RECORD_ARCH STREQUAL MORVALEN_SYSROOT_ARCH)
  message(FATAL_ERROR "MORVALEN_SYSROOT=${MORVALEN_SYSROOT} is a sysroot for ${MORVALEN_SYSROOT_RECORD_ARCH}, "
                      "not ${MORVALEN_SYSROOT_ARCH}")
endif()

# The flags are set once, when the build directory is first configured; a build of one sysroot is
# not quietly kept with another.
if(DEFINED CACHE{MORVALEN_SYSROOT_CONFIGURED} AND NOT MORVALEN_SYSROOT_CONFIGURED STREQUAL MORVALEN_SYSROOT)
  message(FATAL_ERROR "This build directory was configured with the sysroot ${MORVALEN_SYSROOT_CONFIGURED}, "
                      "not ${MORVALEN_SYSROOT}: configure it afresh (cmake --fresh)")
endif()
set(MORVALEN_SYSROOT_CONFIGURED ${MORVALEN_SYSROOT} CACHE INTERNAL "The sysroot the compiler flags name")
# try_compile projects (CMake's compiler checks) read this file again: they get the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVALEN_SYSROOT MORVALEN_SYSROOT_ARCH)

# The compilers of GCC's version, the one whose runtime the sysroot holds.
find_program(CMAKE_C_COMPILER ${MORVALEN_SYSROOT_TRIPLET}-gcc-${MORVALEN_SYSROOT_GCC} REQUIRED)
find_program(CMAKE_CXX_COMPILER ${MORVALEN_SYSROOT_TRIPLET}-g++-${MORVALEN_SYSROOT_GCC} REQUIRED)

set(sysroot_root ${MORVALEN_SYSROOT}/root)
set(sysroot_libraries ${sysroot_root}/usr/lib/${MORVALEN_SYSROOT_TRIPLET})
set(sysroot_gcc ${sysroot_root}/usr/lib/gcc/${MORVALEN_SYSROOT_TRIPLET}/${MORVALEN_SYSROOT_GCC})
foreach(needed ${sysroot_libraries}/libc.a ${sysroot_gcc}/libstdc++.a ${sysroot_gcc}/libgcc.a
               ${sysroot_gcc}/include/stddef.h
               ${sysroot_root}/usr/include/${MORVALEN_SYSROOT_TRIPLET}/c++/${MORVALEN_SYSROOT_GCC})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing from the sysroot ${MORVALEN_SYSROOT}")
  endif()
endforeach()

# Headers: the C++ headers, then GCC's own (stddef.h, arm_neon.h: libgcc-12-dev's), then the C
# library's and the kernel's, in the order GCC takes the machine's; none of the machine's.
set(cxx_headers
    ${sysroot_root}/usr/include/c++/${MORVALEN_SYSROOT_GCC}
    ${sysroot_root}/usr/include/${MORVALEN_SYSROOT_TRIPLET}/c++/${MORVALEN_SYSROOT_GCC}
    ${sysroot_root}/usr/include/c++/${MORVALEN_SYSROOT_GCC}/backward)
set(c_headers ${sysroot_gcc}/include ${sysroot_root}/usr/include/${MORVALEN_SYSROOT_TRIPLET}
    ${sysroot_root}/usr/include)
# A header's path in the program (assert's __FILE__) is the one the package installs it at, not
# the cache's, so a program does not depend on where the sysroot was.
set(c_flags -nostdinc -ffile-prefix-map=${sysroot_root}/=/)
foreach(directory ${c_headers})
  list(APPEND c_flags -isystem ${directory})
endforeach()
set(cxx_flags -nostdinc -nostdinc++ -ffile-prefix-map=${sysroot_root}/=/)
foreach(directory ${cxx_headers} ${c_headers})
  list(APPEND cxx_flags -isystem ${directory})
endforeach()
list(JOIN c_flags " " c_flags)
list(JOIN cxx_flags " " cxx_flags)
set(CMAKE_C_FLAGS_INIT "${c_flags}")
set(CMAKE_CXX_FLAGS_INIT "${cxx_flags}")

# Start files and libraries: -B puts the sysroot's GCC and C library directories first for
# crt1.o, crtbeginT.o and the like, -L for libc.a, libstdc++.a and libgcc.a. --sysroot takes the
# linker's own search directories, and the paths in libc.so's linker script (the test programs
# are linked dynamically), into root/.
set(link_flags "--sysroot=${sysroot_root} -B${sysroot_gcc}/ -B${sysroot_libraries}/ -L${sysroot_gcc} -L${sysroot_libraries}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link_flags}")
