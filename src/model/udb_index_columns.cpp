// The destination columns of a source index.
#include "model/udb_index_columns.h"

#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

std::optional<std::vector<std::u16string>> udb_index_columns(const udb_index& source, const udb_schema& schema,
                                                             const t_names_map& renames,
                                                             bool (*indexable)(const t_ftd& column),
                                                             std::u16string* left_out_because) {
  std::vector<std::u16string> columns;
  for (const std::u16string& source_column : source.field_names) {
    const std::u16string column = renames.get_mapped_name(source_column, false);
    if (!schema.find_field(column)) {
      tk_wlog(2, u"Field '%s' is not a column of the table: the index is left out", column);
      if (left_out_because) *left_out_because = tk_wformat(u"'%s' is not a column of the table", tk_shown_name(column));
      return std::nullopt;
    }
    if (!indexable(schema.find_field_desc(column))) {
      tk_wlog(2, u"Field '%s' cannot be part of index", column);
      if (left_out_because) {
        *left_out_because =
            tk_wformat(u"column '%s' is text or binary without a size limit", tk_shown_name(column));
      }
      return std::nullopt;
    }
    columns.push_back(column);
  }
  return columns;
}
