#pragma once

// Test support shared by the console tests: the console's printed output, kept piece by
// piece, and evaluation of scripts in its interpreter.

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_core.h"

namespace tavrin::console {

using Piece = std::pair<std::string, OutputTag>;

class ConsoleTestBase : public testing::Test {
 protected:
  static void SetUpTestSuite() { init_tcl_library("tavrin_tcl_tests"); }

  // The interpreter of the console under test.
  virtual Tcl_Interp* interp() = 0;

  // A print callback that records into pieces_.
  auto recorder() {
    return [this](std::string_view text, OutputTag tag) {
      pieces_.emplace_back(std::string(text), tag);
    };
  }

  // Evaluates a script and returns its Tcl result; output goes to pieces_.
  std::string eval(std::string_view script) {
    pieces_.clear();
    Tcl_Interp* in = interp();
    EXPECT_EQ(
        Tcl_EvalEx(in, script.data(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL),
        TCL_OK)
        << Tcl_GetStringResult(in);
    return Tcl_GetStringResult(in);
  }

  // The elements of the list that `script` returns, as Tcl's own llength and lindex
  // read them.
  std::vector<std::string> list_elements(std::string_view script) {
    eval("set list_elements_result [" + std::string(script) + "]");
    const int count = std::stoi(eval("llength $list_elements_result"));
    std::vector<std::string> elements;
    for (int i = 0; i < count; ++i) {
      elements.push_back(eval("lindex $list_elements_result " + std::to_string(i)));
    }
    return elements;
  }

  // The output of the last evaluation, concatenated.
  std::string output() const {
    std::string text;
    for (const auto& [piece, tag] : pieces_) {
      text += piece;
    }
    return text;
  }

  // The output of a script whose command fails (its handler reports the error).
  std::string error_of(std::string_view script) {
    EXPECT_EQ(eval(script), "");
    return output();
  }

  std::vector<Piece> pieces_;
};

}  // namespace tavrin::console
