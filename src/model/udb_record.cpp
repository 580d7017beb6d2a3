// A record owns its fields: each is deleted exactly once, on clear() or destruction.
#include "model/udb_record.h"

#include <utility>

udb_record::udb_record(udb_record&& other) noexcept : std::vector<udb_field*>(std::move(other)) {
  other.std::vector<udb_field*>::clear();
}

udb_record& udb_record::operator=(udb_record&& other) noexcept {
  if (this != &other) {
    clear();
    std::vector<udb_field*>::operator=(std::move(other));
    other.std::vector<udb_field*>::clear();
  }
  return *this;
}

udb_record::~udb_record() { clear(); }

udb_field& udb_record::add(std::unique_ptr<udb_field> field) {
  push_back(field.get());
  return *field.release();
}

void udb_record::clear() noexcept {
  for (udb_field* field : *this) delete field;
  std::vector<udb_field*>::clear();
}
