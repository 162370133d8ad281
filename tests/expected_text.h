// The generated file's block for one element type name, spelled out line by
// line as a reader of the file sees it: the tests' and fuzzers' expectation,
// written apart from the template it checks.
#pragma once

#include <string>

namespace morvalen {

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

}  // namespace morvalen
