# A distribution's build of the project, as Debian's debhelper makes it: configured without a
# preset, CMAKE_BUILD_TYPE=None, with dpkg-buildflags' CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS in
# the environment. Its compile lines carry exactly those flags, the preprocessor's once whether
# debhelper appended them to CFLAGS and CXXFLAGS or not, and its program is linked with LDFLAGS;
# the project adds none of its own hardening, PIE flags or release link. Which of those flags are
# the builder's is what dpkg-buildflags gives here, not a list: Debian 13's dpkg gives
# -fstack-clash-protection and -fcf-protection by default, Debian 12's does not. A flag of the
# project's own that the builder gives must stand on a line exactly as often as in the builder's
# flags that reach it; one it does not give, never.
#
#   cmake -D SOURCE_DIR=. -D NINJA=/usr/bin/ninja -P tests/distribution_flags_test.cmake
#
# Without dpkg-buildflags (dpkg-dev) or Ninja, it skips naming the need (DPKG_DEV, NINJA), failing
# instead when MORVALEN_REQUIRED_NEEDS holds it. The scratch builds are removed at the end.
cmake_minimum_required(VERSION 3.25)

# What the project adds to its own presets' programs (Debian's hardening=+all, the extra hardening
# of targets.json, PIE, the release link), and must not add to a distribution's.
set(projects_own -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2
    -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection -mbranch-protection=standard -fPIE
    -pie -Wl,-z,relro -Wl,-z,now -Wl,--gc-sections -Wl,-z,pack-relative-relocs)

function(skip need why)
  set(required "$ENV{MORVALEN_REQUIRED_NEEDS}")
  string(REPLACE "," ";" required "${required}")
  list(TRANSFORM required STRIP)
  if(need IN_LIST required)
    message(FATAL_ERROR "${why}, and MORVALEN_REQUIRED_NEEDS holds ${need}")
  endif()
  message(STATUS "SKIPPED: ${why} (need ${need})")
endfunction()

find_program(dpkg_buildflags dpkg-buildflags)
if(NOT dpkg_buildflags)
  skip(DPKG_DEV "no dpkg-buildflags (Debian's dpkg-dev) to give a distribution's flags")
  return()
endif()
if(NOT NINJA OR NOT EXISTS "${NINJA}")
  skip(NINJA "no Ninja, whose command listing the test reads")
  return()
endif()

# Debian's default flags, not those a DEB_BUILD_MAINT_OPTIONS of the caller's would give.
unset(ENV{DEB_BUILD_MAINT_OPTIONS})
unset(ENV{DEB_BUILD_OPTIONS})
foreach(variable CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND ${dpkg_buildflags} --get ${variable} OUTPUT_VARIABLE ${variable}
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(temporary /tmp)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temporary "$ENV{TMPDIR}")
endif()
string(RANDOM LENGTH 12 suffix)
set(scratch "${temporary}/morvalen-distribution-flags-test-${suffix}")
set(failures "")

# times(LINE FLAGS RESULT): how often FLAGS, a sequence of words, stands in LINE (never, when
# FLAGS is empty).
function(times line flags result)
  string(STRIP "${line}" line)
  string(STRIP "${flags}" flags)
  string(REGEX REPLACE " +" ";" words "${line}")
  string(REGEX REPLACE " +" ";" wanted "${flags}")
  list(LENGTH words count)
  list(LENGTH wanted length)
  set(found 0)
  math(EXPR last "${count} - ${length}")
  if(length GREATER 0 AND last GREATER_EQUAL 0)
    foreach(index RANGE ${last})
      list(SUBLIST words ${index} ${length} slice)
      if(slice STREQUAL wanted)
        math(EXPR found "${found} + 1")
      endif()
    endforeach()
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# check(NAME CFLAGS CXXFLAGS): configures a build with those in the environment (and CPPFLAGS,
# LDFLAGS) and checks the compile lines of a C and a C++ file of the program, and its link.
function(check name c_flags cxx_flags)
  set(build "${scratch}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "CFLAGS=${c_flags}" "CXXFLAGS=${cxx_flags}"
            "CPPFLAGS=${CPPFLAGS}" "LDFLAGS=${LDFLAGS}"
            ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G Ninja
            -DCMAKE_MAKE_PROGRAM=${NINJA} -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(STATUS "FAIL: ${name}: the configuration failed: ${error}")
    set(failures ${failures} ${name} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${NINJA} -C "${build}" -t commands morvalen OUTPUT_VARIABLE commands
                  RESULT_VARIABLE status TIMEOUT 60)
  string(REPLACE ";" "\\;" commands "${commands}")
  string(REPLACE "\n" ";" commands "${commands}")
  set(problems "")
  foreach(kind c cxx link)
    if(kind STREQUAL "c")
      set(pattern "package_note\\.c\\.o -c ")
      set(expected "${CFLAGS} ${CPPFLAGS}")
    elseif(kind STREQUAL "cxx")
      set(pattern "main\\.cpp\\.o -c ")
      set(expected "${CXXFLAGS} ${CPPFLAGS}")
    else()
      set(pattern " -o morvalen ")
      set(expected "${LDFLAGS}")
    endif()
    set(line "")
    foreach(command IN LISTS commands)
      if(command MATCHES "${pattern}")
        set(line "${command}")
      endif()
    endforeach()
    if(line STREQUAL "")
      list(APPEND problems "no ${kind} command")
      continue()
    endif()
    # The builder's flags as given, in their order, once.
    times("${line}" "${expected}" found)
    string(STRIP "${expected}" stripped)
    if(NOT stripped STREQUAL "" AND NOT found EQUAL 1)
      list(APPEND problems "the ${kind} command holds \"${expected}\" ${found} times, not once: ${line}")
    endif()
    times("${line}" "${CPPFLAGS}" found)
    string(STRIP "${CPPFLAGS}" stripped)
    if(NOT kind STREQUAL "link" AND NOT stripped STREQUAL "" AND NOT found EQUAL 1)
      list(APPEND problems "the ${kind} command holds CPPFLAGS ${found} times: ${line}")
    endif()
    # The builder's flags that reach the command: those above, and on the link the C++ compile's
    # too, where CMake passes them to the compiler that links.
    set(builders "${expected}")
    if(kind STREQUAL "link")
      times("${line}" "${CXXFLAGS} ${CPPFLAGS}" found)
      if(found GREATER 0)
        string(APPEND builders " ${CXXFLAGS} ${CPPFLAGS}")
      endif()
    endif()
    foreach(flag IN LISTS projects_own)
      times("${line}" "${flag}" found)
      times("${builders}" "${flag}" given)
      if(given EQUAL 0 AND found GREATER 0)
        list(APPEND problems "the ${kind} command holds the project's own ${flag}: ${line}")
      elseif(NOT found EQUAL given)
        list(APPEND problems "the ${kind} command holds ${flag} ${found} times, the builder's flags ${given}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " problems)
    message(STATUS "FAIL: ${name}:\n  ${problems}")
    set(failures ${failures} ${name} PARENT_SCOPE)
  else()
    message(STATUS "ok: ${name}")
  endif()
endfunction()

# debhelper's cmake build system appends CPPFLAGS to CFLAGS and CXXFLAGS, and keeps it in the
# environment; a builder by hand gives the four apart.
check(debhelper "${CFLAGS} ${CPPFLAGS}" "${CXXFLAGS} ${CPPFLAGS}")
check(flags_apart "${CFLAGS}" "${CXXFLAGS}")

file(REMOVE_RECURSE "${scratch}")
if(failures)
  message(FATAL_ERROR "distribution flags: failed: ${failures}")
endif()
