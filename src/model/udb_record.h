// One row: the ordered list of its fields, which it owns.
#pragma once

#include <memory>
#include <vector>

#include "model/udb_field.h"

// Deletes every field it holds exactly once: on destruction and on clear(). Not copyable (two copies would
// delete the same fields); movable. Append fields with add(); a raw pointer pushed back is owned too.
class udb_record : public std::vector<udb_field*> {
 public:
  udb_record() = default;
  udb_record(const udb_record&) = delete;
  udb_record& operator=(const udb_record&) = delete;
  udb_record(udb_record&& other) noexcept;
  udb_record& operator=(udb_record&& other) noexcept;
  virtual ~udb_record();

  // Takes the field over and returns it.
  udb_field& add(std::unique_ptr<udb_field> field);
  // Deletes every field and empties the record, which can then be refilled.
  void clear() noexcept;
};
