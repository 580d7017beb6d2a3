// CREATE TABLE, the sequence and the trigger of one table written into Oracle.
#include "oracle/ora_schema_initializer.h"

#include "model/udb_custom_conversion.h"
#include "oracle/ora_engine.h"
#include "oracle/ora_exception.h"
#include "oracle/ora_literals.h"
#include "oracle/ora_stmt.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr int ora_insufficient_privileges = 1031;
constexpr int ora_name_in_use = 955;
constexpr int sequence_tries = 100;

bool is_large(int size) { return size <= 0 || size > ora_max_inline_size; }

// NOT NULL is never declared on a large object.
bool can_be_not_null(const t_ftd& column) {
  const bool lob_kind =
      column.vartype == VT_BSTR || column.vartype == VT_BLOB || column.vartype == ole_variant::byte_array;
  return !(lob_kind && is_large(column.size));
}

std::u16string decimal(int value) { return tk_wformat(u"%d", value); }

}  // namespace

ora_schema_initializer::ora_schema_initializer(const std::u16string& table, const udb_schema& source,
                                               const udb_indexes& source_indexes, bool upper_names)
    : table_(table), upper_names_(upper_names), validator_(source), source_indexes_(source_indexes), source_(source) {
  tk_log(1, "ora_schema_initializer::ctor");
  for (const t_ftd* from : source) {
    TK_ASSERT(from != nullptr);
    std::u16string name = upper_names_ ? tk_wstring(from->name).to_upper() : from->name;
    if (!validator_.is_acceptable(name)) name = validator_.get_safe_name(name);
    auto column = std::make_unique<t_ftd>();
    column->size = from->size;
    column->vartype = from->vartype;
    column->reserved = from->reserved;
    column->b_auto_increment = from->b_auto_increment;
    column->native_type_name = from->native_type_name;
    column->name = name;
    column->b_not_null = from->b_auto_increment ? false : from->b_not_null;
    if (!from->b_auto_increment) column->default_value = from->default_value;
    if (name != from->name) {
      tk_wlog(2, u"Store generated column name '%s'", name);
      validator_.add_existing_name(name);
      tk_wlog(1, u"t_names_map::add(%s,%s)", from->name, name);
      validator_.add_mapped_pair(from->name, name);
    }
    validator_.restricted_names.push_back(name);
    if (from->b_auto_increment) auto_increment_ = name;
    schema_.push_back(column.get());
    columns_.push_back(std::move(column));
  }
}

std::u16string ora_schema_initializer::build_statement() const {
  std::u16string sql = u"CREATE TABLE " + quote_ora_name(table_) + u" (";
  bool first = true;
  for (const t_ftd* column : schema_) {
    if (!first) sql += u", ";
    first = false;
    sql += quote_ora_name(column->name) + u" ";
    if (udb_custom_conversion::is_acceptable1(*column)) {
      sql += udb_custom_conversion::handle1(*column);
    } else if (!column->native_type_name.empty()) {
      sql += column->native_type_name;
    } else {
      sql += get_ora_native_type(column, false);
    }
    const std::u16string default_text = make_ora_def_val(column);
    tk_wlog(1, u"got def value: %s", default_text);
    if (!default_text.empty() && can_have_default(*column)) sql += u" DEFAULT " + default_text;
    tk_wlog(1, u"OraField name='%s', type=%d, size=%d", column->name, static_cast<int>(column->vartype), column->size);
    if (column->b_not_null && can_be_not_null(*column)) sql += u" NOT NULL";
  }
  return sql + u")";
}

void ora_schema_initializer::build_schema(udb_database& database) {
  tk_log(1, "ora_schema_initializer::build_schema( n_columns=%d )", static_cast<int>(schema_.size()));
  database.query(build_statement());
  if (auto_increment_.empty()) return;
  const std::u16string sequence = create_sequence(database);
  if (sequence.empty()) {
    tk_log(2, "Failed to create a sequence");
    return;
  }
  create_trigger(sequence);
}

std::u16string ora_schema_initializer::sequence_statement(const std::u16string& sequence) {
  return u"CREATE SEQUENCE " + quote_ora_name(sequence) +
         u" INCREMENT BY 1 START WITH 1 MAXVALUE 1.0E28 MINVALUE 1 NOCYCLE NOCACHE ORDER";
}

std::u16string ora_schema_initializer::create_sequence(udb_database& database) {
  tk_log(1, "ora_schema_initializer::create_sequence");
  std::u16string base = table_;
  if (base.size() > static_cast<std::size_t>(ora_max_name_length - 2)) base.resize(base.size() - 2);
  for (int i = 0; i < sequence_tries; ++i) {
    const std::u16string number = decimal(i);
    // The name keeps within the identifier limit however many digits the number takes.
    const std::size_t room = static_cast<std::size_t>(ora_max_name_length) - 1 - number.size();
    const std::u16string name = (base.size() > room ? base.substr(0, room) : base) + u"_" + number;
    try {
      database.query(sequence_statement(name));
      return name;
    } catch (const ora_exception& e) {
      if (e.ora_number() == ora_name_in_use) continue;
      if (e.ora_number() == ora_insufficient_privileges) {
        throw tk_exception("Insufficient privileges to create sequence.\nAuto increment will not be converted.", 0);
      }
      throw;
    }
  }
  return std::u16string();
}

std::u16string ora_schema_initializer::trigger_name(const std::u16string& sequence) const {
  const std::u16string name = table_ + u"__TRIGGER";
  return name.size() <= static_cast<std::size_t>(ora_max_name_length) ? name : sequence;
}

std::u16string ora_schema_initializer::trigger_statement(const std::u16string& sequence) const {
  // Every name quoted, as the table, column and sequence were created: a bare name would be upper-cased.
  const std::u16string column = quote_ora_name(auto_increment_);
  return u"CREATE OR REPLACE TRIGGER " + quote_ora_name(trigger_name(sequence)) + u" BEFORE INSERT ON " +
         quote_ora_name(table_) + u" FOR EACH ROW " + u"WHEN (new." + column + u" IS NULL) " + u"BEGIN " +
         u"select " + quote_ora_name(sequence) + u".nextval into :new." + column + u" from dual; " + u"END;";
}

bool ora_schema_initializer::create_trigger(const std::u16string& sequence) {
  ora_engine& engine = *ora_engine::instance();
  const oci_functions& f = engine.oci();
  const std::u16string sql = trigger_statement(sequence);
  tk_wlog(2, u"ora_database::query(%s)", sql);
  try {
    ora_stmt stmt;
    engine.check_err(stmt.prepare(sql));
    const sword status = f.OCIStmtExecute(engine.svc(), stmt.get(), engine.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT);
    engine.check_err(status);
    if (status != OCI_SUCCESS_WITH_INFO) return true;
    // Created with compilation errors: the trigger would be invalid and fail every insert into the table.
    tk_log(2, "Error while creating index for trigger:\n%s\n", "the trigger was created with compilation errors");
    ora_stmt drop;
    engine.check_err(drop.prepare(u"DROP TRIGGER " + quote_ora_name(trigger_name(sequence))));
    engine.check_err(f.OCIStmtExecute(engine.svc(), drop.get(), engine.err(), 1, 0, nullptr, nullptr, OCI_DEFAULT));
  } catch (const ora_exception& e) {
    tk_log(2, "Error while creating index for trigger:\n%s\n", e.message());
  }
  return false;
}
