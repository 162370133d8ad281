# Cross-compiles for Windows with Debian's MinGW-w64 (g++-mingw-w64-*) and runs what it builds
# under Wine, for the target MORVALEN_TARGET names in targets.json (the only Windows one when it
# names none): its processor, its GNU triplet (the compilers' prefix) and its emulator.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
morvalen_toolchain_target(MORVALEN_TOOLCHAIN Windows)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MORVALEN_TOOLCHAIN_CMAKE_PROCESSOR})

set(MORVALEN_MINGW_TRIPLE ${MORVALEN_TOOLCHAIN_GNU_TRIPLET})
# The posix thread model: the win32 one of GCC 12 lacks std::mutex, which GoogleTest needs.
# Linked statically, the program carries no DLL either way.
find_program(CMAKE_C_COMPILER ${MORVALEN_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${MORVALEN_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${MORVALEN_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW-w64 tree only; programs (Python,
# Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MORVALEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# C99 printf and friends instead of msvcrt's.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
# Every program stands alone: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# morvalen itself starts no threads, so its own static link takes the C++ runtime of the win32
# thread model (its libstdc++, libgcc and libgcc_eh come first on the search path), which needs no
# winpthreads, and -no-pthread drops the -lpthread the posix driver adds: a new need for it fails
# the link. Measured: 24 KiB less (229,888 bytes stripped, now 205,824), and the seven winpthreads
# members that libstdc++'s guard.o pulled in gone. The program's objects are the same machine code
# under either model's headers; the tests keep the posix model.
find_program(MORVALEN_MINGW_WIN32_CXX ${MORVALEN_MINGW_TRIPLE}-g++-win32 REQUIRED)
execute_process(COMMAND ${MORVALEN_MINGW_WIN32_CXX} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE MORVALEN_MINGW_WIN32_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(MORVALEN_MINGW_WIN32_LIBRARIES ${MORVALEN_MINGW_WIN32_LIBSTDCXX} DIRECTORY)
set(MORVALEN_STATIC_PROGRAM_LINK_OPTIONS -L${MORVALEN_MINGW_WIN32_LIBRARIES} -no-pthread)

# Tests run the programs under Wine, with a Wine prefix of their own in the
# build tree (made on first use) and without Wine's debugging chatter.
find_program(MORVALEN_WINE NAMES ${MORVALEN_TOOLCHAIN_EMULATOR} wine64
             DOC "Wine, to run the Windows programs the tests build")
# Wine starts a program through its preloader, found beside its loader, which
# reserves the addresses Wine needs before anything else is loaded. Without it
# (Debian packages it apart), the loader's heap, 132 KiB placed anywhere in
# 1 GiB, now and then covers the page where Wine maps its shared user data
# (about one start in 8,000), and the program ends with status 1 before it
# runs, printing nothing. The tests require it.
find_program(MORVALEN_WINE_PRELOADER NAMES wine64-preloader HINTS /usr/lib/wine
             DOC "Wine's 64-bit preloader")
if(MORVALEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" WINEDEBUG=-all "${MORVALEN_WINE}")
endif()
