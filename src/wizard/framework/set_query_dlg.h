// The Add Query dialog, also used to edit a query: a name to store the result as, a SELECT text, and a
// test of the text against the source.
#pragma once

#include <QDialog>

#include <string>

class udb_converter;

// Controls by id: 1019 the name, 1020 the query, 1 OK, 2 Cancel, 129 Test Query, 9 Help. OK accepts only
// a name and a text that starts with SELECT once leading blanks are gone; Test Query asks the converter's
// source. Runs modally on the GUI thread (ui_gateway::exec_modal).
class set_query_dlg : public QDialog {
 public:
  static constexpr int dialog_id = 128;
  // The longest query the query field takes from a paste or a drop: far beyond any SELECT a person writes, and
  // short enough for the field to lay out at once.
  static constexpr int max_query_characters = 100000;

  set_query_dlg(const std::u16string& name, const std::u16string& query, udb_converter& converter, int help_topic,
                QWidget* owner);

  // After OK: the name and the query without its leading blanks.
  const std::u16string& name() const noexcept { return name_; }
  const std::u16string& query() const noexcept { return query_; }

  void on_ok();
  void on_test_query();
  void reject() override;

  // Reads the query control into the text, then the rule below.
  bool get_query(std::u16string& text) const;
  // Removes the leading tabs, line feeds, carriage returns and spaces. True when what is left does not
  // start with SELECT (letter case ignored) and so must be refused; false for a SELECT and for an empty
  // text, which is left empty.
  static bool refuses_query(std::u16string& text);

 private:
  std::u16string query_text() const;

  std::u16string name_;
  std::u16string query_;
  udb_converter& converter_;
  int help_topic_;
};
