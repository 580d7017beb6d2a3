// The tables page: the source's tables and the user's queries, handed to the converter on Next.
#include "wizard/pages/qel_sel_tables_page.h"

#include <QPushButton>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/progress_page.h"

qel_sel_tables_page::qel_sel_tables_page()
    : sel_tables_page_ex(u"There are no tables selected. Continue anyway?", query_help_topic) {
  setTitle(QStringLiteral("Step 4 of 6"));
  setSubTitle(QStringLiteral("Select tables to convert"));
}

udb_converter& qel_sel_tables_page::converter() { return *brevik_convertor::instance(); }

bool qel_sel_tables_page::page_init() {
  tk_log(2, "qel_sel_tables_page::page_init");
  // The run's thread owns the source session until it ends: the page lists nothing from it meanwhile.
  if (run_in_progress(sheet())) return true;
  brevik_convertor* converter = brevik_convertor::instance();
  set_texts(QStringLiteral("Select Oracle tables to convert into PostgreSQL format."),
            QStringLiteral("&Available tables:"), QStringLiteral("&Selected tables:"));
  add_query_button()->show();
  // The lists show the converter's choice, never what an earlier visit left unsaved (a query added and
  // then abandoned by Back would otherwise be converted without being listed); a source that cannot list
  // its tables leaves them empty.
  clear_queries();
  set_names({});
  do_page_init();
  set_names(converter->get_all_tables());
  do_page_init();
  select_names(converter->selected.queries);
  load_queries(converter->available_queries);
  return true;
}

int qel_sel_tables_page::on_next() {
  tk_log(2, "qel_sel_tables_page::on_next");
  if (!store_selection()) return page_stay;
  brevik_convertor* converter = brevik_convertor::instance();
  converter->selected.tables = names();
  converter->selected.queries = selected_queries();  // saved settings list the tables from selected.tables
  converter->available_queries = available_queries();
  return page_progress;
}

void qel_sel_tables_page::on_help() { sheet()->display_help(help_topic); }
