# Cross-compiles for Linux on arm64 (aarch64) with Debian's g++-aarch64-linux-gnu and runs what
# it builds under QEMU's user-mode emulator (qemu-user), which makes the emulated program's
# system calls on the build machine's Linux kernel.
#
# The C and C++ libraries are Debian's own arm64 packages, installed beside the build machine's
# as multiarch packages (libc6-dev:arm64, libstdc++-12-dev:arm64; scripts/provision): the same
# glibc and GCC sources and versions as the amd64 program, kept current by Debian's stable and
# security updates. The cross compiler's own copies (libc6-dev-arm64-cross and friends, which the
# compiler package depends on) are built from an older glibc and are never searched: the compiler
# is told to look in the multiarch directories only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MORVALEN_CROSS_TRIPLE aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER ${MORVALEN_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${MORVALEN_CROSS_TRIPLE}-g++ REQUIRED)

# Where Debian's multiarch packages put the target's libraries and headers.
set(MORVALEN_GCC_VERSION 12)
set(multiarch_libraries /usr/lib/${MORVALEN_CROSS_TRIPLE})
set(multiarch_gcc /usr/lib/gcc/${MORVALEN_CROSS_TRIPLE}/${MORVALEN_GCC_VERSION})
foreach(needed ${multiarch_libraries}/libc.a ${multiarch_gcc}/libstdc++.a ${multiarch_gcc}/libgcc.a
               /usr/include/${MORVALEN_CROSS_TRIPLE}/c++/${MORVALEN_GCC_VERSION})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: install Debian's arm64 C and C++ libraries "
                        "(dpkg --add-architecture arm64; apt-get install libc6-dev:arm64 "
                        "libstdc++-${MORVALEN_GCC_VERSION}-dev:arm64), as scripts/provision does")
  endif()
endforeach()

# Headers: the compiler's own (stddef.h, arm_neon.h), then the multiarch C++ and C headers in
# the order a native arm64 g++ takes them.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include OUTPUT_VARIABLE compiler_headers
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(cxx_headers
    /usr/include/c++/${MORVALEN_GCC_VERSION}
    /usr/include/${MORVALEN_CROSS_TRIPLE}/c++/${MORVALEN_GCC_VERSION}
    /usr/include/c++/${MORVALEN_GCC_VERSION}/backward)
set(c_headers ${compiler_headers} /usr/include/${MORVALEN_CROSS_TRIPLE} /usr/include)
set(c_flags -nostdinc)
foreach(directory ${c_headers})
  list(APPEND c_flags -isystem ${directory})
endforeach()
set(cxx_flags -nostdinc -nostdinc++)
foreach(directory ${cxx_headers} ${c_headers})
  list(APPEND cxx_flags -isystem ${directory})
endforeach()
list(JOIN c_flags " " c_flags)
list(JOIN cxx_flags " " cxx_flags)
set(CMAKE_C_FLAGS_INIT "${c_flags}")
set(CMAKE_CXX_FLAGS_INIT "${cxx_flags}")
# Libraries and start files: -B puts the multiarch directories first for crt1.o, crtbeginT.o and
# the like, -L for libc.a, libstdc++.a and libgcc.a.
set(link_flags "-B${multiarch_gcc}/ -B${multiarch_libraries}/ -L${multiarch_gcc} -L${multiarch_libraries}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link_flags}")

# Programs (Python, QEMU, gzip) come from the build machine; no find_* call looks in the cross
# compiler's own tree for headers or libraries.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The release program is static, but the test programs are not: their dynamic loader and
# libraries are the multiarch packages' (/lib/ld-linux-aarch64.so.1 and /usr/lib/aarch64-linux-gnu).
find_program(MORVALEN_QEMU qemu-aarch64
             DOC "QEMU's user-mode emulator, to run the arm64 programs the tests build")
if(MORVALEN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${MORVALEN_QEMU}" -L /)
endif()
