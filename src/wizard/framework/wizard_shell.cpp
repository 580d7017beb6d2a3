// The wizard sheet over QWizard: sheet order, our own Back, Cancel/Escape/close box through the page, the
// boxes, help, the progress timer and the log box.
#include "wizard/framework/wizard_shell.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVariant>
#include <QUrl>

#include <algorithm>

#include "converter/error_handler.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/artwork.h"
#include "wizard/framework/box_fitting.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/unattended.h"
#include "wizard/framework/wizard_page.h"

namespace {

constexpr auto missing_help_text = u"Help file does not exist. Reinstall the program.";

// Qt turns a carriage return into a paragraph of its own; the run's texts keep plain line feeds.
QString plain_lines(const std::u16string& text) {
  QString result = to_qstring(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

// One box of the sheet's three kinds, on the GUI thread; returns the button chosen.
QMessageBox::StandardButton show_box(QMessageBox::Icon icon, const char* kind, const std::u16string& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
  QWidget* owner = wizard_shell::is_initialized() ? wizard_shell::instance() : nullptr;
  QMessageBox box(icon, wizard_shell::box_caption(kind), box_text(to_qstring(text)), buttons, owner);
  box.setObjectName(QStringLiteral("box_") + QString::fromLatin1(kind).toLower());
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  if (owner != nullptr) box.setWindowModality(Qt::WindowModal);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); label != nullptr) {
    copy_text_on_ctrl_c(box, *label);
  }
  return static_cast<QMessageBox::StandardButton>(ui_gateway::exec_modal(box));
}

// The outer pages' side picture, painted to the column's whole height at every window size: a watermark
// pixmap keeps its own size and leaves the rest of its column blank.
class watermark_column : public QWidget {
 public:
  explicit watermark_column(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("watermark"));
    setMinimumWidth(watermark_width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paint_watermark(painter, size());
  }
};

std::u16string& program_title() {
  static std::u16string title;
  return title;
}

}  // namespace

void wizard_shell::set_program_title(const std::u16string& title) { program_title() = title; }

QString wizard_shell::box_caption(const char* kind) {
  const QString plain = QString::fromLatin1(kind);
  if (is_initialized()) return to_qstring(instance()->title()) + QLatin1Char(' ') + plain;
  // Before the sheet is up (a profile run's connections, a profile that cannot be used) the boxes still say
  // which program they come from.
  if (!program_title().empty()) return to_qstring(program_title()) + QLatin1Char(' ') + plain;
  return plain;
}

void wizard_shell_guard_report(const std::exception& error) {
  if (dynamic_cast<const tk_final_exception*>(&error) != nullptr) return;  // a stop, already reported
  if (const auto* known = dynamic_cast<const tk_exception*>(&error); known != nullptr && error_handler::exists()) {
    try {
      error_handler::instance()->handle(*known, true);
    } catch (const std::exception& nested) {
      wizard_shell::error(std::string(nested.what()));
    }
    return;
  }
  wizard_shell::error(std::string(error.what()));
}

wizard_shell::wizard_shell(const std::u16string& title, int icon, int watermark, int header)
    : QWizard(nullptr), title_(title), icon_(icon) {
  tk_log(1, "wizard_shell::ctor(%s)", title);
  setObjectName(QStringLiteral("wizard_shell"));
  setWizardStyle(QWizard::ModernStyle);
  // Next (Finish on the last page) is the default button: Return in a page's text field presses it.
  setOptions(QWizard::HaveHelpButton | QWizard::HaveCustomButton1);
  // Back is our own button: QWizard's has no veto and enables itself from the history.
  setButtonText(QWizard::CustomButton1, tr("< &Back"));
  setButtonText(QWizard::NextButton, tr("&Next >"));
  setButtonText(QWizard::FinishButton, tr("Finish"));
  setButtonText(QWizard::CancelButton, tr("Cancel"));
  setButtonText(QWizard::HelpButton, tr("Help"));
  setButtonLayout({QWizard::Stretch, QWizard::CustomButton1, QWizard::NextButton, QWizard::FinishButton,
                   QWizard::CancelButton, QWizard::HelpButton});
  button(QWizard::CustomButton1)->setObjectName(QStringLiteral("back"));
  button(QWizard::NextButton)->setObjectName(QStringLiteral("next"));
  button(QWizard::FinishButton)->setObjectName(QStringLiteral("finish"));
  button(QWizard::CancelButton)->setObjectName(QStringLiteral("2"));
  button(QWizard::HelpButton)->setObjectName(QStringLiteral("9"));
  button(QWizard::HelpButton)->setShortcut(QKeySequence());
  // The outer pages show the side picture (on_current_changed), the inner ones their header picture.
  (void)watermark;
  // Set from the start: QWizard makes the column for a side widget only while it lays itself out anew.
  side_picture_ = new watermark_column(this);
  setSideWidget(side_picture_);
  setPixmap(QWizard::LogoPixmap, artwork_pixmap(header));
  setMinimumSize(640, 480);
  // Without an owner the sheet blocks no other window: the help viewer stays usable beside it.
  setWindowModality(Qt::WindowModal);

  help_folder_ = tk_a2w(tk_get_module_dir() + "help");

  connect(this, &QWizard::currentIdChanged, this, &wizard_shell::on_current_changed);
  connect(this, &QWizard::customButtonClicked, this, [this](int which) {
    if (which == QWizard::CustomButton1) on_back_clicked();
  });
  connect(this, &QWizard::helpRequested, this, &wizard_shell::on_help_requested);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, &wizard_shell::on_help_requested);
  connect(&timer_, &QTimer::timeout, this, &wizard_shell::on_timer);
}

wizard_shell::~wizard_shell() {
  tk_log(1, "wizard_shell::dtor");
  timer_.stop();
  messages_.clear();
  delete help_window_.data();
}

void wizard_shell::add_page(wizard_page_base* page) {
  setPage(page->page_id(), page);
  if (order_.empty()) setStartId(page->page_id());
  order_.push_back(page->page_id());
}

void wizard_shell::remove_sheet_page(wizard_page_base* page) {
  const int id = page->page_id();
  auto it = std::find(order_.begin(), order_.end(), id);
  if (it == order_.end()) return;
  order_.erase(it);
  if (log_window_ == page) log_window_.clear();
  // Taking the page on screen off makes QWizard show another one: none is activated on the way (the progress
  // page would start a second run).
  const QSignalBlocker quiet(this);
  removePage(id);
}

int wizard_shell::neighbour(int page_id, int direction) const {
  auto it = std::find(order_.begin(), order_.end(), page_id);
  if (it == order_.end()) return -1;
  const auto index = (it - order_.begin()) + direction;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(order_.size())) return -1;
  return order_[static_cast<std::size_t>(index)];
}

wizard_page_base* wizard_shell::current_page() const { return qobject_cast<wizard_page_base*>(currentPage()); }

wizard_page_base* wizard_shell::find_page(int page_id) const { return qobject_cast<wizard_page_base*>(page(page_id)); }

void wizard_shell::show_init() {
  if (shown_.load(std::memory_order_acquire)) return;
  tk_log(1, "wizard_shell::show_init");
  setWindowTitle(to_qstring(title_));
  setWindowIcon(QIcon(artwork_pixmap(icon_)));
  shown_.store(true, std::memory_order_release);
}

bool wizard_shell::is_initialized() {
  tk_log(1, "wizard_shell::is_initialized");
  if (exists() && instance()->shown_.load(std::memory_order_acquire)) {
    tk_log(1, "Singleton has been initialized");
    return true;
  }
  tk_log(1, "Before return false");
  return false;
}

void wizard_shell::showEvent(QShowEvent* event) {
  QWizard::showEvent(event);
  if (centred_) return;
  centred_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void wizard_shell::error(const std::u16string& text) {
  tk_log(1, "wizard_shell::error(%s)", text);
  if (!ui_gateway::send_box([text] {
        show_box(QMessageBox::Critical, "Error", text, QMessageBox::Ok, QMessageBox::Ok);
      })) {
    tk_log(3, "No window could show the error");
  }
  tk_log(3, "%s", text);
}

void wizard_shell::error(const std::string& utf8) { error(tk_from_utf8(utf8)); }

void wizard_shell::message(const std::u16string& text) {
  tk_log(1, "wizard_shell::message(%s)", text);
  ui_gateway::send_box([text] {
    show_box(QMessageBox::Information, "Message", text, QMessageBox::Ok, QMessageBox::Ok);
  });
  tk_log(3, "%s", text);
}

bool wizard_shell::question(const std::u16string& text, bool default_no) {
  return ui_gateway::send_box<bool>(
      [text, default_no] {
        return show_box(QMessageBox::Question, "Question", text, QMessageBox::Yes | QMessageBox::No,
                        default_no ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
      },
      false);
}

void wizard_shell::display_help(int topic) {
  tk_log(1, "wizard_shell::display_help(%d)", topic);
  show_help(topic, true);
}

void wizard_shell::display_help_beside(int topic) {
  tk_log(1, "wizard_shell::display_help(%d)", topic);
  show_help(topic, false);
}

void wizard_shell::show_help(int topic, bool take_keyboard) {
  const std::u16string page = topic == 0 ? std::u16string(u"index") : tk_a2w(std::to_string(topic));
  ui_gateway::send([this, page, take_keyboard] {
    const QString folder = to_qstring(help_folder_);
    const QString file = folder + QLatin1Char('/') + to_qstring(page) + QStringLiteral(".html");
    if (!QFileInfo(folder).isDir() || !QFileInfo(file).isFile()) {
      error(std::u16string(missing_help_text));
      return;
    }
    if (help_window_.isNull()) {
      // One viewer for the program run, beside the sheet rather than over it, as a help window is.
      help_window_ = new QTextBrowser();
      help_window_->setObjectName(QStringLiteral("help_viewer"));
      help_window_->setWindowTitle(to_qstring(title_) + QStringLiteral(" Help"));
      help_window_->setOpenExternalLinks(true);
      help_window_->resize(560, 440);
      auto* close_on_escape = new QShortcut(QKeySequence(Qt::Key_Escape), help_window_);
      connect(close_on_escape, &QShortcut::activated, help_window_.data(), &QWidget::close);
    }
    help_window_->setSearchPaths({folder});
    help_window_->setSource(QUrl::fromLocalFile(file));
    if (!help_window_->isVisible()) place_help_window();
    // Shown without the keyboard, a window manager is asked not to hand it over either.
    help_window_->setAttribute(Qt::WA_ShowWithoutActivating, !take_keyboard);
    help_window_->show();
    help_window_->raise();
    if (take_keyboard) help_window_->activateWindow();
  });
}

void wizard_shell::place_help_window() {
  const QScreen* on = isVisible() ? screen() : QGuiApplication::primaryScreen();
  if (on == nullptr) return;
  const QRect area = on->availableGeometry();
  // Beside the sheet where there is room (right, then left), else over its right part; always whole on the
  // screen. A window manager's frame is known only once the window is up: room is kept for a usual one.
  const QSize frame(12, 40);
  const QSize size = help_window_->size().boundedTo(area.size() - frame);
  help_window_->resize(size);
  const QRect sheet = isVisible() ? frameGeometry() : QRect(area.center(), QSize(0, 0));
  const int width = size.width() + frame.width();
  const int height = size.height() + frame.height();
  int x = sheet.right() + 8;
  if (x + width - 1 > area.right()) x = sheet.left() - 8 - width;
  if (x < area.left()) x = area.right() + 1 - width;
  const int y = std::clamp(sheet.top(), area.top(), area.bottom() + 1 - height);
  help_window_->move(x, y);
}

void wizard_shell::display_help() {
  tk_log(1, "wizard_shell::display_help");
  display_help(0);
}

void wizard_shell::set_timer(int period_ms) {
  tk_log(1, "wizard_shell::set_timer(%d)", period_ms);
  ui_gateway::post([this, period_ms] { timer_.start(period_ms); });
}

void wizard_shell::kill_timer() {
  ui_gateway::post([this] { timer_.stop(); });
}

bool wizard_shell::timer_running() const { return timer_.isActive(); }

int wizard_shell::timer_period() const { return timer_.interval(); }

void wizard_shell::on_timer() {
  if (wizard_page_base* page = current_page(); page != nullptr) guarded([page] { page->on_timer(); });
}

void wizard_shell::write_log(const std::u16string& text) {
  tk_log(1, "wizard_shell::write_log(%s)", text);
  ui_gateway::send([this, text] {
    if (log_window_.isNull()) return;
    auto* box = log_window_->control<QPlainTextEdit>(1016);
    if (box == nullptr) {
      tk_log(1, "Editbox failed to be initialized");
      return;
    }
    QString lines = plain_lines(text);
    if (const QVariant limit = box->property(log_limit_property); limit.isValid()) {
      const qsizetype room = std::max<qsizetype>(0, limit.toLongLong() - box->document()->characterCount() + 1);
      if (lines.size() > room) {
        lines.truncate(room);
        if (!lines.isEmpty() && lines.back().isHighSurrogate()) lines.chop(1);
      }
      if (lines.isEmpty()) return;
    }
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(lines);
    box->ensureCursorVisible();
  });
}

void wizard_shell::set_log_window(wizard_page_base* page) { log_window_ = page; }

void wizard_shell::add_run_message(const std::string& utf8) {
  if (messages_.size() < max_run_messages) {
    messages_.push_back(utf8);
  } else {
    count_left_out_message();
  }
}

void wizard_shell::on_current_changed(int id) {
  if (id == -1) return;
  wizard_page_base* page = find_page(id);
  if (page == nullptr) return;
  button(QWizard::HelpButton)->setEnabled((page->flags() & wizard_page_base::flag_has_help) != 0);
  show_side_picture((page->flags() & wizard_page_base::flag_hide_header) != 0);
  bool accepted = true;
  guarded([&] { accepted = page->OnSetActive(); });
  // No page of the program refuses; a refusal has nowhere to go in QWizard and is only logged.
  if (!accepted) tk_log(1, "A page refused its activation");
  if (unattended() && page->wizard_buttons() == wizard_page_base::button_finish) {
    unattended_record_page(*page);
    QTimer::singleShot(0, this, [this] { button(QWizard::FinishButton)->click(); });
  }
}

void wizard_shell::show_side_picture(bool shown) {
  QWidget* wanted = shown ? side_picture_.data() : nullptr;
  if (sideWidget() != wanted) setSideWidget(wanted);
  if (wanted == nullptr) return;
  // The column holds the picture edge to edge.
  if (QWidget* column = wanted->parentWidget(); column != this && column->layout() != nullptr) {
    column->layout()->setContentsMargins(0, 0, 0, 0);
  }
  wanted->show();
}

void wizard_shell::on_back_clicked() {
  wizard_page_base* page = current_page();
  if (page == nullptr) return;
  guarded([&] {
    const int target = page->on_back();
    if (target == -1 || !page->on_kill_active()) return;
    if (target == 0) {
      back();
      return;
    }
    const QList<int> history = visitedIds();
    if (!history.contains(target) || target == currentId()) throw tk_mail_assertion(tk_checks::sheet_back_to_unvisited_page);
    while (currentId() != target) back();
  });
}

void wizard_shell::on_help_requested() {
  if (wizard_page_base* page = current_page(); page != nullptr) guarded([page] { page->on_help(); });
}

void wizard_shell::reject() {
  // Escape and the close box are Cancel: where Cancel is disabled they do nothing either.
  if (!button(QWizard::CancelButton)->isEnabled()) return;
  wizard_page_base* page = current_page();
  bool close = true;
  if (page != nullptr) {
    close = false;
    guarded([&] { close = page->on_cancel(); });
  }
  if (close) QWizard::reject();
}

void wizard_shell::done(int result) {
  finishing_ = result == QDialog::Accepted;
  QWizard::done(result);
  finishing_ = false;
}

std::u16string wizard_shell::exit_question() const {
  const std::u16string question = u"Are you sure you want to exit the wizard?";
  return exit_warning_.empty() ? question : exit_warning_ + u"\n\n" + question;
}

void wizard_shell::close_sheet(int result) {
  if (result == QDialog::Rejected) {
    QWizard::done(result);
  } else {
    QDialog::done(result);
  }
}
