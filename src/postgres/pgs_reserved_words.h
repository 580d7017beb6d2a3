// The reserved-word table of the PostgreSQL identifier rules.
#pragma once

#include <cstddef>

// Words compared ignoring case; the table ends with an empty entry. Besides the SQL words it holds
// every PostgreSQL 15 reserved and type-or-function keyword, which an unquoted name cannot be.
extern const char16_t* const reserved_words[];
// The number of words before the empty entry.
extern const std::size_t reserved_words_count;
