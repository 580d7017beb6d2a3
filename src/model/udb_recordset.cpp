// The record set base: state common to all sides and the default behaviour of each operation.
#include "model/udb_recordset.h"

#include "toolkit/tk_logger.h"

udb_recordset::udb_recordset(const std::u16string& name, const std::u16string& query_text)
    : query_text(query_text), name(name) {}

udb_recordset::udb_recordset(const std::u16string& name) : name(name) {}

udb_recordset::~udb_recordset() = default;

void udb_recordset::update(const udb_record&) { tk_log(1, "udb_recordset::update"); }

udb_batch_writer* udb_recordset::begin_batches(udb_batch_writer::plan) { return nullptr; }

udb_record* udb_recordset::get_item() { return nullptr; }

bool udb_recordset::is_eof() { return true; }

bool udb_recordset::is_query() const { return !query_text.empty(); }

void udb_recordset::next() {}

void udb_recordset::reset() {}

void udb_recordset::add_index(const udb_index& index) {
  tk_wlog(1, u"udb_recordset::add_index (%s)", index.name);
  if (!indexes.is_acceptable_name(index.name)) return;
  if (n_u_index == -1 && (index.primary || index.unique)) {
    tk_log(1, "Store primary/unique key");
    n_u_index = static_cast<int>(indexes.size());
  }
  indexes.push_back(index);
}

t_ftd& udb_recordset::add_field(std::unique_ptr<t_ftd> descriptor) {
  owned_descriptors_.push_back(std::move(descriptor));
  schema.push_back(owned_descriptors_.back().get());
  return *owned_descriptors_.back();
}
