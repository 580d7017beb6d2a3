// The overwrite dialog: one radio group of modes, OK, Cancel and Help.
#include "wizard/framework/overwrite_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "toolkit/tk_logger.h"
#include "wizard/framework/key_guard.h"
#include "wizard/framework/mnemonic_click.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

namespace {

bool confirms(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space; }

// A key that was already down when the question came up (held through the pages before it, or an auto-repeat
// that the window system did not mark) confirms nothing: a choice that drops data needs a press of its own or
// a click.
bool held_from_before(int key) {
  const key_guard* guard = key_guard::instance();
  return guard != nullptr && confirms(key) && !guard->pressed_afresh(key);
}

// OK, which its own Return and Space press only afresh while the choice drops data.
class confirm_button : public QPushButton {
 public:
  confirm_button(const QString& text, const overwrite_dlg2& dialog) : QPushButton(text, nullptr), dialog_(dialog) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (dialog_.drops_data() && held_from_before(event->key())) {
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

 private:
  const overwrite_dlg2& dialog_;
};

}  // namespace

overwrite_dlg2::overwrite_dlg2(int help_topic, const std::u16string& text, QWidget* owner)
    : overwrite_dlg2(help_topic, text, owner, false) {
  tk_log(1, "overwrite_dlg2::ctor");
}

overwrite_dlg2::overwrite_dlg2(int help_topic, const std::u16string& text, QWidget* owner, bool synchronize)
    : QDialog(owner), help_topic_(help_topic) {
  tk_log(1, "overwrite_dlg2::on_init");
  setObjectName(QString::number(dialog_id));
  const QString title = wizard_shell::exists() ? to_qstring(wizard_shell::instance()->title()) : QString();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Warning") : title + QStringLiteral(" Warning"));
  if (owner != nullptr) setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  auto* message = new QLabel(to_qstring(text), this);
  message->setObjectName(QStringLiteral("1320"));
  message->setWordWrap(true);
  message->setMinimumWidth(400);
  top->addWidget(icon);
  top->addWidget(message, 1);
  layout->addLayout(top);
  choices_ = new QButtonGroup(this);
  struct choice {
    int id;
    const char* text;
    conversion_mode mode;
  };
  const choice all[] = {{1329, "&Overwrite the entire database", conversion_mode::overwrite_database},
                        {1330, "Overwrite existing &tables only", conversion_mode::overwrite_tables},
                        {1331, "&Skip existing tables", conversion_mode::skip_tables},
                        {1332, "&Merge", conversion_mode::merge},
                        {1339, "S&ynchronize", conversion_mode::synchronize}};
  for (const choice& c : all) {
    if (c.mode == conversion_mode::synchronize && !synchronize) continue;
    auto* radio = new QRadioButton(QString::fromLatin1(c.text), this);
    radio->setObjectName(QString::number(c.id));
    choices_->addButton(radio, mode_number(c.mode));
    // Alt+T then Return at once chooses "Overwrite existing tables only", not the choice before it.
    click_on_mnemonic_at_once(radio);
    layout->addWidget(radio);
  }
  choices_->button(0)->setChecked(true);
  auto* buttons = new QHBoxLayout();
  auto* ok = new confirm_button(QStringLiteral("OK"), *this);
  ok->setParent(this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("9"));
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &overwrite_dlg2::on_ok);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    if (wizard_shell::exists()) wizard_shell::guarded([this] { wizard_shell::instance()->display_help(help_topic_); });
  });
  QApplication::beep();
}

bool overwrite_dlg2::drops_data() const {
  const int checked = choices_->checkedId();
  return checked == mode_number(conversion_mode::overwrite_database) ||
         checked == mode_number(conversion_mode::overwrite_tables);
}

void overwrite_dlg2::keyPressEvent(QKeyEvent* event) {
  // Return with the focus on a choice reaches the default button through here.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && drops_data() &&
      held_from_before(event->key())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void overwrite_dlg2::on_ok() {
  // The group is exclusive and starts with the first choice checked: the id is always one of the modes.
  mode_ = conversion_mode_of(choices_->checkedId()).value();
  accept();
}

overwrite_dlg3::overwrite_dlg3(int help_topic, const std::u16string& text, QWidget* owner)
    : overwrite_dlg2(help_topic, text, owner, true) {
  tk_log(1, "overwrite_dlg3::ctor");
}
