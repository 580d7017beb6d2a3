// The one place where the keyboard meets the wizard's buttons: a held key presses nothing, and Alt with a letter
// types nothing into a field.
#pragma once

#include <QObject>
#include <QPointer>

#include <map>

class QEvent;
class QKeyEvent;
class QWidget;

// Installed once on the application (ui_gateway's constructor does it), so it stands before every button, box
// and page of the program:
// - a key that presses buttons (Return, Enter, Space, Escape, Select, and any key with Alt: a button's letter)
//   does nothing when it comes auto-repeated, and its release does nothing unless its press came since the
//   window or page on screen appeared: a key held through one page never presses the next page's or box's
//   buttons;
// - a key with Alt never reaches a text field as text (Qt inserts Alt-modified letters on X11).
class key_guard : public QObject {
 public:
  static void install();
  // Null before install().
  static key_guard* instance() noexcept;

  // Whether the key is down by a press that came while the window or page now on screen was up (not a press
  // from before it appeared, nor an auto-repeat): what a choice that drops data asks of the key that confirms it.
  bool pressed_afresh(int key) const;
  // Something new is on screen (a window shown, a wizard page changed): keys down before it count as held.
  void new_scene() noexcept { ++scene_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  key_guard() = default;

  bool first_delivery(QObject* watched, const QEvent* event);
  // Auto-repeated, or a press at the very moment of the key's last release (a repeat Qt left unmarked).
  bool is_repeat(const QKeyEvent& event) const;
  bool on_press(QObject* watched, QKeyEvent& event);
  bool on_release(QObject* watched, QKeyEvent& event);

  struct down_key {
    unsigned long scene = 0;
    bool afresh = true;  // false when the press came while the key was believed down already
    quint64 last_time = 0;  // of its last press or repeat, in the event's milliseconds
  };
  // Keys whose press was seen and whose release was not yet.
  std::map<int, down_key> down_;
  // When each key was last released, in the event's milliseconds.
  std::map<int, quint64> released_at_;
  unsigned long scene_ = 1;
  // The event last counted and its widget, to tell an event handed on to a parent from a new one.
  const QEvent* last_event_ = nullptr;
  int last_type_ = 0;
  QPointer<QWidget> last_receiver_;
};
