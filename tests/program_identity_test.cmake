# The commit cmake/program_identity.cmake records, run as the build runs it (cmake -P), on scratch
# trees under TMPDIR: a tree whose packaging/commit git archive filled in records that commit,
# also at the top of another git repository (git-buildpackage's); the project's own checkout,
# whose packaging/commit is unfilled, records its HEAD, or "uncommitted changes".
#
#   cmake -D PROGRAM_IDENTITY=cmake/program_identity.cmake -D GIT=/usr/bin/git
#         -P tests/program_identity_test.cmake
#
# Without git, the cases in a git repository skip, naming the need GIT (failing instead when
# MORVALEN_REQUIRED_NEEDS holds it). The scratch directory is removed at the end, pass or fail.
cmake_minimum_required(VERSION 3.25)

set(archive_commit 0123456789abcdef0123456789abcdef01234567)
set(unfilled "$Format:%H$")

set(temporary /tmp)
foreach(variable TEMP TMPDIR)
  if(DEFINED ENV{${variable}} AND IS_DIRECTORY "$ENV{${variable}}")
    set(temporary "$ENV{${variable}}")
  endif()
endforeach()
string(RANDOM LENGTH 12 suffix)
set(scratch "${temporary}/morvalen-program-identity-test-${suffix}")
file(MAKE_DIRECTORY "${scratch}")
# git finds no repository above the scratch trees, and no configuration of the user's or the
# machine's changes what it does.
set(ENV{GIT_CEILING_DIRECTORIES} "${scratch}")
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
foreach(variable GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY)
  unset(ENV{${variable}})
endforeach()

set(failures "")

# give_up(MESSAGE): removes the scratch directory and fails.
function(give_up)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR ${ARGN})
endfunction()

# git_in(DIRECTORY ARGS...): runs git there; a failure is the test's.
function(git_in directory)
  execute_process(COMMAND "${GIT}" -C "${directory}" -c user.name=test -c user.email=test@example.invalid
                          -c commit.gpgsign=false ${ARGN}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error TIMEOUT 30)
  if(NOT status EQUAL 0)
    give_up("git ${ARGN} in ${directory}: ${status} ${error}")
  endif()
endfunction()

# source_tree(DIRECTORY COMMIT_FILE): a source tree with packaging/commit holding COMMIT_FILE.
function(source_tree directory commit_file)
  file(WRITE "${directory}/packaging/commit" "${commit_file}\n")
  file(WRITE "${directory}/main.cpp" "int main() {}\n")
endfunction()

# repository(DIRECTORY): a git repository at DIRECTORY with everything under it committed.
function(repository directory)
  git_in("${directory}" init -q)
  git_in("${directory}" add -A)
  git_in("${directory}" commit -q -m "the tree")
endfunction()

function(head_of directory result)
  execute_process(COMMAND "${GIT}" -C "${directory}" rev-parse HEAD OUTPUT_VARIABLE head
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 30)
  if(NOT status EQUAL 0 OR NOT head MATCHES "^[0-9a-f]+$")
    give_up("git rev-parse HEAD in ${directory}: ${status}")
  endif()
  set(${result} "${head}" PARENT_SCOPE)
endfunction()

# check(NAME SOURCE_DIR EXPECTED): the commit the build would record for SOURCE_DIR is EXPECTED.
function(check name source_dir expected)
  set(out_dir "${scratch}/out-${name}")
  file(MAKE_DIRECTORY "${out_dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -D "SOURCE_DIR=${source_dir}" -D "OUT_DIR=${out_dir}"
            -D "GIT=${GIT}" -D COMMIT= -D NAME=morvalen -D VERSION=0.0.0 -D FORMAT=ELF
            -D ARCHITECTURE=test -P "${PROGRAM_IDENTITY}"
    RESULT_VARIABLE status ERROR_VARIABLE error TIMEOUT 60)
  set(recorded "(none)")
  if(status EQUAL 0)
    file(READ "${out_dir}/package_note.c" note)
    if(note MATCHES [[\\"commit\\":\\"([^\\]*)\\"]])
      set(recorded "${CMAKE_MATCH_1}")
    endif()
  else()
    set(recorded "(failed: ${status} ${error})")
  endif()
  if(recorded STREQUAL expected)
    message(STATUS "ok: ${name}: ${recorded}")
  else()
    message(STATUS "FAIL: ${name}: recorded ${recorded}, expected ${expected}")
    set(failures ${failures} ${name} PARENT_SCOPE)
  endif()
endfunction()

# No git around it: the archive's commit, or none.
source_tree("${scratch}/archive" "${archive_commit}")
check(archive "${scratch}/archive" "${archive_commit}")
source_tree("${scratch}/unfilled" "${unfilled}")
check(unfilled_outside_git "${scratch}/unfilled" unknown)

set(skipped OFF)
if(GIT AND EXISTS "${GIT}")
  # git-buildpackage: the archive's files at the top of a repository of its own.
  source_tree("${scratch}/packaging-repository" "${archive_commit}")
  repository("${scratch}/packaging-repository")
  check(archive_at_the_top_of_another_repository "${scratch}/packaging-repository" "${archive_commit}")

  # The project's own checkout: HEAD, or "uncommitted changes" once a tracked file changes.
  source_tree("${scratch}/checkout" "${unfilled}")
  repository("${scratch}/checkout")
  head_of("${scratch}/checkout" head)
  check(own_checkout "${scratch}/checkout" "${head}")
  file(APPEND "${scratch}/checkout/main.cpp" "// changed\n")
  check(own_checkout_changed "${scratch}/checkout" "uncommitted changes")

  # An unfilled tree inside another repository, not at its top: that repository's commit is not
  # this source's.
  file(MAKE_DIRECTORY "${scratch}/outer")
  source_tree("${scratch}/outer/morvalen" "${unfilled}")
  repository("${scratch}/outer")
  check(unfilled_inside_another_repository "${scratch}/outer/morvalen" unknown)
else()
  set(skipped ON)
endif()

file(REMOVE_RECURSE "${scratch}")

if(failures)
  message(FATAL_ERROR "program_identity: failed: ${failures}")
endif()
if(skipped)
  set(required "$ENV{MORVALEN_REQUIRED_NEEDS}")
  string(REPLACE "," ";" required "${required}")
  list(TRANSFORM required STRIP)
  if("GIT" IN_LIST required)
    message(FATAL_ERROR "the cases in a git repository need git, and MORVALEN_REQUIRED_NEEDS holds GIT")
  endif()
  message(STATUS "SKIPPED: the cases in a git repository need git (need GIT)")
endif()
