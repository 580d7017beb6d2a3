// What the two connection pages share: a labelled edit in a form, a wrapped note, and the fixed text of a
// refused logon.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <initializer_list>
#include <string>

#include "toolkit/tk_exception.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QWidget;
struct tk_error_entry;

// The edit keeps its numeric id as object name (the tests find it by it); 259 characters at most.
QLineEdit* add_edit(QFormLayout* form, QWidget* parent, const QString& label, int id, bool password = false);
QLabel* note(const QString& text, QWidget* parent);
// Gives the label columns of forms in separate groups one width, so that their fields line up.
void align_label_columns(std::initializer_list<QFormLayout*> forms);

// The fixed text of a known code of the given table, else the error's own message.
std::string known_text(const tk_exception& error, unsigned count, const tk_error_entry* table);
// The text a refused Oracle or PostgreSQL logon shows in the error box.
std::string oracle_logon_text(const tk_exception& error);
std::string pgs_logon_text(const tk_exception& error);

// The text field of a page that had the keyboard last: a box, or a click on Next, takes the focus away, and
// after a refused connection the user goes on typing where they were.
class last_field {
 public:
  // Follows the focus from now on, as long as it lives (a member of the page).
  explicit last_field(QWidget& page);
  // The field gets the focus back, and its window the keyboard; nothing when no field of the page had it.
  void restore() const;

 private:
  QPointer<QLineEdit> field_;
  QObject following_;  // the focus is followed while this lives
};

// The edit's text and its setter in the program's wide text.
std::u16string edit_text(const QLineEdit& edit);
void set_edit(QLineEdit& edit, const std::u16string& text);
