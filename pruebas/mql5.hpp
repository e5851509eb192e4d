// A structural check of MQL5 source text for the tests of the files we ship
// or generate for MetaTrader 5 (no MQL5 compiler runs here).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pruebas {

// The faults found in `codigo`, one sentence each (empty when none):
// unbalanced (), {} or [] outside strings and comments; a "{{" left; an
// `input` never used; a called name that is neither defined in the text, nor
// an MQL5 built-in of the check's list, nor one of `externos`; a function
// defined twice.
std::vector<std::string> revisar_mql5(std::string_view codigo, std::initializer_list<std::string_view> externos = {});

}  // namespace pruebas
