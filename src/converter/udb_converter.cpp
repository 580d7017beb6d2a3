// The generic converter state: construction, the mode setter and the guarded current entry name.
#include "converter/udb_converter.h"

#include "toolkit/tk_logger.h"

udb_converter::udb_converter() { tk_log(2, "udb_converter::ctor"); }

udb_converter::~udb_converter() = default;

void udb_converter::set_mode(conversion_mode new_mode) {
  tk_log(1, "udb_converter::set_mode(%d)", mode_number(new_mode));
  settings.mode = new_mode;
}

std::u16string udb_converter::current_table() const {
  std::lock_guard<std::mutex> lock(current_table_mutex_);
  return current_table_;
}

void udb_converter::set_current_table(const std::u16string& name) {
  std::u16string copy = name;  // allocate outside the lock; the reader only waits for the swap
  std::lock_guard<std::mutex> lock(current_table_mutex_);
  current_table_.swap(copy);
}
