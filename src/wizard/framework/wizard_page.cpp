// The page framework: activation, Next/Finish validation, the sheet-order neighbours and the shared helpers.
#include "wizard/framework/wizard_page.h"

#include <QListWidget>
#include <QStyleOptionButton>

#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/artwork.h"
#include "wizard/framework/mnemonic_click.h"
#include "wizard/framework/wizard_shell.h"

QString to_qstring(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string from_qstring(const QString& text) {
  // The size counts UTF-16 units, so a character outside the basic plane takes two, and a zero
  // inside the text does not cut it short.
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The mask starts equal to the page's own buttons, so isComplete already answers correctly before
// the first activation.
wizard_page_base::wizard_page_base(int idd, int buttons, int flags, QWidget* parent)
    : QWizardPage(parent), idd_(idd), page_id_(idd), buttons_(buttons), flags_(flags), mask_(buttons) {
  setObjectName(QStringLiteral("page_") + QString::number(idd));
  apply_artwork();
}

wizard_page_base::~wizard_page_base() { tk_log(2, "wizard_page::dtor"); }

void wizard_page_base::apply_artwork() {
  // Inner pages carry the header picture; the sheet paints the outer pages' side picture to the height of its
  // column (wizard_shell::show_side_picture).
  if ((flags_ & flag_hide_header) == 0) setPixmap(QWizard::LogoPixmap, artwork_pixmap(wizard_shell::header_id));
}

// Null until the page has been added to a wizard_shell, which is why callers test the result.
wizard_shell* wizard_page_base::sheet() const { return qobject_cast<wizard_shell*>(wizard()); }

bool wizard_page_base::on_cancel() {
  tk_log(2, "wizard_page::on_cancel");
  const wizard_shell* shell = sheet();
  const std::u16string question =
      shell != nullptr ? shell->exit_question() : std::u16string(u"Are you sure you want to exit the wizard?");
  return wizard_shell::question(question, true);
}

bool wizard_page_base::OnSetActive() {
  tk_log(1, "wizard_page::OnSetActive");
  // Drops the target left from an earlier visit; otherwise nextId would keep returning it after
  // the user came back.
  next_target_ = page_neighbour;
  // Return presses Next: an option chosen by its Alt+letter just before must already count.
  click_on_mnemonic_at_once_under(this);
  set_wizard_buttons(buttons_);
  // Both calls come before page_init, so a box it raises already has the sheet as owner and text
  // it logs goes to this page.
  if (wizard_shell* shell = sheet(); shell != nullptr) {
    shell->show_init();
    shell->set_log_window(this);
  }
  return page_init();
}

void wizard_page_base::set_wizard_buttons(int mask) {
  const bool changed = mask != mask_;
  mask_ = mask;
  // Back belongs to the whole sheet, so a page that is not on screen only records its mask, which
  // OnSetActive later replaces with buttons_.
  if (wizard_shell* shell = sheet(); shell != nullptr && shell->currentPage() == this) {
    shell->button(QWizard::CustomButton1)->setEnabled((mask & button_back) != 0);
  }
  // QWizard asks isComplete again on this signal, which is how Next and Finish follow the mask.
  if (changed) emit completeChanged();
}

bool wizard_page_base::isComplete() const { return (mask_ & (button_next | button_finish)) != 0; }

// An exception inside the guarded block is reported there and leaves the result false, so the page
// stays on screen.
bool wizard_page_base::validatePage() {
  wizard_shell* shell = sheet();
  bool leave = false;
  wizard_shell::guarded([&] {
    if (shell != nullptr && shell->finishing()) {
      leave = on_finish();
      return;
    }
    // go_to has already chosen the target, so neither on_next nor on_kill_active is asked.
    if (next_target_ != page_neighbour && go_to_pending_) {
      leave = true;
      return;
    }
    const int target = on_next();
    if (target == page_stay || !on_kill_active()) return;
    // Stored only after both hooks agreed; nextId, which QWizard calls next, then returns it. A
    // target of 0 still means the sheet neighbour.
    next_target_ = target;
    leave = true;
  });
  go_to_pending_ = false;
  return leave;
}

int wizard_page_base::nextId() const {
  if (next_target_ != page_neighbour) return next_target_;
  const wizard_shell* shell = sheet();
  return shell == nullptr ? -1 : shell->neighbour(page_id_, 1);
}

void wizard_page_base::go_to(int page_id) {
  wizard_shell* shell = sheet();
  if (shell == nullptr) return;
  // The neighbour is resolved to its real id here, because a stored 0 would make validatePage
  // treat the move as an ordinary Next and call on_next.
  next_target_ = page_id != page_neighbour ? page_id : shell->neighbour(page_id_, 1);
  go_to_pending_ = true;
  shell->next();
  go_to_pending_ = false;
}

bool wizard_page_base::invert_chbox(int id) {
  tk_log(1, "wizard_page::invert_chbox(%d)", id);
  return invert_chbox(control<QCheckBox>(id));
}

bool wizard_page_base::invert_chbox(QCheckBox* box) {
  if (box == nullptr) throw tk_mail_assertion(tk_checks::page_check_box_missing);
  // A plain_check_box ignores the click itself, so this is its one change; on an ordinary check
  // box, calling this from its click handler would undo the click.
  const bool checked = !box->isChecked();
  box->setChecked(checked);
  return checked;
}

void wizard_page_base::enable_ctrl(int id, bool enable) {
  tk_log(1, "wizard_page::enable_ctrl(%d=%d)", id, enable ? 1 : 0);
  enable_ctrl(control(id), enable);
}

void wizard_page_base::enable_ctrl(QWidget* widget, bool enable) {
  if (widget == nullptr) return;
  widget->setEnabled(enable);
  // Enabling also moves the keyboard focus, so when several controls are enabled in turn the last
  // one asks for it last.
  if (enable) widget->setFocus();
}

void wizard_page_base::set_title_font(int id) { set_title_font(control(id)); }

void wizard_page_base::set_title_font(QWidget* widget) {
  // Built on first use and then kept for the page's later titles.
  if (!title_font_) {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(13);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    title_font_ = font;
  }
  if (widget != nullptr) widget->setFont(*title_font_);
}

// An empty list gives true, and with "Sales" listed, "SALES" gives false.
bool is_new_list_item(const QString& text, const QListWidget& list) {
  const std::u16string wanted = from_qstring(text);
  for (int i = 0; i < list.count(); ++i) {
    const QListWidgetItem* item = list.item(i);
    if (item == nullptr) return false;
    if (tk_equal_nocase(from_qstring(item->text()), wanted)) return false;
  }
  return true;
}

void plain_check_box::initStyleOption(QStyleOptionButton* option) const {
  QCheckBox::initStyleOption(option);
  // Added after the base call, which fills the state afresh and would wipe bits set earlier.
  if (hasFocus()) option->state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
}
