// Building a record from the column objects after a fetch.
#include "oracle/ora_record.h"

#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"

ora_record::ora_record(const std::vector<std::unique_ptr<ora_type>>& columns) {
  tk_log(1, "ora_record::ctor");
  reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ora_type& column = *columns[i];
    ole_variant value;
    if (column.is_null()) {
      tk_log(1, "Field #%d has NULL value", static_cast<int>(i));
      value = ole_variant::null_value();  // never an empty text: '' and NULL are one in Oracle
    } else {
      column.check_whole();
      try {
        column.to_variant(value);
      } catch (const ole_type_exception& e) {
        // A value the value layer cannot hold fails this record only, and says which column it was.
        throw tk_exception(tk_format("Column '%s': %s", column.name, e.message()), 0);
      }
    }
    add(std::make_unique<udb_field>(column.name, static_cast<int>(column.size), value, false, false));
  }
}

ora_record::~ora_record() = default;
