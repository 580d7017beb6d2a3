// The destination columns of a source index: the part of choosing a table's indexes that every destination shares.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/t_ftd.h"
#include "model/t_names_map.h"
#include "model/udb_index.h"
#include "model/udb_schema.h"

// Each of the index's columns under the name the table gave it (renames: source name -> table's name). None when a
// column is not one of the table's (an index over an expression) or the destination cannot index it: such an
// index is left out whole, since one over fewer columns would be another index; `left_out_because`, when given,
// then says why, naming the column ("column 'C' is text or binary without a size limit").
std::optional<std::vector<std::u16string>> udb_index_columns(const udb_index& source, const udb_schema& schema,
                                                             const t_names_map& renames,
                                                             bool (*indexable)(const t_ftd& column),
                                                             std::u16string* left_out_because = nullptr);
