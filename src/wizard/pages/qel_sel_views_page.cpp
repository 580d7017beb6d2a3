// The views page: the source's views, the chosen ones handed to the converter on Next.
#include "wizard/pages/qel_sel_views_page.h"

#include "converter/brevik_convertor.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/progress_page.h"

qel_sel_views_page::qel_sel_views_page() : sel_tables_page(std::u16string()) {
  set_page_id(page_views);
  setTitle(QStringLiteral("Step 5 of 6"));
  setSubTitle(QStringLiteral("Select views to convert"));
}

bool qel_sel_views_page::page_init() {
  tk_log(2, "qel_sel_views_page::page_init");
  // The run's thread owns the source session until it ends: the page lists nothing from it meanwhile.
  if (run_in_progress(sheet())) return true;
  brevik_convertor* converter = brevik_convertor::instance();
  set_texts(QStringLiteral("Select Oracle views to convert into PostgreSQL format."),
            QStringLiteral("&Available views:"), QStringLiteral("&Selected views:"));
  converter->get_all_views(views_);
  std::vector<std::u16string> view_names;
  for (const auto& entry : views_) view_names.push_back(entry.first);
  set_names(std::move(view_names));
  do_page_init();
  select_names(converter->views);
  return true;
}

int qel_sel_views_page::on_next() {
  tk_log(2, "qel_sel_views_page::on_next");
  if (!store_selection()) return page_stay;
  udb_query_map chosen;
  for (const std::u16string& name : names()) {
    const auto found = views_.find(name);
    if (found == views_.end()) continue;
    tk_wlog(2, u"Found view: '%s'", name);
    chosen.insert(*found);
  }
  brevik_convertor::instance()->views = std::move(chosen);
  return page_neighbour;
}

void qel_sel_views_page::on_help() { sheet()->display_help(help_topic); }
