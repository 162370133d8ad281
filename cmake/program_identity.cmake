# The version and the commit inside the program, read without running it, so without a
# command-line option and without changing what the program does or prints:
#   - an ELF program (Linux) carries a .note.package note, in the format of systemd's "package
#     metadata for ELF files": owner "FDO", type 0xcafe1a7e, a NUL-terminated JSON object.
#     `readelf --notes` and `systemd-analyze inspect-elf` show it, and systemd-coredump records it
#     with a crash;
#   - the Windows program's version resource (windows/morvalen.rc.in) has a Commit string, and
#     its ProductVersion string is VERSION+COMMIT when the commit names one.
#
# The commit, in this order:
#   1. the cache variable MORVALEN_COMMIT, when set (letters, digits and . _ + -);
#   2. in a tree unpacked from `git archive`: packaging/commit, which git archive fills in
#      (export-subst in .gitattributes), wherever the tree is, also inside another git
#      repository (git-buildpackage puts the archive's files at the top of its own, whose commits
#      are not this source's);
#   3. when the source directory is the top of a git work tree (the project's own checkout, whose
#      packaging/commit is unfilled): `git rev-parse HEAD`, but only when the tracked files hold
#      no uncommitted changes; when they do, "uncommitted changes" stands in its place, so that
#      no program names a commit it was not built from;
#   4. otherwise "unknown".
# It is found when CMake configures and again at every build, by this file run as a script
# (cmake -P), which rewrites the generated files only when what they say changes: a new commit
# relinks the program, an unchanged one rebuilds nothing. Nothing in them depends on the source
# or build directory, so two builds of one commit from different paths give the same program.
#
#   morvalen_program_identity(TARGET target [RESOURCES object_library])
# adds it to target: the note's object when the target's format is ELF; otherwise, when the
# RESOURCES library exists (Windows), the generated header program_identity.h that its .rc
# includes.

# The note's fields. systemd's document has "type" as the packaging type, the namespace of the
# "name" and "version" fields (rpm, deb, ...). The one note object built here goes into both
# programs of a build, the .deb's and the .tar.gz's (its static twin), so neither "deb" nor
# anything naming an archive format is true of every copy;
# the name and version are the project's own release, which the .deb, the .tar.gz (and the .zip)
# all carry unchanged. So the type names that namespace, "upstream", and a distribution that
# builds its own package sets its own type and version. There is no "os": systemd defines it as
# os-release's ID, the distribution the program belongs to, and the programs belong to none (the
# static ones run on any Linux, the .deb's on any with a glibc as new as its Depends asks).
# "architecture" is Debian's name, as in the package names (targets.json's debian_architecture).
set(MORVALEN_IDENTITY_NOTE_TYPE upstream)
set(MORVALEN_IDENTITY_OWN_FILE packaging/commit)
# A commit given by hand goes into a JSON string and a resource string unescaped.
set(MORVALEN_IDENTITY_COMMIT_CHARACTERS "^[A-Za-z0-9][A-Za-z0-9._+-]*$")

# morvalen_identity_commit(SOURCE_DIR GIT OVERRIDE RESULT_VARIABLE): the commit, as above.
function(morvalen_identity_commit source_dir git override result)
  if(NOT override STREQUAL "")
    if(NOT override MATCHES "${MORVALEN_IDENTITY_COMMIT_CHARACTERS}")
      message(FATAL_ERROR "MORVALEN_COMMIT \"${override}\": only letters, digits and . _ + - please")
    endif()
    set(${result} "${override}" PARENT_SCOPE)
    return()
  endif()
  # Filled in by git archive (unfilled: $Format:%H$).
  if(EXISTS ${source_dir}/${MORVALEN_IDENTITY_OWN_FILE})
    file(STRINGS ${source_dir}/${MORVALEN_IDENTITY_OWN_FILE} lines)
    # A SHA-1 or SHA-256 commit id (CMake's regular expressions have no {n}).
    string(LENGTH "${lines}" length)
    if(lines MATCHES "^[0-9a-f]+$" AND (length EQUAL 40 OR length EQUAL 64))
      set(${result} "${lines}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(top "")
  if(git)
    execute_process(COMMAND ${git} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(failed)
      set(top "")
    endif()
  endif()
  file(REAL_PATH "${source_dir}" source_dir)
  if(NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
  endif()
  set(commit unknown)
  # The source directory must be the work tree's top, not a tree unpacked inside another one
  # (a packaging repository, say), whose commit is not this source's.
  if(top STREQUAL source_dir)
    # --no-optional-locks: a build does not write the index of a tree someone is working in.
    execute_process(COMMAND ${git} --no-optional-locks -C ${source_dir}
                            status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
    execute_process(COMMAND ${git} -C ${source_dir} rev-parse --verify --quiet HEAD
                    OUTPUT_VARIABLE head RESULT_VARIABLE head_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status_failed OR head_failed)
      set(commit unknown)  # no commit yet, or git failed
    elseif(NOT changes STREQUAL "")
      set(commit "uncommitted changes")
    else()
      set(commit "${head}")
    endif()
  endif()
  set(${result} "${commit}" PARENT_SCOPE)
endfunction()

# morvalen_identity_write(FILE CONTENT): writes FILE only when its content changes, so that what
# depends on it is rebuilt only then (Ninja restats a custom target's byproducts).
function(morvalen_identity_write file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# morvalen_identity_generate(): finds the commit and writes the generated files, from the
# variables SOURCE_DIR, OUT_DIR, GIT, COMMIT (MORVALEN_COMMIT), NAME, VERSION, FORMAT (ELF or
# PE) and ARCHITECTURE. Sets MORVALEN_IDENTITY_COMMIT.
macro(morvalen_identity_generate)
  morvalen_identity_commit("${SOURCE_DIR}" "${GIT}" "${COMMIT}" MORVALEN_IDENTITY_COMMIT)
  if(FORMAT STREQUAL "ELF")
    string(JOIN "," _morvalen_json
      "{\"type\":\"${MORVALEN_IDENTITY_NOTE_TYPE}\"" "\"name\":\"${NAME}\""
      "\"version\":\"${VERSION}\"" "\"architecture\":\"${ARCHITECTURE}\""
      "\"commit\":\"${MORVALEN_IDENTITY_COMMIT}\"}")
    string(REPLACE "\"" "\\\"" _morvalen_json_in_c "${_morvalen_json}")
    string(CONCAT _morvalen_note_c [[
// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
/* The program's package metadata note (systemd's "package metadata for ELF files"), written by
   cmake/program_identity.cmake at every build: edit that. */
#include <stdint.h>

#define MORVALEN_PACKAGE_METADATA "]] "${_morvalen_json_in_c}" [["

/* An ELF note: the sizes of the owner's name and of the descriptor, the note's type, the owner's
   name and the descriptor, the last two padded to 4 bytes (the alignment of the struct pads the
   descriptor). The section's name makes it a note (SHT_NOTE); the linker puts it in the
   program's PT_NOTE segment. */
__attribute__((section(".note.package"), aligned(4), used)) static const struct {
  uint32_t name_size;
  uint32_t descriptor_size;
  uint32_t type;
  char name[4];
  char descriptor[sizeof MORVALEN_PACKAGE_METADATA];
} morvalen_package_note = {4, sizeof MORVALEN_PACKAGE_METADATA, 0xcafe1a7e, "FDO",
                           MORVALEN_PACKAGE_METADATA};
]])
    morvalen_identity_write(${OUT_DIR}/package_note.c "${_morvalen_note_c}")
  else()
    # ProductVersion, the string Explorer shows, carries the commit when there is one.
    if(MORVALEN_IDENTITY_COMMIT STREQUAL "unknown" OR
       MORVALEN_IDENTITY_COMMIT STREQUAL "uncommitted changes")
      set(_morvalen_product_version "${VERSION}")
    else()
      set(_morvalen_product_version "${VERSION}+${MORVALEN_IDENTITY_COMMIT}")
    endif()
    morvalen_identity_write(${OUT_DIR}/program_identity.h
"/* The commit in the version resource (windows/morvalen.rc.in), written by
   cmake/program_identity.cmake at every build: edit that. */
#define MORVALEN_COMMIT \"${MORVALEN_IDENTITY_COMMIT}\"
#define MORVALEN_PRODUCT_VERSION \"${_morvalen_product_version}\"
")
  endif()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE)
  # At build time: cmake -D SOURCE_DIR=... ... -P program_identity.cmake
  morvalen_identity_generate()
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

function(morvalen_program_identity)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;RESOURCES" "")
  set(MORVALEN_COMMIT "" CACHE STRING
      "The commit named inside the program; empty: found with git or in packaging/commit")
  find_package(Git QUIET)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    set(format ELF)
  elseif(arg_RESOURCES AND TARGET ${arg_RESOURCES})
    set(format PE)
  else()
    message(STATUS "morvalen: no version and commit inside the program on this platform")
    return()
  endif()
  # Debian's name of the architecture (cmake/targets.cmake), else the processor's, in lower case.
  morvalen_debian_architecture(architecture)
  if(architecture STREQUAL "")
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" architecture)
  endif()
  set(out_dir ${PROJECT_BINARY_DIR}/program_identity)
  file(MAKE_DIRECTORY ${out_dir})
  set(definitions
    -D "SOURCE_DIR=${PROJECT_SOURCE_DIR}" -D "OUT_DIR=${out_dir}" -D "GIT=${GIT_EXECUTABLE}"
    -D "COMMIT=${MORVALEN_COMMIT}" -D "NAME=${PROJECT_NAME}" -D "VERSION=${PROJECT_VERSION}"
    -D "FORMAT=${format}" -D "ARCHITECTURE=${architecture}")
  # Now, so the files are there before the first build and a bad MORVALEN_COMMIT stops here ...
  set(SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(OUT_DIR ${out_dir})
  set(GIT "${GIT_EXECUTABLE}")
  set(COMMIT "${MORVALEN_COMMIT}")
  set(NAME ${PROJECT_NAME})
  set(VERSION ${PROJECT_VERSION})
  set(FORMAT ${format})
  set(ARCHITECTURE ${architecture})
  morvalen_identity_generate()
  message(STATUS "morvalen: the program's commit: ${MORVALEN_IDENTITY_COMMIT}")
  # ... and at every build, for a commit made or a file changed since.
  if(format STREQUAL "ELF")
    set(generated ${out_dir}/package_note.c)
  else()
    set(generated ${out_dir}/program_identity.h)
  endif()
  add_custom_target(${arg_TARGET}_identity
    COMMAND ${CMAKE_COMMAND} ${definitions} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${generated}
    COMMENT "The commit inside ${arg_TARGET}"
    VERBATIM)
  if(format STREQUAL "ELF")
    target_sources(${arg_TARGET} PRIVATE ${generated})
    add_dependencies(${arg_TARGET} ${arg_TARGET}_identity)
  else()
    # windres reports no dependencies: the header is named as one of each .rc.
    get_target_property(sources ${arg_RESOURCES} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.rc$")
    set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${generated})
    target_include_directories(${arg_RESOURCES} PRIVATE ${out_dir})
    add_dependencies(${arg_RESOURCES} ${arg_TARGET}_identity)
  endif()
endfunction()
