// The run-wide helper that turns Oracle day-month-year texts (05-JAN-2000) into 2000-01-05.
#pragma once

#include <string>
#include <vector>

#include "toolkit/tk_singleton.h"

// Lives on the conversion run's stack for the length of one run; the table reader asks
// exists() before it uses it and gives date columns no default when there is none.
class ora_date_processor : public tk_singleton<ora_date_processor> {
 public:
  ora_date_processor();
  ~ora_date_processor() override;

  void initialize();
  // 1 to 12 for JAN..DEC compared without case, 0 for anything else.
  int get_month(const std::u16string& month) const;
  // "D-MON-YYYY" to "YYYY-MM-DD"; an empty text when the input is not of that form.
  std::u16string get_canonized_str(const std::u16string& text) const;

 private:
  std::vector<std::u16string> months_;
};
