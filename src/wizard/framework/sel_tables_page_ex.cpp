// The selection page with user queries: adding, editing and keeping the texts of the queries.
#include "wizard/framework/sel_tables_page_ex.h"

#include <QListWidget>
#include <QPushButton>

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/set_query_dlg.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

sel_tables_page_ex::sel_tables_page_ex(const std::u16string& question, int query_help_topic)
    : sel_tables_page(question), query_help_topic_(query_help_topic) {
  connect(add_query_button(), &QPushButton::clicked, this,
          [this] { wizard_shell::guarded([this] { on_add_query(); }); });
  connect(selected(), &QListWidget::itemDoubleClicked, this,
          [this] { wizard_shell::guarded([this] { on_edit_query(); }); });
}

void sel_tables_page_ex::select_names(const udb_query_map& names) {
  for (const auto& [name, text] : names) {
    const QString item = to_qstring(name);
    if (!text.empty() && is_new_list_item(item, *available()) && is_new_list_item(item, *selected())) {
      add_sorted(*selected(), item);
      selected_queries_.insert_or_assign(name, text);
      continue;
    }
    const int row = find_available(name);
    if (row != -1) move_to_selected(row);
  }
}

bool sel_tables_page_ex::is_query(const std::u16string& name) const {
  return selected_queries_.count(name) != 0 || available_queries_.count(name) != 0;
}

void sel_tables_page_ex::on_selected(const std::u16string& name) {
  if (selected_queries_.count(name) != 0) return;
  auto node = available_queries_.extract(name);
  if (!node.empty()) selected_queries_.insert(std::move(node));
}

void sel_tables_page_ex::on_deselected(const std::u16string& name) {
  auto node = selected_queries_.extract(name);
  if (!node.empty()) available_queries_.insert_or_assign(node.key(), node.mapped());
}

void sel_tables_page_ex::show_type_mapping(const std::u16string&) {}

void sel_tables_page_ex::load_queries(const udb_query_map& queries) {
  available_queries_ = queries;
  for (const auto& [name, text] : queries) {
    const QString item = to_qstring(name);
    if (!text.empty() && is_new_list_item(item, *available())) add_sorted(*available(), item);
  }
}

void sel_tables_page_ex::clear_queries() {
  selected_queries_.clear();
  available_queries_.clear();
}

bool sel_tables_page_ex::ask_query(std::u16string& name, std::u16string& query, int skip_row) {
  for (;;) {
    QWidget* owner = sheet() != nullptr ? static_cast<QWidget*>(sheet()) : window();
    set_query_dlg dialog(name, query, converter(), query_help_topic_, owner);
    if (skip_row >= 0) dialog.setWindowTitle(QStringLiteral("Edit Query"));
    if (ui_gateway::exec_modal(dialog) != QDialog::Accepted) return false;
    name = dialog.name();
    query = dialog.query();
    const QString item = to_qstring(name);
    bool taken = !is_new_list_item(item, *available());
    for (int i = 0; i < selected()->count() && !taken; ++i) {
      taken = i != skip_row && tk_equal_nocase(from_qstring(selected()->item(i)->text()), name);
    }
    if (!taken) return true;
    wizard_shell::message(u"Duplicate table name. Try again.");
  }
}

void sel_tables_page_ex::on_add_query() {
  tk_log(2, "sel_tables_page::on_add_query");
  std::u16string name;
  std::u16string query;
  if (!ask_query(name, query, -1)) return;
  add_sorted(*selected(), to_qstring(name));
  selected_queries_.insert_or_assign(name, query);
}

void sel_tables_page_ex::on_edit_query() {
  tk_log(2, "sel_tables_page_ex::on_edit_query");
  const int row = current_entry(*selected());
  if (row < 0) {
    tk_log(1, "Nothing is selected!");
    return;
  }
  const std::u16string old_name = from_qstring(selected()->item(row)->text());
  const auto entry = selected_queries_.find(old_name);
  if (entry == selected_queries_.end()) {
    tk_log(1, "It's not a query, show type mapping");
    show_type_mapping(old_name);
    return;
  }
  std::u16string name = old_name;
  std::u16string query = entry->second;
  // The edited entry may keep its own name (or change its letter case); any other listed name is refused.
  if (!ask_query(name, query, row)) return;
  selected_queries_.erase(old_name);
  selected_queries_.insert_or_assign(name, query);
  delete selected()->takeItem(row);
  add_sorted(*selected(), to_qstring(name));
}
