// Test helper: UTF-8 test data to the program's UTF-16 text and back, for building inputs and naming cases.
#pragma once

#include <string>

#include "toolkit/tk_strings.h"

inline std::u16string wide(const std::string& utf8) { return tk_from_utf8(utf8); }
inline std::string narrow(const std::u16string& text) { return tk_to_utf8(text); }
