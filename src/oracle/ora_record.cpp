// Building a record from the column objects after a fetch.
#include "oracle/ora_record.h"

#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

// The fetched value of one column, written straight into its field.
void fill(ole_variant& value, ora_type& column, std::size_t position) {
  if (column.is_null()) {
    tk_log(1, "Field #%d has NULL value", static_cast<int>(position));
    value = ole_variant::null_value();  // never an empty text: '' and NULL are one in Oracle
  } else {
    column.check_whole();
    try {
      column.to_variant(value);
    } catch (const ole_type_exception& e) {
      // A value the value layer cannot hold fails this record only, and says which column it was.
      throw tk_exception(tk_format("Column '%s': %s", tk_shown_name(column.name), e.message()), 0);
    }
  }
}

}  // namespace

ora_record::ora_record(const std::vector<std::unique_ptr<ora_type>>& columns) {
  tk_log(1, "ora_record::ctor");
  reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ora_type& column = *columns[i];
    udb_field& field =
        add(std::make_unique<udb_field>(column.name, static_cast<int>(column.size), ole_variant(), false, false));
    fill(field, column, i);
  }
}

ora_record::~ora_record() = default;

bool ora_record::refill(const std::vector<std::unique_ptr<ora_type>>& columns) {
  if (size() != columns.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) fill(*(*this)[i], *columns[i], i);
  return true;
}
