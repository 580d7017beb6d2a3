// Step 4 of the wizard: the choice of tables and user queries.
#pragma once

#include "wizard/framework/sel_tables_page_ex.h"

class brevik_convertor;

// Filled from the open Oracle source and the converter's choice at every activation; Next hands the
// choice back to the converter and goes to the progress page. Back stores nothing.
class qel_sel_tables_page : public sel_tables_page_ex {
 public:
  static constexpr int help_topic = 1017;
  static constexpr int query_help_topic = 1025;

  qel_sel_tables_page();

  bool page_init() override;
  int on_next() override;
  void on_help() override;

 protected:
  udb_converter& converter() override;
};
