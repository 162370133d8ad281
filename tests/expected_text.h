// What the program must write and print, spelled out line by line as a
// reader sees it: the tests' and fuzzers' expectation, written apart from
// the code it checks.
#pragma once

#include <string>
#include <string_view>

namespace morvalen {

inline std::string expected_header(std::string_view package) {
  return "\n// Code generated DO NOT EDIT\n\npackage " + std::string(package) + "\n\n";
}

// The generated file's block for one element type name `t` whose wrapper is
// named `w`.
inline std::string expected_block(const std::string& t, const std::string& w) {
  return "\n\ntype " + w + " struct {\n\tsmartChannel\n}\n" +  //
         "func (sc " + w + ") Send(msg " + t + ") error {\n" +
         "\treturn sc.smartChannel.Send(msg)\n}\n" +  //
         "func (sc " + w + ") Receive() (" + t + ", bool) {\n" +
         "\tif msg, ok := sc.smartChannel.Receive(); ok {\n" +  //
         "\t\tresult, ok := msg.(" + t + ")\n" +                //
         "\t\treturn result, ok\n" +                            //
         "\t} else {\n" +                                       //
         "\t\tvar result " + t + "\n" +                         //
         "\t\treturn result, ok\n" +                            //
         "\t}\n}\n";
}

inline constexpr std::string_view kExpectedTrailer = "\n\n";

// The usage listing for a program started under the name `program`.
inline std::string expected_usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n"
         "  -package string\n"
         "    \t (default \"main\")\n"
         "  -types string\n"
         "    \t\n";
}

}  // namespace morvalen
