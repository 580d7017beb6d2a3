// Whether a text is one complete decimal number literal, the form both Oracle defaults and
// PostgreSQL value literals accept as written.
#pragma once

#include <string_view>

// Optional sign, digits with an optional point (or a point and digits), and an optional exponent.
// Nothing else, not even blanks.
bool is_number_literal(std::u16string_view text) noexcept;
