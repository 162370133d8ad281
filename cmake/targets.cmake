# The release's targets (targets.json at the top of the tree), for CMake: the row of the target
# being built, whose facts (Debian architecture, GNU triplet, CMake's processor name, emulator,
# extra hardening flags, ...) the toolchain files, the hardening, the program's identity and
# CPack take from it instead of naming an architecture themselves.
#
# The target being built is the one MORVALEN_TARGET names (a preset sets it, and the toolchain
# files read it), else the one whose `system` and `cmake_processor` are CMAKE_SYSTEM_NAME and
# CMAKE_SYSTEM_PROCESSOR; a build for anything else (a distribution's, on another architecture)
# has no row, and each user falls back to what the system gives.
#
#   morvalen_target_row(RESULT [NAME name]): the row (a JSON object) named NAME, or of the target
#     being built; "" when there is none. A NAME, or a MORVALEN_TARGET, that the table lacks stops
#     the configuration.
#   morvalen_target_facts(PREFIX ROW): for each field of ROW, PREFIX_<FIELD> (upper case): a
#     string as it is, a list as a CMake list, true/false as ON/OFF, null as "". PREFIX_NAME is ""
#     when ROW is "".
#   morvalen_debian_architecture(RESULT): Debian's name of the target's architecture: its row's;
#     without a row, dpkg's for the C compiler's target (dpkg-architecture, dpkg-dev), else for a
#     native build the machine's (dpkg); "" when neither can tell.
#   morvalen_toolchain_target(PREFIX SYSTEM): for a toolchain file of SYSTEM (Linux, Windows): the
#     facts (as morvalen_target_facts) of the row MORVALEN_TARGET names, or of the only row of
#     SYSTEM when it names none; sets MORVALEN_TARGET to it, for CMakeLists.txt and for the
#     try_compile projects of CMake's checks, which read the toolchain file again.
include_guard(GLOBAL)

get_filename_component(MORVALEN_TARGETS_TABLE ${CMAKE_CURRENT_LIST_DIR}/../targets.json ABSOLUTE)

function(morvalen_target_row result)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "")
  set(name "${arg_NAME}")
  if(name STREQUAL "" AND DEFINED MORVALEN_TARGET)
    set(name "${MORVALEN_TARGET}")
  endif()
  file(READ ${MORVALEN_TARGETS_TABLE} table)
  string(JSON count LENGTH "${table}" targets)
  math(EXPR last "${count} - 1")
  set(names "")
  foreach(index RANGE ${last})
    string(JSON row GET "${table}" targets ${index})
    string(JSON row_name GET "${row}" name)
    list(APPEND names ${row_name})
    if(NOT name STREQUAL "")
      if(row_name STREQUAL name)
        set(${result} "${row}" PARENT_SCOPE)
        return()
      endif()
    else()
      string(JSON system GET "${row}" system)
      string(JSON processor GET "${row}" cmake_processor)
      if(system STREQUAL "${CMAKE_SYSTEM_NAME}" AND processor STREQUAL "${CMAKE_SYSTEM_PROCESSOR}")
        set(${result} "${row}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  if(NOT name STREQUAL "")
    list(JOIN names ", " names)
    message(FATAL_ERROR "No target ${name} in ${MORVALEN_TARGETS_TABLE}: ${names}")
  endif()
  set(${result} "" PARENT_SCOPE)
endfunction()

function(morvalen_target_facts prefix row)
  if(row STREQUAL "")
    set(${prefix}_NAME "" PARENT_SCOPE)
    return()
  endif()
  string(JSON count LENGTH "${row}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON field MEMBER "${row}" ${index})
    string(JSON type TYPE "${row}" ${field})
    string(TOUPPER "${field}" variable)
    set(variable ${prefix}_${variable})
    if(type STREQUAL "ARRAY")
      set(value "")
      string(JSON items LENGTH "${row}" ${field})
      if(items GREATER 0)
        math(EXPR last_item "${items} - 1")
        foreach(item RANGE ${last_item})
          string(JSON element GET "${row}" ${field} ${item})
          list(APPEND value "${element}")
        endforeach()
      endif()
    elseif(type STREQUAL "NULL")
      set(value "")
    else()
      string(JSON value GET "${row}" ${field})  # a boolean reads as ON or OFF
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

function(morvalen_debian_architecture result)
  morvalen_target_row(row)
  morvalen_target_facts(target "${row}")
  if(target_NAME)
    set(${result} ${target_DEBIAN_ARCHITECTURE} PARENT_SCOPE)
    return()
  endif()
  set(architecture "")
  find_program(MORVALEN_DPKG_ARCHITECTURE dpkg-architecture)
  if(MORVALEN_DPKG_ARCHITECTURE AND CMAKE_C_COMPILER)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER}
                            ${MORVALEN_DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(architecture STREQUAL "" AND NOT CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(${result} "${architecture}" PARENT_SCOPE)
endfunction()

macro(morvalen_toolchain_target prefix system)
  if(NOT MORVALEN_TARGET)
    set(_morvalen_of_system "")
    file(READ ${MORVALEN_TARGETS_TABLE} _morvalen_table)
    string(JSON _morvalen_count LENGTH "${_morvalen_table}" targets)
    math(EXPR _morvalen_last "${_morvalen_count} - 1")
    foreach(_morvalen_index RANGE ${_morvalen_last})
      string(JSON _morvalen_system GET "${_morvalen_table}" targets ${_morvalen_index} system)
      if(_morvalen_system STREQUAL "${system}")
        string(JSON _morvalen_name GET "${_morvalen_table}" targets ${_morvalen_index} name)
        list(APPEND _morvalen_of_system ${_morvalen_name})
      endif()
    endforeach()
    list(LENGTH _morvalen_of_system _morvalen_count)
    if(NOT _morvalen_count EQUAL 1)
      list(JOIN _morvalen_of_system ", " _morvalen_of_system)
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} builds the target MORVALEN_TARGET names in "
                          "targets.json: configure through a preset, or with -DMORVALEN_TARGET= "
                          "one of ${_morvalen_of_system}")
    endif()
    set(MORVALEN_TARGET ${_morvalen_of_system})
  endif()
  morvalen_target_row(_morvalen_row NAME ${MORVALEN_TARGET})
  morvalen_target_facts(${prefix} "${_morvalen_row}")
  if(NOT ${prefix}_SYSTEM STREQUAL "${system}")
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} builds for ${system}: the target "
                        "${MORVALEN_TARGET} is for ${${prefix}_SYSTEM}")
  endif()
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVALEN_TARGET)
endmacro()
