# Writes the third-party notices of a statically linked program from its link map, run by the
# build after the link (MORVALEN_NOTICES):
#   cmake -D MAP=FILE -D OWN_DIR=DIR -D OUT_DIR=DIR -D NOTICES=NAME -D TITLE=TEXT -D PROGRAM=NAME
#         -D LICENSE=NAME [-D CRLF=ON] -P notices.cmake
# The linker's map names every object file it loaded and every archive member it took. Each such
# file outside OWN_DIR (the build tree, which holds the project's own objects only) is owned by a
# Debian package (dpkg -S); the package names its source and version (dpkg-query) and carries its
# copyright file. One work per copyright file: the files linked, the packages, where their source
# is, the copyright file verbatim and the texts of the common licences it refers to. OUT_DIR gets
#   NOTICES           that text, with CRLF line ends when CRLF is ON;
#   debian-copyright  a stanza per work in Debian's machine-readable copyright format;
#   debian-control    Static-Built-Using (every source incorporated) and Built-Using (those under
#                     the GPL or LGPL, whose source must stay available), as dh-builtusing makes
#                     them.
# A linked file no package owns, or whose package has no copyright file, or whose work this script
# cannot name, stops it with a message naming the file.
cmake_minimum_required(VERSION 3.25)

foreach(variable MAP OWN_DIR OUT_DIR NOTICES TITLE PROGRAM LICENSE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "notices.cmake: -D ${variable}=... is missing")
  endif()
endforeach()

# Works whose Debian copyright file is not machine-readable, by source package (a regular
# expression): the work's name, its licence in Debian's short names and its copyright line.
# cross-toolchain-base builds the C library of Debian's cross compilers.
set(works_by_source
  "^(glibc|cross-toolchain-base)$"
  "GNU C Library" "LGPL-2.1+" "1991-2022 Free Software Foundation, Inc., and others"
  "^gcc-[0-9]+(-cross)?$|^gcc-mingw-w64$"
  "GCC's runtime libraries" "GPL-3+ with GCC-Runtime-Library-3.1 exception"
  "1986-2022 Free Software Foundation, Inc., and others")

function(fail message)
  message(FATAL_ERROR "FAIL: ${message}")
endfunction()

# source_names(VAR WORK): the work's source packages as "name version, ...".
function(source_names variable work)
  list(JOIN sources_${work} ", " sources)
  string(REPLACE " (= " " " sources "${sources}")
  string(REPLACE ")" "" sources "${sources}")
  set(${variable} "${sources}" PARENT_SCOPE)
endfunction()

# url_escape(VAR TEXT): TEXT with the characters of a Debian version that a URL path cannot hold
# as they are.
function(url_escape variable text)
  string(REPLACE "%" "%25" text "${text}")
  string(REPLACE "+" "%2B" text "${text}")
  string(REPLACE ":" "%3A" text "${text}")
  string(REPLACE "~" "%7E" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# What the linker took: "archive(member)" lines at the start of a line (the archive members
# included) and the LOAD lines of object files; an archive of which nothing was taken contributes
# nothing.
file(READ "${MAP}" map)
string(REGEX MATCHALL "\n[^ \t\n()]+\\.a\\([^()\n]+\\)" members "${map}")
string(REGEX MATCHALL "\nLOAD [^\n]+" loads "${map}")
set(inputs "")
foreach(line IN LISTS members loads)
  string(STRIP "${line}" line)
  if(line MATCHES "^LOAD ")
    # Archives count by their members; "LOAD linker stubs" and the like are no files.
    if(NOT line MATCHES "^LOAD ([^ ]+)$")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    if(path MATCHES "\\.a$")
      continue()
    endif()
    set(member "")
  elseif(line MATCHES "^(.+)\\(([^()]+)\\)$")
    set(path "${CMAKE_MATCH_1}")
    set(member "${CMAKE_MATCH_2}")
  endif()
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${OWN_DIR}" NORMALIZE)
  cmake_path(IS_PREFIX OWN_DIR "${path}" NORMALIZE own)
  if(own)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${path}" key)
  if(NOT key IN_LIST inputs)
    list(APPEND inputs ${key})
    set(path_${key} "${path}")
    set(members_${key} "")
  endif()
  if(member)
    list(APPEND members_${key} "${member}")
  endif()
endforeach()
if(NOT inputs)
  fail("${MAP} names no file that the linker took from outside ${OWN_DIR}: is it a link map?")
endif()

# Each file's package, and each package's work.
set(works "")
set(all_sources "")
set(gpl_sources "")
foreach(key IN LISTS inputs)
  set(path "${path_${key}}")
  file(REAL_PATH "${path}" real)
  set(owner "")
  foreach(candidate IN ITEMS "${path}" "${real}")
    execute_process(COMMAND dpkg -S "${candidate}" OUTPUT_VARIABLE found RESULT_VARIABLE status
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND found MATCHES "^([^:, ]+)(:[a-z0-9]+)?[:,]")
      set(owner "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      set(package "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(NOT owner)
    fail("${path} is linked into ${PROGRAM}, but no Debian package owns it (dpkg -S), so it has no notice: link it from a Debian package")
  endif()
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package}\n\${source:Version}\n\${Version}\n\${Built-Using}" "${owner}"
                  OUTPUT_VARIABLE fields RESULT_VARIABLE status)
  string(REPLACE "\n" ";" fields "${fields}")
  list(LENGTH fields count)
  if(NOT status EQUAL 0 OR count LESS 3)
    fail("${path}: dpkg-query knows no package ${owner}")
  endif()
  list(GET fields 0 source)
  list(GET fields 1 source_version)
  list(GET fields 2 version)
  set(built_using "")
  if(count GREATER 3)
    list(GET fields 3 built_using)
  endif()
  set(copyright "/usr/share/doc/${package}/copyright")
  if(NOT EXISTS "${copyright}")
    fail("${path} is linked into ${PROGRAM}, but its package ${package} has no ${copyright}, so it has no notice")
  endif()
  file(REAL_PATH "${copyright}" copyright_real)
  string(MAKE_C_IDENTIFIER "${copyright_real}" work)
  if(NOT work IN_LIST works)
    list(APPEND works ${work})
    set(copyright_${work} "${copyright}")
    set(files_${work} "")
    set(packages_${work} "")
    set(sources_${work} "")
    file(READ "${copyright_real}" text_${work})
    # The work's name, licence and copyright: from a machine-readable copyright file, its
    # Upstream-Name and the "Files: *" stanza; otherwise from the table above.
    set(name "")
    if(text_${work} MATCHES "^Format: [^\n]*copyright-format"
       AND text_${work} MATCHES "\nUpstream-Name: ([^\n]+)")
      set(name "${CMAKE_MATCH_1}")
      if(text_${work} MATCHES "\nFiles: \\*[ \t]*\nCopyright: ([^\n]*(\n[ \t][^\n]*)*)\nLicense: ([^\n]+)")
        set(holders "${CMAKE_MATCH_1}")
        set(licence "${CMAKE_MATCH_3}")
      else()
        set(name "")
      endif()
    else()
      set(table "${works_by_source}")
      while(table)
        list(POP_FRONT table pattern entry_name entry_licence entry_holders)
        if(source MATCHES "${pattern}")
          set(name "${entry_name}")
          set(licence "${entry_licence}")
          set(holders "${entry_holders}")
          break()
        endif()
      endwhile()
    endif()
    if(NOT name)
      fail("${path} is linked into ${PROGRAM} from ${package}, whose ${copyright} names no work and licence that this script can read: add its source package ${source} to the table in packaging/notices.cmake")
    endif()
    set(name_${work} "${name}")
    string(STRIP "${licence}" licence_${work})
    set(holders_${work} "${holders}")
  endif()
  list(APPEND files_${work} "${path}")
  set(package_entry "${package} ${version}")
  if(NOT package_entry IN_LIST packages_${work})
    list(APPEND packages_${work} "${package_entry}")
    if(built_using)
      set(package_built_using_${work}_${package} "${built_using}")
    endif()
  endif()
  set(source_entry "${source} (= ${source_version})")
  if(NOT source_entry IN_LIST sources_${work})
    list(APPEND sources_${work} "${source_entry}")
  endif()
  list(APPEND all_sources "${source_entry}")
  if(licence_${work} MATCHES "GPL")
    list(APPEND gpl_sources "${source_entry}")
  endif()
endforeach()

# The common licences each work's copyright file or licence names, once for each text: GPL, for
# one, is another name of GPL-3.
set(common_licences "")
foreach(work IN LISTS works)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" named
         "${text_${work}}")
  string(REGEX MATCHALL "[A-Za-z0-9.-]+" tokens "${licence_${work}}")
  foreach(token IN LISTS tokens)
    list(APPEND named "/usr/share/common-licenses/${token}")
  endforeach()
  foreach(file IN LISTS named)
    if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
      file(REAL_PATH "${file}" real)
      string(MAKE_C_IDENTIFIER "${real}" key)
      if(NOT real IN_LIST common_licences)
        list(APPEND common_licences "${real}")
        cmake_path(GET real FILENAME licence_names_${key})
      endif()
      cmake_path(GET file FILENAME name)
      if(NOT name IN_LIST licence_names_${key})
        list(APPEND licence_names_${key} "${name}")
      endif()
    endif()
  endforeach()
endforeach()
list(SORT common_licences)

# The notices.
set(rule "================================================================================")
set(out "${TITLE}: third-party notices

${PROGRAM} is linked statically: besides morvalen's own code (${LICENSE},
the MIT licence), it holds parts of the works below, as the linker took them
when the program was built. For each work: its main licence (its copyright
file names those of its other parts), the files the linker took from it, the
Debian packages they came from, where their source is, and the packages'
copyright file as Debian ships it. The texts of the common licences those
files refer to follow at the end.

Contents
")
set(number 0)
foreach(work IN LISTS works)
  math(EXPR number "${number} + 1")
  set(names "")
  foreach(path IN LISTS files_${work})
    cmake_path(GET path FILENAME file_name)
    list(APPEND names "${file_name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names ", " names)
  source_names(sources ${work})
  string(APPEND out "  ${number}. ${name_${work}}: ${names}\n")
  string(APPEND out "     ${licence_${work}}; source ${sources}\n")
endforeach()
math(EXPR number "${number} + 1")
string(APPEND out "  ${number}. Licence texts:")
foreach(file IN LISTS common_licences)
  string(MAKE_C_IDENTIFIER "${file}" key)
  list(JOIN licence_names_${key} " = " names)
  string(APPEND out " ${names};")
endforeach()
string(REGEX REPLACE ";$" "\n" out "${out}")

set(lgpl FALSE)
foreach(work IN LISTS works)
  if(licence_${work} MATCHES "LGPL")
    set(lgpl TRUE)
  endif()
endforeach()
if(lgpl)
  string(APPEND out "
Relinking
  A work above is under the GNU Lesser General Public License, which lets you
  relink ${PROGRAM} with a modified version of it, or with another C library.
  morvalen's source of this version is all it takes: build it as README.md's
  \"From source\" describes (its release build links statically, with the C
  library the compiler finds), or configure it with -DMORVALEN_STATIC=OFF, and
  the program uses whichever C library is installed when it runs.
")
endif()

set(number 0)
foreach(work IN LISTS works)
  math(EXPR number "${number} + 1")
  string(APPEND out "\n${rule}\n${number}. ${name_${work}}\n${rule}\n\nLicence: ${licence_${work}}\n")
  string(APPEND out "Files the linker took:\n")
  foreach(path IN LISTS files_${work})
    string(MAKE_C_IDENTIFIER "${path}" key)
    list(LENGTH members_${key} count)
    if(count EQUAL 0)
      string(APPEND out "  ${path}\n")
    else()
      list(SORT members_${key})
      set(plural s)
      if(count EQUAL 1)
        set(plural "")
      endif()
      string(APPEND out "  ${path}, ${count} member${plural}:\n")
      # The members' names, wrapped at 78 columns.
      set(line "   ")
      foreach(member IN LISTS members_${key})
        string(LENGTH "${line} ${member}" length)
        if(length GREATER 78)
          string(APPEND out "${line}\n")
          set(line "   ")
        endif()
        string(APPEND line " ${member}")
      endforeach()
      string(APPEND out "${line}\n")
    endif()
  endforeach()
  string(APPEND out "Debian packages:\n")
  foreach(entry IN LISTS packages_${work})
    string(APPEND out "  ${entry}\n")
    string(REGEX REPLACE " .*" "" package "${entry}")
    if(DEFINED package_built_using_${work}_${package})
      string(APPEND out "    built from: ${package_built_using_${work}_${package}}\n")
    endif()
  endforeach()
  string(APPEND out "Source:\n")
  foreach(entry IN LISTS sources_${work})
    string(REGEX MATCH "^([^ ]+) \\(= (.+)\\)$" entry "${entry}")
    url_escape(escaped "${CMAKE_MATCH_2}")
    string(APPEND out "  ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}: https://snapshot.debian.org/package/${CMAKE_MATCH_1}/${escaped}/\n")
  endforeach()
  string(APPEND out "Copyright file (${copyright_${work}}):\n\n${text_${work}}")
endforeach()
foreach(file IN LISTS common_licences)
  string(MAKE_C_IDENTIFIER "${file}" key)
  list(TRANSFORM licence_names_${key} PREPEND "/usr/share/common-licenses/" OUTPUT_VARIABLE names)
  list(JOIN names ", " names)
  file(READ "${file}" text)
  string(APPEND out "\n${rule}\n${names}\n${rule}\n\n${text}")
endforeach()
if(CRLF)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\n" "\r\n" out "${out}")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")
file(WRITE "${OUT_DIR}/${NOTICES}" "${out}")

# Debian's copyright stanzas: the files linked (as paths without the leading /), the copyright
# line, the licence and, for each licence, where its text is: Debian's common licences, the text
# in the work's own machine-readable copyright file, or the notices.
set(deb "")
foreach(work IN LISTS works)
  string(APPEND deb "\nFiles:")
  foreach(path IN LISTS files_${work})
    string(REGEX REPLACE "^/" "" path "${path}")
    string(APPEND deb "\n ${path}")
  endforeach()
  list(JOIN packages_${work} ", " packages)
  source_names(sources ${work})
  string(APPEND deb "\nCopyright: ${holders_${work}}
Comment: ${name_${work}}, linked statically into the program.
 Debian packages: ${packages}.
 Source: ${sources}.
 The packages' copyright file is in /usr/share/doc/morvalen/${NOTICES}.gz.
License: ${licence_${work}}")
  string(REGEX MATCHALL "[A-Za-z0-9.+-]+" tokens "${licence_${work}}")
  set(after_with FALSE)
  set(first TRUE)
  foreach(token IN LISTS tokens)
    if(token MATCHES "^(and|or|exception)$")
      continue()
    elseif(token STREQUAL "with")
      set(after_with TRUE)
      continue()
    endif()
    if(NOT first)
      string(APPEND deb "\n .")
    endif()
    set(first FALSE)
    string(REGEX REPLACE "\\+$" "" base "${token}")
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" quoted "${token}")
    if(NOT after_with AND EXISTS "/usr/share/common-licenses/${base}")
      string(APPEND deb "\n On Debian systems, the complete text of ${base} can be found in\n /usr/share/common-licenses/${base}.")
    elseif(text_${work} MATCHES "\nLicense: ${quoted}[ \t]*\n(( [^\n]*\n)+)")
      string(REGEX REPLACE "\n$" "" text "${CMAKE_MATCH_1}")
      string(APPEND deb "\n${text}")
    else()
      string(APPEND deb "\n The text of ${token} is in /usr/share/doc/morvalen/${NOTICES}.gz,\n in the copyright file of ${name_${work}}.")
    endif()
    set(after_with FALSE)
  endforeach()
  string(APPEND deb "\n")
endforeach()
file(WRITE "${OUT_DIR}/debian-copyright" "${deb}")

list(REMOVE_DUPLICATES all_sources)
list(SORT all_sources)
list(JOIN all_sources ", " static_built_using)
set(control "Static-Built-Using: ${static_built_using}")
if(gpl_sources)
  list(REMOVE_DUPLICATES gpl_sources)
  list(SORT gpl_sources)
  list(JOIN gpl_sources ", " built_using)
  string(APPEND control "\nBuilt-Using: ${built_using}")
endif()
file(WRITE "${OUT_DIR}/debian-control" "${control}")
