# The texts the program must write and print (tests/expected/*.txt), made into C++ string
# constants for the unit tests and fuzzers (tests/expected_text.h reads them): the end-to-end
# table reads the same files, so a change of a text is one edit. Linking
# morvalen_expected_text brings the generated header's directory.
set(expected_text_dir ${PROJECT_SOURCE_DIR}/tests/expected)
set(expected_text_header ${PROJECT_BINARY_DIR}/expected_text/golden_text.h)
set(golden_constants "")
foreach(name IN ITEMS morvalen.go block usage)
  set(file ${expected_text_dir}/${name}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  if(text MATCHES "\r|\\)golden\"")
    message(FATAL_ERROR "${file}: a carriage return or )golden\" in it (check out with line feeds only)")
  endif()
  string(MAKE_C_IDENTIFIER "kGolden_${name}" constant)
  string(APPEND golden_constants "inline constexpr std::string_view ${constant} = R\"golden(${text})golden\";\n")
endforeach()
file(CONFIGURE OUTPUT ${expected_text_header} CONTENT
  "// Made by cmake/expected_text.cmake from tests/expected/*.txt at configure time: edit those.
#pragma once
#include <string_view>
namespace morvalen::golden {
@golden_constants@}  // namespace morvalen::golden
" @ONLY)
add_library(morvalen_expected_text INTERFACE)
target_include_directories(morvalen_expected_text INTERFACE ${PROJECT_BINARY_DIR}/expected_text)
