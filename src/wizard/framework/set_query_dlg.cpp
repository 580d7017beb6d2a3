// The Add Query dialog: its controls, the checks of OK and the test against the source.
#include "wizard/framework/set_query_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "converter/oracle_converter_impl.h"
#include "converter/udb_converter.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

namespace {

constexpr auto must_start_with_select = u"The query must start with SELECT.";

bool is_blank(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// SELECT is a keyword of the SQL text, so only ASCII letters match it.
bool starts_with_select(const std::u16string& text) {
  static constexpr char16_t keyword[] = u"SELECT";
  if (text.size() < 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// The query field. Qt lays out a line as a whole, and one line of megabytes holds the GUI thread for minutes:
// a paste or drop that would make the text longer than the field takes is refused whole, with a box, and the
// text stays as it was (a query cut short would be another query).
class query_editor : public QPlainTextEdit {
 public:
  query_editor(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override {
    if (source != nullptr && source->hasText()) {
      const qsizetype kept = toPlainText().size() - textCursor().selectedText().size();
      const qsizetype total = kept + source->text().size();
      if (total > set_query_dlg::max_query_characters) {
        wizard_shell::error(tk_format("The text was not pasted: a query may hold at most %d characters, and with "
                                      "it this one would hold %d.",
                                      set_query_dlg::max_query_characters, static_cast<long long>(total)));
        return;
      }
    }
    QPlainTextEdit::insertFromMimeData(source);
  }
};

QPushButton* button(const QString& text, int id, QWidget* parent) {
  auto* result = new QPushButton(text, parent);
  result->setObjectName(QString::number(id));
  result->setAutoDefault(false);
  return result;
}

}  // namespace

set_query_dlg::set_query_dlg(const std::u16string& name, const std::u16string& query, udb_converter& converter,
                             int help_topic, QWidget* owner)
    : QDialog(owner), name_(name), query_(query), converter_(converter), help_topic_(help_topic) {
  tk_log(1, "set_query_dlg::set_query_dlg");
  tk_log(1, "set_query_dlg::on_init");
  setObjectName(QString::number(dialog_id));
  setWindowTitle(QStringLiteral("Add Query"));
  if (owner != nullptr) setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);

  auto* name_label = new QLabel(QStringLiteral("&Store as Table:"), this);
  auto* name_edit = new QLineEdit(to_qstring(name), this);
  name_edit->setObjectName(QStringLiteral("1019"));
  name_edit->setMaxLength(2047);
  name_label->setBuddy(name_edit);
  layout->addWidget(name_label);
  layout->addWidget(name_edit);

  auto* query_label = new QLabel(QStringLiteral("&Query:"), this);
  auto* query_edit = new query_editor(to_qstring(query), this);
  query_edit->setObjectName(QStringLiteral("1020"));
  query_edit->setTabChangesFocus(true);
  query_edit->setMinimumSize(460, 180);
  query_label->setBuddy(query_edit);
  layout->addWidget(query_label);
  layout->addWidget(query_edit, 1);

  auto* buttons = new QHBoxLayout();
  auto* test = button(QStringLiteral("&Test Query"), 129, this);
  auto* ok = button(QStringLiteral("OK"), 1, this);
  ok->setDefault(true);
  auto* cancel = button(QStringLiteral("Cancel"), 2, this);
  auto* help = button(QStringLiteral("Help"), 9, this);
  buttons->addWidget(test);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_ok(); }); });
  connect(cancel, &QPushButton::clicked, this, &set_query_dlg::reject);
  connect(test, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_test_query(); }); });
  connect(help, &QPushButton::clicked, this, [this] {
    if (wizard_shell::exists()) wizard_shell::guarded([this] { wizard_shell::instance()->display_help(help_topic_); });
  });
  name_edit->setFocus();
}

std::u16string set_query_dlg::query_text() const {
  // The whole text: a query cut to a buffer's length would be another query.
  return from_qstring(findChild<QPlainTextEdit*>(QStringLiteral("1020"))->toPlainText());
}

bool set_query_dlg::refuses_query(std::u16string& text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  text.erase(0, start);
  if (text.empty()) return false;
  return !starts_with_select(text);
}

bool set_query_dlg::get_query(std::u16string& text) const {
  text = query_text();
  return refuses_query(text);
}

void set_query_dlg::on_ok() {
  tk_log(1, "set_query_dlg::on_ok");
  const std::u16string name = from_qstring(findChild<QLineEdit*>(QStringLiteral("1019"))->text());
  if (name.empty()) {
    wizard_shell::message(u"Table name is empty!");
    return;
  }
  std::u16string query;
  if (get_query(query)) {
    wizard_shell::error(must_start_with_select);
    return;
  }
  if (query.empty()) {
    wizard_shell::error(u"Query is empty!");
    return;
  }
  // The engine's rule, with its reason: a query the run would refuse is not taken.
  const std::u16string refusal = user_query_refusal(query);
  if (!refusal.empty()) {
    wizard_shell::error(refusal);
    return;
  }
  name_ = name;
  query_ = query;
  accept();
}

void set_query_dlg::on_test_query() {
  tk_log(1, "set_query_dlg::on_test_query");
  const std::u16string typed = query_text();
  std::u16string cleaned = typed;
  if (refuses_query(cleaned)) {
    wizard_shell::error(must_start_with_select);
    return;
  }
  // The engine refuses it too, before it reaches the server; the box says why (a blank text keeps the box
  // of a query the source refuses).
  const std::u16string refusal = user_query_refusal(typed);
  if (!cleaned.empty() && !refusal.empty()) {
    wizard_shell::error(refusal);
    return;
  }
  std::u16string reason;
  if (converter_.test_source_query(typed, &reason)) {
    wizard_shell::message(u"The query is correct.");
    return;
  }
  // The server's reason under the message: a missing column is no syntax error, and ORA-00904 says which.
  std::u16string text = u"You have an error in your query syntax. Make sure that it is a correct SQL SELECT-statement.";
  if (!cleaned.empty() && !reason.empty()) text += u"\n\n" + reason;
  wizard_shell::error(text);
}

void set_query_dlg::reject() {
  tk_log(1, "set_query_dlg::on_cancel");
  QDialog::reject();
}
