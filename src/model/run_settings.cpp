// The numbers of the conversion modes.
#include "model/run_settings.h"

std::optional<conversion_mode> conversion_mode_of(int number) {
  if (number < mode_number(conversion_mode::overwrite_database) || number > mode_number(conversion_mode::synchronize)) {
    return std::nullopt;
  }
  return static_cast<conversion_mode>(number);
}
