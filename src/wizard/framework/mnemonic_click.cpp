// The event filter that turns a check box's or radio button's mnemonic into an immediate click.
#include "wizard/framework/mnemonic_click.h"

#include <QAbstractButton>
#include <QEvent>
#include <QShortcutEvent>
#include <QVariant>

namespace {

constexpr const char* installed_property = "kestrova_mnemonic_at_once";

class mnemonic_click_filter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
    if (!button->isEnabled()) return true;
    button->setFocus(Qt::ShortcutFocusReason);
    button->click();
    return true;
  }
};

}  // namespace

void click_on_mnemonic_at_once(QAbstractButton* button) {
  if (button == nullptr || button->property(installed_property).toBool()) return;
  button->setProperty(installed_property, true);
  button->installEventFilter(new mnemonic_click_filter(button));
}

void click_on_mnemonic_at_once_under(QWidget* root) {
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (button->isCheckable()) click_on_mnemonic_at_once(button);
  }
}
