// The ICCCM clipboard hand-over (CLIPBOARD_MANAGER, SAVE_TARGETS) on Qt's own X connection.
#include "wizard/framework/clipboard_handover.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using xcb_reply = std::unique_ptr<T, free_deleter>;

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  xcb_reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Takes the manager's SelectionNotify for our request window before Qt, which has no use for it.
class save_answer_filter : public QAbstractNativeEventFilter {
 public:
  save_answer_filter(xcb_window_t requestor, QEventLoop& loop) : requestor_(requestor), loop_(loop) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != QByteArrayLiteral("xcb_generic_event_t")) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    if (notify->requestor != requestor_) return false;
    answered_ = true;
    // The manager names the property on success and None when it could not take the contents.
    saved_ = notify->property != XCB_ATOM_NONE;
    loop_.quit();
    return true;
  }

  bool answered() const { return answered_; }
  bool saved() const { return saved_; }

 private:
  xcb_window_t requestor_;
  QEventLoop& loop_;
  bool answered_ = false;
  bool saved_ = false;
};

}  // namespace

bool hand_clipboard_to_manager(std::chrono::milliseconds timeout) {
  auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  if (!QGuiApplication::clipboard()->ownsClipboard()) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t manager = intern(connection, "CLIPBOARD_MANAGER");
  const xcb_atom_t save_targets = intern(connection, "SAVE_TARGETS");
  const xcb_atom_t property = intern(connection, "KESTROVA_SAVE_TARGETS");
  if (manager == XCB_ATOM_NONE || save_targets == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return false;
  xcb_reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr));
  if (!owner || owner->owner == XCB_NONE) return false;

  // A window of our own receives the answer, so that nothing of Qt's windows is involved.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_window_t requestor = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  QEventLoop loop;
  save_answer_filter filter(requestor, loop);
  qGuiApp->installNativeEventFilter(&filter);
  xcb_convert_selection(connection, requestor, manager, save_targets, property, XCB_CURRENT_TIME);
  xcb_flush(connection);
  // The manager asks this process for the targets and the text while we wait: Qt's clipboard answers them in
  // this loop. Keyboard and mouse wait, as nothing on screen is to be used any more.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  qGuiApp->removeNativeEventFilter(&filter);
  xcb_destroy_window(connection, requestor);
  xcb_flush(connection);
  return filter.saved();
}
