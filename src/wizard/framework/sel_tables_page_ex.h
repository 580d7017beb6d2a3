// The selection page with user queries: the Add Query button, editing a selected query by double-click,
// and the text of every query the user defined, chosen or not.
#pragma once

#include "converter/udb_converter.h"
#include "wizard/framework/sel_tables_page.h"

// A query moves between the lists like a table; its text moves with it between the selected and the
// available queries, so a query taken out of the selection is kept. Query names are unique in both
// lists, letter case ignored: adding or renaming to a name already listed is refused.
class sel_tables_page_ex : public sel_tables_page {
 public:
  sel_tables_page_ex(const std::u16string& question, int query_help_topic);

  // Tables by name; a query (an entry with a text) is added to the selection when it is in neither list.
  void select_names(const udb_query_map& names) override;
  bool is_query(const std::u16string& name) const override;
  void on_selected(const std::u16string& name) override;
  void on_deselected(const std::u16string& name) override;
  // Nothing to show in this program.
  virtual void show_type_mapping(const std::u16string& name);

  void on_add_query();
  void on_edit_query();
  // The available queries become the map; their names join the available list.
  void load_queries(const udb_query_map& queries);

  const udb_query_map& selected_queries() const noexcept { return selected_queries_; }
  const udb_query_map& available_queries() const noexcept { return available_queries_; }

 protected:
  // The converter whose source tests a query.
  virtual udb_converter& converter() = 0;
  // Forgets every query before the page is filled again.
  void clear_queries();

 private:
  // Shows the query dialog until it is cancelled or gives a name that no entry but skip_row of the
  // selected list (-1: none) already has; false when cancelled. With an entry to skip it edits that entry, and
  // the dialog is titled so.
  bool ask_query(std::u16string& name, std::u16string& query, int skip_row);

  int query_help_topic_;
  udb_query_map selected_queries_;
  udb_query_map available_queries_;
};
