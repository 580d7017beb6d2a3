// The key guard: auto-repeated keys and releases of keys pressed before the window or page appeared press no
// button, and Alt-modified letters never become text.
#include "wizard/framework/key_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWizardPage>

namespace {

key_guard* the_guard = nullptr;

// A key held down repeats every few tens of milliseconds after a first wait of at most about 660 ms; a press
// of a key believed down that comes later than this is a new press whose release went to another program.
constexpr quint64 repeat_gap_ms = 1000;

bool is_text_input(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr;
}

// A multi-line field where Return starts a new line rather than pressing the default button.
bool takes_return_as_text(const QWidget* widget) {
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget); plain != nullptr) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget); rich != nullptr) return !rich->isReadOnly();
  return false;
}

bool alt_held(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  return (modifiers & Qt::AltModifier) != 0 && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) == 0;
}

// Keys whose press or release presses a button of the widget's window: the default button, the focused
// button, Cancel, or a button's Alt letter.
bool presses_buttons(const QKeyEvent& event, const QWidget* target) {
  if (alt_held(event)) return true;
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return !takes_return_as_text(target);
    case Qt::Key_Space:
      return !is_text_input(target);
    case Qt::Key_Escape:
    case Qt::Key_Select:
      return true;
    default:
      return false;
  }
}

bool is_release_activated(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select ||
         key == Qt::Key_Escape;
}

// Qt inserts the text of an Alt-modified letter into a field on X11.
bool types_alt_text(const QKeyEvent& event, const QWidget* target) {
  if (!alt_held(event) || !is_text_input(target)) return false;
  const QString text = event.text();
  return !text.isEmpty() && text.front().isPrint();
}

// A new thing on screen that keys held until now must not reach: a window or dialog shown, a page turned.
bool is_new_scene(const QWidget& widget) {
  if (qobject_cast<const QWizardPage*>(&widget) != nullptr) return true;
  if (!widget.isWindow()) return false;
  const Qt::WindowType type = widget.windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

}  // namespace

void key_guard::install() {
  if (the_guard != nullptr || QCoreApplication::instance() == nullptr) return;
  the_guard = new key_guard();
  // Dies with the application, after every window.
  the_guard->setParent(QCoreApplication::instance());
  QObject::connect(the_guard, &QObject::destroyed, [] { the_guard = nullptr; });
  QCoreApplication::instance()->installEventFilter(the_guard);
}

key_guard* key_guard::instance() noexcept { return the_guard; }

bool key_guard::pressed_afresh(int key) const {
  const auto it = down_.find(key);
  return it != down_.end() && it->second.afresh && it->second.scene == scene_;
}

bool key_guard::first_delivery(QObject* watched, const QEvent* event) {
  // A window hands its key events to its focus widget, which hands an ignored one on to its parents: each
  // event is counted at its first widget only.
  if (!watched->isWidgetType()) return false;
  // (A new event may sit where the last one sat: the window system's events are made on the stack.)
  auto* widget = static_cast<QWidget*>(watched);
  const bool handed_on = event == last_event_ && event->type() == last_type_ && !last_receiver_.isNull() &&
                         widget != last_receiver_ && widget->isAncestorOf(last_receiver_);
  last_event_ = event;
  last_type_ = event->type();
  last_receiver_ = widget;
  return !handed_on;
}

bool key_guard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (watched->isWidgetType() && is_new_scene(*static_cast<QWidget*>(watched))) new_scene();
      return false;
    case QEvent::ShortcutOverride: {
      // A held Alt+letter would press its button again at every repeat: the override keeps the shortcut
      // from firing, and the key press that follows is dropped below.
      auto& key = *static_cast<QKeyEvent*>(event);
      if (!is_repeat(key) || !presses_buttons(key, QApplication::focusWidget())) return false;
      key.accept();
      return true;
    }
    case QEvent::KeyPress:
      return on_press(watched, *static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
      return on_release(watched, *static_cast<QKeyEvent*>(event));
    default:
      return false;
  }
}

bool key_guard::is_repeat(const QKeyEvent& event) const {
  if (event.isAutoRepeat()) return true;
  // X11 sends a held key's repeats as a release and a press at the same moment; Qt marks them as repeats only
  // when it finds both queued together, which fails now and then.
  const auto released = released_at_.find(event.key());
  return event.timestamp() != 0 && released != released_at_.end() && released->second == event.timestamp();
}

bool key_guard::on_press(QObject* watched, QKeyEvent& event) {
  const QWidget* target = watched->isWidgetType() ? static_cast<QWidget*>(watched) : QApplication::focusWidget();
  const quint64 now = event.timestamp();
  const bool repeat = is_repeat(event);
  if (first_delivery(watched, &event)) {
    const auto [it, added] = down_.try_emplace(event.key());
    if (!repeat) {
      it->second.afresh = added || now > it->second.last_time + repeat_gap_ms;
      it->second.scene = scene_;
    } else if (added) {
      // Held since before the program saw it (pressed in another window of the desktop), or its release
      // above was a repeat's.
      it->second.afresh = false;
      it->second.scene = 0;
    }
    it->second.last_time = now;
  }
  if ((repeat && presses_buttons(event, target)) || types_alt_text(event, target)) {
    event.accept();
    return true;
  }
  return false;
}

bool key_guard::on_release(QObject* watched, QKeyEvent& event) {
  const QWidget* target = watched->isWidgetType() ? static_cast<QWidget*>(watched) : QApplication::focusWidget();
  if (event.isAutoRepeat()) {
    if (!presses_buttons(event, target)) return false;
    event.accept();
    return true;
  }
  if (!first_delivery(watched, &event)) return false;
  released_at_[event.key()] = event.timestamp();
  const auto it = down_.find(event.key());
  const bool pressed_here = it != down_.end() && it->second.scene == scene_;
  if (it != down_.end()) down_.erase(it);
  if (pressed_here || !is_release_activated(event.key())) return false;
  // Space and Select press the focused button as they come up: not for a press made elsewhere.
  event.accept();
  return true;
}
