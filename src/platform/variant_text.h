// Text forms of variant values made in ASCII directly, for callers that want narrow text.
#pragma once

#include <string>

#include "platform/variant.h"

// The same text as VarBstrFromDec gives, without a BSTR in between.
std::string VarDecText(const DECIMAL& value);
