// The connection pages' shared fields and the texts of a refused logon.
#include "wizard/pages/connection_fields.h"

#include <QApplication>
#include <QFormLayout>
#include <QLayoutItem>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "converter/error_handler.h"
#include "toolkit/tk_error_converter.h"
#include "wizard/framework/wizard_page.h"

QLineEdit* add_edit(QFormLayout* form, QWidget* parent, const QString& label, int id, bool password) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setMaxLength(259);  // the pages read 259 characters at most
  if (password) edit->setEchoMode(QLineEdit::Password);
  auto* caption = new QLabel(label, parent);
  caption->setBuddy(edit);
  form->addRow(caption, edit);
  return edit;
}

QLabel* note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

void align_label_columns(std::initializer_list<QFormLayout*> forms) {
  int widest = 0;
  for (QFormLayout* form : forms) {
    for (int row = 0; row < form->rowCount(); ++row) {
      if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label != nullptr && label->widget() != nullptr) {
        widest = std::max(widest, label->widget()->sizeHint().width());
      }
    }
  }
  for (QFormLayout* form : forms) {
    for (int row = 0; row < form->rowCount(); ++row) {
      if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label != nullptr && label->widget() != nullptr) {
        label->widget()->setMinimumWidth(widest);
      }
    }
  }
}

std::string known_text(const tk_exception& error, unsigned count, const tk_error_entry* table) {
  tk_error_converter texts(static_cast<int>(count), table);
  std::string text = texts.convert(error.code());
  return text.empty() ? std::string(error.what()) : text;
}

std::string oracle_logon_text(const tk_exception& error) {
  return known_text(error, oracle_error_texts_count, oracle_error_texts);
}

std::string pgs_logon_text(const tk_exception& error) { return known_text(error, pgs_error_texts_count, pgs_error_texts); }

last_field::last_field(QWidget& page) {
  QObject::connect(qApp, &QApplication::focusChanged, &following_, [this, &page](QWidget*, QWidget* now) {
    if (auto* edit = qobject_cast<QLineEdit*>(now); edit != nullptr && page.isAncestorOf(edit)) field_ = edit;
  });
}

void last_field::restore() const {
  if (field_.isNull() || !field_->isVisible()) return;
  field_->window()->activateWindow();
  field_->setFocus(Qt::OtherFocusReason);
}

std::u16string edit_text(const QLineEdit& edit) { return from_qstring(edit.text()); }

void set_edit(QLineEdit& edit, const std::u16string& text) { edit.setText(to_qstring(text)); }
