// The views page, step 5, which the sheet holds but never shows (the tables page goes on to the progress
// page).
#pragma once

#include "converter/udb_converter.h"
#include "wizard/framework/sel_tables_page.h"

// Shares the tables page's dialog, so the sheet holds it under an id of its own.
class qel_sel_views_page : public sel_tables_page {
 public:
  static constexpr int help_topic = 1024;

  qel_sel_views_page();

  bool page_init() override;
  int on_next() override;
  void on_help() override;

 private:
  udb_query_map views_;
};
