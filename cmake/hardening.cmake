# The programs' hardening and how they are linked: the project's own, for its presets and its
# release. A plain build (no preset) adds none of it: the compiler's defaults and the flags the
# builder gives (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS: a distribution's) are the programs' flags.
#
# Hardening (MORVALEN_HARDENING): the flags Debian gives a package that asks for all of it
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), read from dpkg-buildflags when configuring: what its
# flags with hardening=+all have and those with hardening=-all lack (the optimisation, the
# prefix maps and anything a local buildflags.conf adds are in both and drop out). They are the
# target's: DEB_HOST_ARCH is its row's Debian architecture (cmake/targets.cmake), or, for a target
# with no row, dpkg-buildflags finds the architecture from the C compiler (CC). Debian 12's dpkg
# (1.21) gives
#   -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2
#   -Wl,-z,relro -Wl,-z,now
# and PIE, which Debian's compilers make by default (asked for explicitly with MORVALEN_PIE). It
# predates two features that dpkg 1.22 (Debian 13) adds to hardening=+all: "stackclash"
# (-fstack-clash-protection) and "branch" (-fcf-protection or -mbranch-protection=standard, by
# architecture). Each target's row names them in hardening_flags, added here unless
# dpkg-buildflags gives them already; a target with no row gets dpkg-buildflags' alone.
#
# MORVALEN_HARDENING: OFF (the default: a plain build, and the dev and fuzz presets, whose
# sanitizers do the checking, and _FORTIFY_SOURCE needs optimisation); ON requires dpkg-buildflags
# (scripts/release sets it, so no release is made unhardened); AUTO (the linux-amd64 preset, so that
# README's first build needs only CMake, Ninja and g++) hardens when dpkg-buildflags (Debian's
# dpkg-dev) is there and says at configure time that it does not when it is missing. Each flag
# must be accepted by the compiler: with ON a refused one stops the configuration, with AUTO it is
# left out with a message (clang on another system, say).
#
# Windows (MinGW-w64): the compiler's and preprocessor's flags (stack protector, whose
# __stack_chk_* come from GCC's libssp, linked statically with the program; MinGW-w64's own
# _FORTIFY_SOURCE, whose __*_chk functions come from libssp too; the format warnings). Not the
# ELF linker's -z options, which PE has no use for: its ASLR and DEP are the DllCharacteristics
# DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT, which GNU ld sets by default. Its row has no extra
# flags: Windows programs already probe every page of a large stack frame (___chkstk_ms), GNU ld
# cannot mark a PE program CET-compatible, nor can GCC emit Control Flow Guard's metadata
# (docs/hardening.md).
#
# Linking (ELF): with MORVALEN_PIE (the presets), every program is position-independent whatever
# the compiler's default, its objects compiled with -fPIE and a dynamic one linked -pie; without
# it the compiler's default stands (PIE for Debian's). A static program (MORVALEN_STATIC) is
# linked as static-pie, from objects compiled with -fPIE, unless the target's row says its C
# library cannot start one (static_pie false: no rcrt1.o), when it is linked -static at a fixed
# address (no PIE; the rest of the hardening holds); a dynamic one may take the C++ runtime
# statically (MORVALEN_STATIC_CXX_RUNTIME: -static-libstdc++ -static-libgcc), so that it needs no
# more of the system than its C library. A dynamic build may also link a static twin of its
# program from the same objects (MORVALEN_STATIC_TWIN, in CMakeLists.txt): the release's .deb
# holds the dynamic program, its tarballs the static one. The release's builds also drop the
# unused sections and pack the relative relocations (MORVALEN_RELEASE_LINK, below).
#
#   morvalen_hardening: an INTERFACE library with the hardening flags; morvalen_flags links it.
#   morvalen_link_program(TARGET [STATIC]): links TARGET as a program of this build (static or
#   not), or, with STATIC, as this build's static programs are linked whatever MORVALEN_STATIC.
include_guard(GLOBAL)
include(CheckCompilerFlag)
include(CheckLinkerFlag)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

set(MORVALEN_HARDENING OFF CACHE STRING
    "Harden the programs with Debian's flags (dpkg-buildflags): OFF, ON, AUTO (when it is there)")
set_property(CACHE MORVALEN_HARDENING PROPERTY STRINGS OFF ON AUTO)
option(MORVALEN_PIE "Compile every object -fPIE and link each program -pie, whatever the compiler's default (ELF)" OFF)
option(MORVALEN_RELEASE_LINK
       "Link the programs as the release does: unused sections dropped, relative relocations packed (ELF)" OFF)
option(MORVALEN_STATIC_CXX_RUNTIME
       "Link the C++ runtime (libstdc++, libgcc) statically into a dynamically linked program" OFF)
if(MORVALEN_STATIC_CXX_RUNTIME AND MORVALEN_STATIC)
  message(FATAL_ERROR "MORVALEN_STATIC_CXX_RUNTIME is for a dynamically linked program: "
                      "MORVALEN_STATIC links everything statically")
endif()

add_library(morvalen_hardening INTERFACE)

# morvalen_dpkg_flags(VARIABLE HARDENING RESULT): dpkg-buildflags' VARIABLE (CFLAGS, LDFLAGS, ...)
# for the target (MORVALEN_DPKG_TARGET: DEB_HOST_ARCH=..., or CC=... for dpkg to ask the compiler)
# with hardening=HARDENING, as a list.
function(morvalen_dpkg_flags variable hardening result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${MORVALEN_DPKG_TARGET}
            DEB_BUILD_MAINT_OPTIONS=hardening=${hardening}
            ${MORVALEN_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

# morvalen_dpkg_hardening(VARIABLE RESULT): the hardening in dpkg-buildflags' VARIABLE.
function(morvalen_dpkg_hardening variable result)
  morvalen_dpkg_flags(${variable} +all all)
  morvalen_dpkg_flags(${variable} -all none)
  list(REMOVE_ITEM all ${none})
  set(${result} "${all}" PARENT_SCOPE)
endfunction()

# morvalen_accepted(LANGUAGE KIND FLAGS RESULT): those of FLAGS the compiler (KIND COMPILE) or the
# linker through the compiler (KIND LINK) accepts, each tried after those before it (GCC warns of
# -Werror=format-security without -Wformat); a refused one stops the configuration when
# MORVALEN_HARDENING is ON.
function(morvalen_accepted language kind flags result)
  set(accepted "")
  foreach(flag IN LISTS flags)
    list(JOIN accepted " " CMAKE_REQUIRED_FLAGS)
    string(MAKE_C_IDENTIFIER "MORVALEN_${language}_${kind}_${flag}" known)
    if(flag MATCHES "^-D")
      set(${known} ON)  # a macro: the compiler takes any
    elseif(kind STREQUAL "COMPILE")
      check_compiler_flag(${language} "${flag}" ${known})
    else()
      check_linker_flag(${language} "${flag}" ${known})
    endif()
    if(${known})
      list(APPEND accepted "${flag}")
    elseif(MORVALEN_HARDENING STREQUAL "ON")
      message(FATAL_ERROR "MORVALEN_HARDENING: the ${language} compiler refuses ${flag}")
    else()
      message(STATUS "morvalen: the ${language} compiler refuses ${flag}: left out")
    endif()
  endforeach()
  set(${result} "${accepted}" PARENT_SCOPE)
endfunction()

if(NOT MORVALEN_HARDENING MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "MORVALEN_HARDENING is AUTO, ON or OFF, not '${MORVALEN_HARDENING}'")
endif()
set(MORVALEN_HARDENED OFF)
if(NOT MORVALEN_HARDENING STREQUAL "OFF")
  find_program(MORVALEN_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT MORVALEN_DPKG_BUILDFLAGS)
    if(MORVALEN_HARDENING STREQUAL "ON")
      message(FATAL_ERROR "MORVALEN_HARDENING=ON needs dpkg-buildflags (Debian's dpkg-dev), "
                          "which gives the hardening flags")
    endif()
    message(WARNING "morvalen: the programs are NOT hardened: dpkg-buildflags (Debian's dpkg-dev) "
                    "is missing. Install it for the hardened build a release needs "
                    "(MORVALEN_HARDENING=ON requires it, =OFF silences this).")
  else()
    set(MORVALEN_HARDENED ON)
  endif()
endif()

if(MORVALEN_HARDENED)
  # The target's Debian architecture, from its row (Windows takes its row's, whose compiler flags
  # are the same); without a row, dpkg-buildflags asks the C compiler which it builds for.
  morvalen_target_row(row)
  morvalen_target_facts(target "${row}")
  if(target_NAME)
    set(MORVALEN_DPKG_TARGET DEB_HOST_ARCH=${target_DEBIAN_ARCHITECTURE})
    set(shown_target ${target_DEBIAN_ARCHITECTURE})
  else()
    set(MORVALEN_DPKG_TARGET CC=${CMAKE_C_COMPILER})
    set(shown_target "${CMAKE_C_COMPILER}'s architecture, no row in targets.json")
  endif()
  morvalen_dpkg_hardening(CPPFLAGS preprocessor)
  morvalen_dpkg_hardening(CFLAGS c_flags)
  morvalen_dpkg_hardening(CXXFLAGS cxx_flags)
  set(link_flags "")
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    morvalen_dpkg_hardening(LDFLAGS link_flags)
  elseif(WIN32)
    # The stack protector's link brings libssp, which also holds FORTIFY's __*_chk functions.
    set(link_flags ${cxx_flags})
    list(FILTER link_flags INCLUDE REGEX "^-fstack-protector")
  endif()
  # The target's extra flags: what a newer dpkg gives it (above).
  foreach(flag IN LISTS target_HARDENING_FLAGS)
    foreach(list c_flags cxx_flags)
      if(NOT flag IN_LIST ${list})
        list(APPEND ${list} ${flag})
      endif()
    endforeach()
  endforeach()
  morvalen_accepted(C COMPILE "${c_flags}" c_flags)
  morvalen_accepted(CXX COMPILE "${cxx_flags}" cxx_flags)
  morvalen_accepted(CXX LINK "${link_flags}" link_flags)
  target_compile_options(morvalen_hardening INTERFACE
    ${preprocessor} $<$<COMPILE_LANGUAGE:C>:${c_flags}> $<$<COMPILE_LANGUAGE:CXX>:${cxx_flags}>)
  target_link_options(morvalen_hardening INTERFACE ${link_flags})
  list(JOIN preprocessor " " shown_preprocessor)
  list(JOIN cxx_flags " " shown_cxx)
  list(JOIN link_flags " " shown_link)
  message(STATUS "morvalen: hardened (dpkg-buildflags, ${shown_target}): ${shown_preprocessor} "
                 "${shown_cxx}; linked with ${shown_link}")
endif()

# Position independence (ELF), for MORVALEN_PIE and for a static-pie program: every object
# compiled as for a PIE, -fPIE, never -fPIC, which CMake's POSITION_INDEPENDENT_CODE would give
# the static library and which would make the compiler assume its functions can be interposed.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND (MORVALEN_PIE OR MORVALEN_STATIC OR MORVALEN_STATIC_TWIN))
  target_compile_options(morvalen_hardening INTERFACE -fPIE)
endif()

# Start-up (ELF), for the release's builds (MORVALEN_RELEASE_LINK): what a program does before
# main grows with its relocations, applied by the C library's start (static-pie) or by the
# dynamic loader. The linker drops the sections nothing refers to (--gc-sections: most of all the
# parts of libstdc++.a, built one function a section, that the program never calls, with their
# relocations and the symbols they bind), and writes the relative relocations packed
# (-z pack-relative-relocs: DT_RELR, a bitmap instead of 24 bytes each, which needs glibc 2.36 or
# later to run: the release's .deb depends on such a libc6). bench/README.md has the counts.
set(MORVALEN_START_UP_LINK_OPTIONS "")
if(MORVALEN_RELEASE_LINK AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT MORVALEN_SANITIZE
   AND NOT MORVALEN_FUZZ)
  foreach(flag -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
    string(MAKE_C_IDENTIFIER "MORVALEN_LINKS_${flag}" known)
    # A linker that cannot pack them (Debian 12's GNU ld for some architectures) only warns that
    # it ignores the option.
    check_linker_flag(CXX "-Wl,--fatal-warnings;${flag}" ${known})
    if(${known})
      list(APPEND MORVALEN_START_UP_LINK_OPTIONS ${flag})
    endif()
  endforeach()
endif()

# How a static program is linked: -static-pie (ELF) but for a target whose row has static_pie
# false; a build with no row (a distribution's) asks for static-pie, as its C library may give it.
set(MORVALEN_STATIC_LINK -static)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  set(MORVALEN_STATIC_LINK -static-pie)
  morvalen_target_row(static_row)
  morvalen_target_facts(static_target "${static_row}")
  if(static_target_NAME AND NOT static_target_STATIC_PIE)
    set(MORVALEN_STATIC_LINK -static -no-pie)
  endif()
endif()

# morvalen_link_program(TARGET [STATIC]): TARGET linked as this build's programs are, or with
# STATIC as its static ones are.
function(morvalen_link_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC" "" "")
  target_link_options(${target} PRIVATE ${MORVALEN_START_UP_LINK_OPTIONS})
  if(MORVALEN_STATIC OR arg_STATIC)
    # A toolchain file may add to the program's own static link (MinGW-w64's: the C++ runtime of
    # the win32 thread model, without winpthreads).
    target_link_options(${target} PRIVATE ${MORVALEN_STATIC_LINK} ${MORVALEN_STATIC_PROGRAM_LINK_OPTIONS})
  else()
    if(MORVALEN_PIE AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
      target_link_options(${target} PRIVATE -pie)
    endif()
    if(MORVALEN_STATIC_CXX_RUNTIME)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()
