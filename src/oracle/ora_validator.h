// The Oracle identifier rules (at most 30 characters, a letter first, then letters, digits, '#', '$' or '_'),
// safe names for names that break them, the validators seeded with the names in use, and the one rule by
// which the Oracle writer puts an identifier into a statement.
#pragma once

#include <string>
#include <vector>

#include "model/t_ftd.h"
#include "model/udb_indexes.h"
#include "model/udb_record.h"
#include "model/udb_validator.h"
#include "toolkit/tk_singleton.h"

// The Oracle identifier limit; the validators and the sequence and trigger names keep within it.
constexpr int ora_max_name_length = 30;

class ora_validator : public udb_validator {
 public:
  ora_validator();

  bool is_acceptable(const std::u16string& name) const override;
  // "A" before a name that does not start with a letter, cut to 29 characters, other characters replaced by
  // '_', then numbered when still refused or in use.
  std::u16string get_safe_name(const std::u16string& name) const override;
};

// The column names of one table.
class ora_fn_validator : public ora_validator {
 public:
  // Every field's name becomes an existing name.
  explicit ora_fn_validator(const udb_record& record);
  // Every descriptor's name becomes an existing name (a udb_schema fits here).
  explicit ora_fn_validator(const std::vector<t_ftd*>& descriptors);
};

// Table and view names.
class ora_tn_validator : public ora_validator {
 public:
  ora_tn_validator(const std::vector<std::u16string>& first, const std::vector<std::u16string>& second);
};

// The index-name validator: one per Oracle session (ora_engine holds it), so index and key names stay
// distinct across every table created while the session lives. Its lists only grow.
class ora_in_validator : public tk_singleton<ora_in_validator>, public ora_validator {
 public:
  ora_in_validator();
  ~ora_in_validator() override;

  // Every index name of the list becomes an existing name.
  void load(const udb_indexes& indexes);
};

// The identifier between double quotes, as every Oracle statement of the writer spells names. Oracle cannot
// escape a double quote inside a quoted name, so a name holding one (or a NUL), or an empty name, is refused
// with a level-0 tk_exception that names it.
std::u16string quote_ora_name(const std::u16string& name);

// Whether a column may carry a DEFAULT: not a text or binary large object.
bool can_have_default(const t_ftd& descriptor);
// Whether a column is written as a large object: text or bytes without a size or above the inline limit.
bool is_ora_large_column(const t_ftd& descriptor);
