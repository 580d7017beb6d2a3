// A field: a value with its column's name, size and flags.
#include "model/udb_field.h"

#include "toolkit/tk_logger.h"

udb_field::udb_field(const std::u16string& name, int size, const ole_variant& value, bool b_not_null,
                     bool b_auto_increment)
    : ole_variant(value), size(size), name(name), b_not_null(b_not_null), b_auto_increment(b_auto_increment) {
  tk_log(1, "udb_field::ctor #2");
  tk_wlog(1, u"name=%s, size=%d", name, size);
}

udb_field::~udb_field() = default;

VARTYPE udb_field::get_type() const {
  tk_log(1, "ole_variant::get_type");
  return vartype();
}
