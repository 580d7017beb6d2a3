// Renders the wizard to PNG pictures in a folder as a person sees it mid-run: the real program walked
// through against the Oracle service and the PostgreSQL server the environment names, every page filled in,
// every box and dialog pictured where the walk meets it. Offscreen unless the caller chose a platform.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPointer>
#include <QRadioButton>
#include <QTcpServer>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "platform/environment.h"
#include "platform/protect.h"
#include "toolkit/tk_logger.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/error_dialogs.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/pgs_settings_page.h"
#include "wizard/wizard_front_end.h"

namespace {

QString folder;
int pictures = 0;
int faults = 0;

void fault(const std::string& text) {
  std::fprintf(stderr, "wizard_screenshots: %s\n", text.c_str());
  ++faults;
}

// The window's picture under a plain title bar with its caption (offscreen windows have no frame), so that
// captions can be judged too.
QPixmap with_caption(QWidget& widget) {
  const QPixmap client = widget.grab();
  if (!widget.isWindow()) return client;
  const int bar = widget.fontMetrics().height() + 10;
  QPixmap framed(client.width(), client.height() + bar);
  framed.fill(QColor(0x3c, 0x4a, 0x5c));
  QPainter painter(&framed);
  painter.setPen(Qt::white);
  painter.setFont(widget.font());
  painter.drawText(QRect(8, 0, client.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, widget.windowTitle());
  painter.drawPixmap(0, bar, client);
  return framed;
}

// Pictures are numbered in the order of the walk, so a folder listing reads as the wizard goes.
void save(QWidget& widget, const QString& name) {
  const QString path =
      folder + QStringLiteral("/%1-%2.png").arg(pictures + 1, 2, 10, QLatin1Char('0')).arg(name);
  if (!with_caption(widget).save(path)) {
    fault("cannot write " + path.toStdString());
    return;
  }
  ++pictures;
  std::printf("%s\n", path.toLocal8Bit().constData());
}

// Serves events until the condition holds or the time is up; the condition's last value.
bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Lets layouts, fonts and pending repaints settle before a picture.
void settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pictures each modal window the walk brings up (boxes, dialogs, file choosers) and answers it as the next
// queued step says; polls on the GUI thread, so it also serves windows opened by a run's worker.
class modal_answerer {
 public:
  using action = std::function<void(QWidget*)>;

  modal_answerer() {
    QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
    poll_.start(20);
  }

  void then(const QString& picture, action answer) { steps_.push_back({picture, std::move(answer)}); }
  bool idle() const { return steps_.empty() && !busy_; }
  // Waits until every queued window came up and was answered; a fault names the first one missing.
  bool all_answered(int timeout_ms = 20000) {
    if (wait_for([this] { return idle(); }, timeout_ms)) return true;
    fault("no window came up for the picture " + steps_.front().picture.toStdString());
    steps_.clear();
    return false;
  }

  static action press(QMessageBox::StandardButton which) {
    return [which](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      QAbstractButton* button = box == nullptr ? nullptr : box->button(which);
      if (button == nullptr) {
        fault("no such button on " + window->objectName().toStdString());
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        return;
      }
      button->click();
    };
  }
  static action click(const QStringList& object_names) {
    return [object_names](QWidget* window) {
      for (const QString& name : object_names) {
        auto* button = window->findChild<QAbstractButton*>(name);
        if (button == nullptr) {
          fault("no control " + name.toStdString() + " on " + window->objectName().toStdString());
          if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
          return;
        }
        button->click();
      }
    };
  }
  static action close() {
    return [](QWidget* window) {
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    };
  }

 private:
  struct step {
    QString picture;
    action answer;
  };

  void tick() {
    if (steps_.empty() || busy_) return;
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible() || window == last_) return;
    // The sheet is modal itself, and a connecting window is up while its worker asks.
    if (window->objectName() == QStringLiteral("wizard_shell")) return;
    if (window->property(ui_gateway::progress_only_property).toBool()) return;
    last_ = window;
    busy_ = true;
    // Answer outside this slot: the answer may open a window of its own for the next step.
    QPointer<QWidget> target(window);
    QTimer::singleShot(150, [this, target] {
      step current = std::move(steps_.front());
      steps_.pop_front();
      if (target.isNull()) {
        busy_ = false;
        return;
      }
      if (!current.picture.isEmpty()) save(*target, current.picture);
      // Free before answering: the answer may bring up a window of its own and wait inside it.
      busy_ = false;
      current.answer(target.data());
    });
  }

  QTimer poll_;
  std::deque<step> steps_;
  QPointer<QWidget> last_;
  bool busy_ = false;
};

// Pictures a connecting window (by its object name) once it has been on screen long enough for its picture to
// turn, then does what is asked of it (nothing by default).
class animation_watch {
 public:
  animation_watch(wizard_shell& sheet, const QString& window, const QString& picture,
                  std::function<void(dlg_animation&)> then = {}) {
    QObject::connect(&poll_, &QTimer::timeout, [this, &sheet, window, picture, then] {
      auto* dialog = sheet.findChild<dlg_animation*>(window);
      if (taken_ || dialog == nullptr || !dialog->isVisible() || dialog->frame() == 0) return;
      taken_ = true;
      save(*dialog, picture);
      if (then) then(*dialog);
    });
    poll_.start(20);
  }
  bool taken() const { return taken_; }

 private:
  QTimer poll_;
  bool taken_ = false;
};

// The walk through the program, as a person would make it. Returns false where it cannot go on.
class walk {
 public:
  explicit walk(wizard_shell& sheet) : sheet_(sheet) {}

  bool run() {
    return welcome() && oracle() && postgresql() && settings() && tables() && progress() && finish() &&
           finish_after_abort();
  }

 private:
  QWidget* page() { return sheet_.currentPage(); }

  void type(int id, const std::string& text) {
    auto* edit = page()->findChild<QLineEdit*>(QString::number(id));
    if (edit == nullptr) {
      fault("page " + std::to_string(sheet_.currentId()) + " has no box " + std::to_string(id));
      return;
    }
    edit->setText(QString::fromStdString(text));
  }
  void click(int id) {
    auto* button = page()->findChild<QAbstractButton*>(QString::number(id));
    if (button == nullptr) {
      fault("page " + std::to_string(sheet_.currentId()) + " has no button " + std::to_string(id));
      return;
    }
    button->click();
  }
  void press(QWizard::WizardButton which) { sheet_.button(which)->click(); }
  // Next, and the page it must lead to; a fault names the page that stayed.
  bool next_to(int page_id) {
    press(QWizard::NextButton);
    if (wait_for([&] { return sheet_.currentId() == page_id; }, 30000)) return true;
    fault("Next stayed on page " + std::to_string(sheet_.currentId()) + " instead of reaching page " +
          std::to_string(page_id));
    return false;
  }
  void picture_page(const QString& name) {
    settle();
    save(sheet_, name);
  }

  bool welcome() {
    sheet_.show();
    picture_page(QStringLiteral("welcome"));
    answers_.then(QStringLiteral("welcome-load-settings"), modal_answerer::close());
    click(1115);
    answers_.all_answered();
    // A profile saved on another account: its passwords were protected with a key this one does not hold.
    const QString profile = QFileInfo(QString::fromStdString(environment_text("KESTROVA_SHOTS_LOG"))).absolutePath() +
                            QStringLiteral("/moved.qel");
    if (!write_foreign_profile(profile.toStdString())) return false;
    answers_.then(QString(), choose_file(profile));
    answers_.then(QStringLiteral("welcome-password-cannot-be-opened"), modal_answerer::press(QMessageBox::Ok));
    click(1115);
    answers_.all_answered();
    return next_to(132);
  }

  // A profile of the servers the walk uses whose passwords cannot be opened here: sealed with a key that is then
  // gone (the walk's own key file is made again when the settings are stored).
  static bool write_foreign_profile(const std::string& path) {
    std::string sealed;
    std::string error;
    if (!protect_seal("not a password of this account", sealed, error)) {
      fault("cannot protect a password: " + error);
      return false;
    }
    std::remove(protect_key_path().c_str());
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
      fault("cannot write " + path);
      return false;
    }
    // Names keep their case, as the walk's destination was made.
    const std::string text = "[Generic settings]\r\ncase_sens=1\r\n[Oracle settings]\r\nhost=localhost\r\npassword=" +
                             sealed +
                             "\r\n[pgs settings]\r\nhost=" + environment_text("PGHOST") + "\r\npassword=" + sealed +
                             "\r\n";
    file.write(text.data(), static_cast<qint64>(text.size()));
    return true;
  }

  bool oracle() {
    answers_.then(QStringLiteral("oracle-no-database-name"), modal_answerer::press(QMessageBox::Ok));
    press(QWizard::NextButton);
    answers_.all_answered();
    type(1003, "localhost");
    type(1014, environment_text("KESTROVA_SHOTS_SERVICE"));
    type(1012, environment_text("KESTROVA_SHOTS_USER"));
    type(1013, "not the password");
    answers_.then(QStringLiteral("oracle-refused-logon"), modal_answerer::press(QMessageBox::Ok));
    press(QWizard::NextButton);
    answers_.all_answered();
    type(1013, environment_text("KESTROVA_SHOTS_PASSWORD"));
    picture_page(QStringLiteral("oracle"));
    // A logon as slow as a distant server's, so that the animation is on screen long enough to be seen.
    qputenv("OCISIM_LOGON_DELAY_MS", "1500");
    animation_watch watch(sheet_, QString::number(dlg_animation::dialog_id), QStringLiteral("oracle-connecting"));
    const bool connected = next_to(134);
    qunsetenv("OCISIM_LOGON_DELAY_MS");
    if (!watch.taken()) fault("the connection animation was never on screen");
    return connected;
  }

  bool postgresql() {
    click(1330);
    type(1014, environment_text("PGHOST"));
    type(1015, environment_text("PGPORT"));
    type(1012, environment_text("PGUSER"));
    type(1013, environment_text("PGPASSWORD"));
    picture_page(QStringLiteral("postgresql"));
    // First a server that takes the connection and never answers: the connecting window, then Cancel.
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost)) {
      fault("no listener for the connecting window");
    } else {
      type(1014, "127.0.0.1");
      type(1015, std::to_string(silent.serverPort()));
      animation_watch watch(sheet_, QString::fromLatin1(pgs_settings_page::connecting_window_name),
                            QStringLiteral("postgresql-connecting"), [](dlg_animation& window) {
                              auto* cancel = window.findChild<QAbstractButton*>(QStringLiteral("2"));
                              if (cancel != nullptr) cancel->click();
                            });
      press(QWizard::NextButton);
      if (!watch.taken()) fault("the PostgreSQL connecting window was never on screen");
      if (sheet_.currentId() != 134) fault("Cancel did not leave the wizard on the PostgreSQL page");
      type(1014, environment_text("PGHOST"));
      type(1015, environment_text("PGPORT"));
    }
    return next_to(106);
  }

  bool settings() {
    // Beside the log: a file that is not a log, refused naming it, and an earlier run's log, emptied only after
    // the question that names it (answered No).
    const QString beside = QFileInfo(QString::fromStdString(environment_text("KESTROVA_SHOTS_LOG"))).absolutePath();
    const std::pair<const char*, const char*> files[] = {{"notes.txt", "settings-log-refused"},
                                                         {"earlier.log", "settings-log-replace"}};
    for (const auto& [name, shot] : files) {
      QFile file(beside + QLatin1Char('/') + QLatin1String(name));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("lines of an earlier run\n") < 0) {
        fault("cannot write " + file.fileName().toStdString());
      }
      file.close();
      type(1005, file.fileName().toStdString());
      answers_.then(QLatin1String(shot), modal_answerer::press(QLatin1String(name) == QLatin1String("notes.txt")
                                                                   ? QMessageBox::Ok
                                                                   : QMessageBox::No));
      press(QWizard::NextButton);
      answers_.all_answered();
      if (sheet_.currentId() != page_settings) fault(std::string(name) + " as the log did not keep the settings page");
    }
    type(1005, environment_text("KESTROVA_SHOTS_LOG"));
    picture_page(QStringLiteral("settings"));
    press(QWizard::HelpButton);
    if (wait_for([&] { return sheet_.help_window() != nullptr && sheet_.help_window()->isVisible(); }, 5000)) {
      settle();
      save(*sheet_.help_window(), QStringLiteral("settings-help"));
      sheet_.help_window()->close();
    } else {
      fault("Help showed no help window");
    }
    answers_.then(QStringLiteral("exit-question"), modal_answerer::press(QMessageBox::No));
    press(QWizard::CancelButton);
    answers_.all_answered();
    // The destination is there from an earlier attempt: overwrite it whole.
    answers_.then(QStringLiteral("settings-overwrite"), modal_answerer::click({QStringLiteral("1329"), QStringLiteral("1")}));
    const bool moved = next_to(127);
    answers_.all_answered();
    return moved;
  }

  // Every table but one, and a query.
  bool tables() {
    // The destination was dropped on the settings page: the exit question says so.
    answers_.then(QStringLiteral("exit-question-after-drop"), modal_answerer::press(QMessageBox::No));
    press(QWizard::CancelButton);
    answers_.all_answered();
    click(1102);
    if (auto* chosen = page()->findChild<QListWidget*>(QStringLiteral("1318")); chosen != nullptr) {
      const QList<QListWidgetItem*> found = chosen->findItems(QStringLiteral("ATTACHMENTS"), Qt::MatchExactly);
      if (!found.isEmpty()) chosen->setCurrentItem(found.first());
    }
    click(1111);
    // A query naming a column the source lacks, refused by Test Query with the server's reason; then mended,
    // tested again and added.
    answers_.then(QString(), [](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("1019"))->setText(QStringLiteral("OPEN_ORDERS"));
      dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"))
          ->setPlainText(QStringLiteral("SELECT ORDER_ID, CUSTOMER, TOTAL_AMOUNT\n  FROM ORDERS"));
      auto* test = dialog->findChild<QAbstractButton*>(QStringLiteral("129"));
      QTimer::singleShot(0, test, [test] { test->click(); });
    });
    answers_.then(QStringLiteral("tables-test-query-refused"), modal_answerer::press(QMessageBox::Ok));
    answers_.then(QString(), [](QWidget* dialog) {
      dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"))
          ->setPlainText(QStringLiteral("SELECT ORDER_ID, CUSTOMER_ID, TOTAL_AMOUNT\n"
                                        "  FROM ORDERS\n WHERE SHIPPED_AT IS NULL"));
      // Clicked once this answer has returned: the test's box is the next window to answer.
      auto* test = dialog->findChild<QAbstractButton*>(QStringLiteral("129"));
      QTimer::singleShot(0, test, [test] { test->click(); });
    });
    answers_.then(QStringLiteral("tables-test-query"), modal_answerer::press(QMessageBox::Ok));
    answers_.then(QStringLiteral("tables-add-query"), modal_answerer::click({QStringLiteral("1")}));
    click(1114);
    answers_.all_answered();
    // A double-click on the query opens it for editing.
    answers_.then(QStringLiteral("tables-edit-query"), modal_answerer::close());
    if (auto* chosen = page()->findChild<QListWidget*>(QStringLiteral("1318")); chosen != nullptr) {
      const QList<QListWidgetItem*> found = chosen->findItems(QStringLiteral("OPEN_ORDERS"), Qt::MatchExactly);
      if (!found.isEmpty()) {
        chosen->setCurrentItem(found.first());
        emit chosen->itemDoubleClicked(found.first());
      }
    }
    answers_.all_answered();
    picture_page(QStringLiteral("tables"));
    return true;
  }

  // The run, slowed as over a distant network so that it is pictured mid-way. Its first error (the sample's
  // default that cannot be migrated) is answered with Continue; the second, a row the destination refuses, with
  // Continue and no more questions, so the rest go to the finish page's list.
  bool progress() {
    answers_.then(QStringLiteral("run-default-left-out"), modal_answerer::click({QStringLiteral("2")}));
    answers_.then(QStringLiteral("run-refused-row"),
                  modal_answerer::click({QStringLiteral("1222"), QStringLiteral("2")}));
    qputenv("OCISIM_ROUND_TRIP_DELAY_US", "150000");
    const bool started = next_to(107);
    auto* table = page()->findChild<QLabel*>(QStringLiteral("1323"));
    auto* bar = page()->findChild<QProgressBar*>(QStringLiteral("1321"));
    if (started && (table == nullptr || bar == nullptr)) fault("the progress page lacks its table name or bar");
    if (started && table != nullptr && bar != nullptr) {
      if (wait_for([&] { return table->text().contains(QStringLiteral("'ORDERS'")) && bar->value() > 0; }, 120000)) {
        picture_page(QStringLiteral("progress"));
      } else {
        fault("the run never reached ORDERS with the bar moving");
      }
    }
    qunsetenv("OCISIM_ROUND_TRIP_DELAY_US");
    if (!started) return false;
    if (!wait_for([&] { return sheet_.currentId() == page_finish; }, 300000)) {
      fault("the run never reached the finish page");
      return false;
    }
    answers_.all_answered();
    return true;
  }

  bool finish() {
    picture_page(QStringLiteral("finish"));
    // Saved once, then Save Settings onto the same file: the question before it is replaced, answered No, and
    // the dialog again.
    const QString profile = QFileInfo(QString::fromStdString(environment_text("KESTROVA_SHOTS_LOG"))).absolutePath() +
                            QStringLiteral("/orders.qel");
    // First the mode the profile holds and what it does to the destination at each run.
    answers_.then(QStringLiteral("finish-save-mode"), modal_answerer::press(QMessageBox::Yes));
    answers_.then(QStringLiteral("finish-save-settings"), choose_file(profile));
    click(1116);
    answers_.all_answered();
    answers_.then(QString(), modal_answerer::press(QMessageBox::Yes));
    answers_.then(QString(), choose_file(profile));
    answers_.then(QStringLiteral("finish-replace-profile"), modal_answerer::press(QMessageBox::No));
    answers_.then(QString(), modal_answerer::close());
    click(1116);
    answers_.all_answered();
    // What an internal error would look like (it ends the program, so it is not provoked).
    answers_.then(QStringLiteral("internal-error"), modal_answerer::close());
    dlg_error_ex dialog(u"Internal error: \ncode=6f72615f73746d745c3432", &sheet_);
    ui_gateway::exec_modal(dialog);
    answers_.all_answered();
    return true;
  }

  // The run once more over the tables it made, its first error answered with Abort: the finish page then
  // says so and names what was cut short and what was never converted.
  bool finish_after_abort() {
    brevik_convertor::instance()->set_mode(conversion_mode::overwrite_tables);
    error_handler::instance()->set_quiet(false);  // the first run's "Do not show this dialog box again"
    sheet_.clear_run_messages();                  // the finish page lists this run's errors, not the first run's too
    answers_.then(QString(), modal_answerer::click({QStringLiteral("1")}));
    sheet_.setStartId(page_progress);
    sheet_.restart();
    if (!wait_for([&] { return sheet_.currentId() == page_finish; }, 300000)) {
      fault("the aborted run never reached the finish page");
      return false;
    }
    answers_.all_answered();
    picture_page(QStringLiteral("finish-after-abort"));
    return true;
  }

  // Types the path into the file dialog and accepts it.
  static modal_answerer::action choose_file(const QString& path) {
    return [path](QWidget* window) {
      auto* dialog = qobject_cast<QFileDialog*>(window);
      auto* name = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (dialog == nullptr || name == nullptr) {
        fault("no file dialog for " + path.toStdString());
        if (auto* other = qobject_cast<QDialog*>(window)) other->reject();
        return;
      }
      name->setText(path);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept reads the name typed
    };
  }

  wizard_shell& sheet_;
  modal_answerer answers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: wizard_screenshots FOLDER\n"
                 "  with KESTROVA_SHOTS_SERVICE, KESTROVA_SHOTS_USER, KESTROVA_SHOTS_PASSWORD (the Oracle service),\n"
                 "  PGHOST, PGPORT, PGUSER, PGPASSWORD (the PostgreSQL server) and KESTROVA_SHOTS_LOG (a log file)\n");
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "wizard_screenshots: cannot make %s\n", argv[1]);
    return 1;
  }

  // A walk that stops making progress (a window nobody answers) must not hold the caller for ever.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::minutes(5));
    std::fprintf(stderr, "wizard_screenshots: the walk did not end within 5 minutes; stopped\n");
    std::_Exit(1);
  }).detach();

  ui_gateway gateway;
  tk_logger logger(nullptr, false, 3, false);
  wizard_front_end front_end;
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();

  walk(sheet).run();
  sheet.close_sheet(QDialog::Rejected);
  gateway.close();
  return faults == 0 && pictures > 0 ? 0 : 1;
}
