// The reusable selection page: two sorted lists (available and selected) and the buttons that move
// entries between them; the program's tables and views pages derive from it.
#pragma once

#include <string>
#include <vector>

#include "converter/udb_converter.h"
#include "wizard/framework/wizard_page.h"

class QLabel;
class QListWidget;
class QPushButton;

// Controls by id: 1337 page text, 1334 and 1317 the available list, 1312 and 1318 the selected list,
// 1101 Add, 1102 Add all, 1111 Remove, 1110 Remove all, 1114 Add Query (hidden until a page shows it).
// Both lists keep their entries in one order: letter case ignored, exact text breaking ties.
// A double-click on an available entry adds it. Every operation runs on the GUI thread.
class sel_tables_page : public wizard_page<page_tables, buttons_back_next, flag_has_help> {
 public:
  // An empty question: leaving with nothing selected asks nothing.
  explicit sel_tables_page(const std::u16string& question);

  // Selects the entries named by the keys of the map, in map order.
  virtual void select_names(const udb_query_map& names);
  // Whether the name is a user query rather than a table.
  virtual bool is_query(const std::u16string& name) const;
  virtual void on_selected(const std::u16string& name);
  virtual void on_deselected(const std::u16string& name);

  // Fills the available list from names() and selects its first entry; the selected list is emptied.
  void do_page_init();
  void on_add();
  void on_add_all();
  void on_delete();
  void on_del_all();
  void move_to_selected(int index);
  void move_to_available(int index);
  // The row of the available entry equal to the name (letter case counts), or -1.
  int find_available(const std::u16string& name) const;
  // On Next: asks the question when the available list has entries and nothing is selected (false: No);
  // then names() holds the selected tables in list order, queries left out.
  bool store_selection();

  const std::vector<std::u16string>& names() const noexcept { return names_; }
  void set_names(std::vector<std::u16string> names) { names_ = std::move(names); }

  QListWidget* available() const { return available_; }
  QListWidget* selected() const { return selected_; }

  // Inserts the text where the lists' order puts it; its row.
  static int add_sorted(QListWidget& list, const QString& text);
  // The row of the list's selected entry, or -1.
  static int current_entry(const QListWidget& list);

 protected:
  // The three texts of the page: its line, and the captions of the two lists.
  void set_texts(const QString& page_text, const QString& available_caption, const QString& selected_caption);
  QPushButton* add_query_button() const { return add_query_; }

 private:
  std::vector<std::u16string> names_;
  std::u16string question_;
  QLabel* page_text_ = nullptr;
  QLabel* available_caption_ = nullptr;
  QLabel* selected_caption_ = nullptr;
  QListWidget* available_ = nullptr;
  QListWidget* selected_ = nullptr;
  QPushButton* add_query_ = nullptr;
};
