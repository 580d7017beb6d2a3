// The wizard's first pages against ocisim and the test PostgreSQL server, driven as a person would:
// welcome, the Oracle page behind its animation, the PostgreSQL page, the settings page with the
// overwrite dialog, Back keeping what was typed.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>
#include <pqxx/pqxx>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "gui/fixtures/gui_support.h"
#include "platform/protect.h"
#include "postgres/pgs_engine.h"
#include "support/ocisim_service.h"
#include "support/pg_server.h"
#include "support/silent_server.h"
#include "support/text.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/finish_page.h"
#include "wizard/pages/oracle_settings_page.h"
#include "wizard/pages/pgs_settings_page.h"
#include "wizard/pages/welcome_page.h"

#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

// The program's objects with an interactive sheet on screen, on ocisim's service ORCL.
class pages_test : public testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<brevik_program>(u"");
    sheet = &program->sheet();
    const std::string help = std::string(std::getenv("KESTROVA_SOURCE_DIR")) + "/help";
    sheet->set_help_folder(std::u16string(help.begin(), help.end()));
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  }
  void TearDown() override {
    if (program == nullptr) return;  // a test that ended the program itself
    sheet->close_sheet(QDialog::Rejected);
    program.reset();
  }
  void next() { QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton); }
  void back() { QTest::mouseClick(sheet->button(QWizard::CustomButton1), Qt::LeftButton); }
  void type(int id, const std::string& text) {
    auto* edit = sheet->currentPage()->findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(QString::fromStdString(text));
  }
  std::string text(int id) {
    auto* edit = sheet->currentPage()->findChild<QLineEdit*>(QString::number(id));
    return edit == nullptr ? "(none)" : edit->text().toStdString();
  }
  void fill_oracle(const std::string& service, const std::string& password, const std::string& port = "") {
    type(1003, "localhost");
    type(1014, service);
    type(1004, port);
    type(1012, "SCOTT");
    type(1013, password);
  }
  void fill_pgs(const std::string& password) {
    const pg_server_address server = pg_server();
    sheet->currentPage()->findChild<QRadioButton*>(QStringLiteral("1330"))->click();
    type(1014, server.host);
    type(1015, std::to_string(server.port));
    type(1012, server.user);
    type(1013, password);
  }

  scoped_settings_home settings;
  wizard_test_env env;
  ocisim_service service{"ORCL", "SCOTT", "tiger", "CREATE TABLE parts (id NUMBER(9) PRIMARY KEY, name VARCHAR2(20));"};
  std::unique_ptr<brevik_program> program;
  wizard_shell* sheet = nullptr;
};

TEST_F(pages_test, the_oracle_page_refuses_an_empty_name_and_shows_the_tables_text_of_a_refused_logon) {
  next();
  ASSERT_EQ(sheet->currentId(), page_oracle);
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  fill_oracle("", "tiger");
  next();
  EXPECT_EQ(sheet->currentId(), page_oracle);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "You should enter Oracle database name");
  EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova 1.5 Message");
  EXPECT_EQ(sheet->focusWidget(), sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1014")))
      << "the focus goes to the name to fill in";

  script.then(modal_script::press(QMessageBox::Ok));
  fill_oracle("ORCL", "wrong");
  next();
  EXPECT_EQ(sheet->currentId(), page_oracle);
  ASSERT_EQ(script.seen().size(), 2u);
  EXPECT_EQ(script.seen()[1].text.toStdString(), "Invalid user name or password.") << "the table's text alone";
  EXPECT_EQ(sheet->help_window(), nullptr) << "no help for a wrong password";
  EXPECT_EQ(modal_script::current(), nullptr) << "the animation closed though the logon failed at once";
}

TEST_F(pages_test, no_listener_shows_its_text_and_then_the_connection_help) {
  next();
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  fill_oracle("ORCL", "tiger", "1599");
  next();
  EXPECT_EQ(sheet->currentId(), page_oracle);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString().rfind("ORA-12541: no listener.", 0), 0u) << script.seen()[0].text.toStdString();
  ASSERT_TRUE(wait_until([&] { return sheet->help_window() != nullptr; }));
  EXPECT_TRUE(sheet->help_window()->source().toLocalFile().endsWith(QStringLiteral("1018.html")));
}

// A refused logon's box comes up once the connecting window is gone, with the keyboard on OK, and hands the
// focus back to the field it had.
TEST_F(pages_test, a_refused_logons_box_has_the_keyboard_and_the_connecting_window_is_gone) {
  struct refused {
    const char* name;
    const char* host;
    const char* password;
    const char* text;
  };
  const refused cases[] = {{"ORA-12545", "nohost.invalid", "tiger", "ORA-12545"},
                           {"wrong password", "localhost", "wrong", "Invalid user name or password."}};
  next();
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  for (const auto& c : cases) {
    fill_oracle("ORCL", c.password);
    type(1003, c.host);
    auto* password = sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1013"));
    password->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == password; })) << c.name;
    bool connecting_window_up = true;
    QString focused;
    modal_script script;
    script.then([&](QWidget* box) {
      wait_until([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->window() == box && qobject_cast<QPushButton*>(focus) != nullptr;
      });
      if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget()); button != nullptr) focused = button->text();
      auto* animation = sheet->findChild<dlg_animation*>(QString::number(dlg_animation::dialog_id));
      connecting_window_up = animation != nullptr && animation->isVisible();
      QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    });
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    EXPECT_EQ(script.seen()[0].text.toStdString().rfind(c.text, 0), 0u) << script.seen()[0].text.toStdString();
    EXPECT_FALSE(connecting_window_up) << c.name;
    EXPECT_EQ(focused.toStdString(), "OK") << c.name;
    EXPECT_EQ(sheet->currentId(), page_oracle) << c.name;
    EXPECT_EQ(sheet->focusWidget(), password) << c.name << ": the field has not got the focus back";
    if (sheet->help_window() != nullptr) sheet->help_window()->close();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  }
}

// Return held from the welcome page with every setting already right (as after Load Settings of a profile whose
// destination exists): one Next; the repeats, which go to whichever window has the keyboard, press nothing.
TEST_F(pages_test, a_held_return_from_the_welcome_page_leaves_an_existing_destination_alone) {
  pg_scratch_db destination("kwheld");
  destination.exec("CREATE TABLE keep_me (id integer); INSERT INTO keep_me VALUES (1)");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->store_oracle_settings(u"localhost", u"SCOTT", u"tiger", u"");
  converter->set_source_name(u"ORCL");
  const pg_server_address server = pg_server();
  converter->store_pgs_settings(server.host, server.user, server.password, server.port);
  converter->set_destination_name(wide(destination.name()));
  converter->settings.mode = conversion_mode::overwrite_database;
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

  int repeats = 0;
  QTimer repeat;
  QObject::connect(&repeat, &QTimer::timeout, [&] {
    if (repeats >= 60) {
      // Let go of whatever the repeats opened, so that a wizard that took them ends the test instead of waiting.
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()); modal != nullptr && modal != sheet) {
        modal->reject();
      }
      return;
    }
    ++repeats;
    QWindow* to = QGuiApplication::focusWindow();
    if (to == nullptr) return;
    qt_handleKeyEvent(to, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    qt_handleKeyEvent(to, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  });
  repeat.start(30);
  qt_handleKeyEvent(sheet->windowHandle(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  ASSERT_TRUE(wait_until([&] { return repeats >= 60; }, 60000));
  repeat.stop();
  if (QWindow* to = QGuiApplication::focusWindow(); to != nullptr) {
    qt_handleKeyEvent(to, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  }
  EXPECT_EQ(sheet->currentId(), page_oracle) << "the repeats pressed Next";
  EXPECT_TRUE(destination.exists());
  EXPECT_EQ(destination.rows("SELECT id FROM keep_me"), (std::vector<std::string>{"1"}));
}

// What a test saw of the connection animation while Next waited for the worker (polled every 10 ms).
struct animation_watch {
  explicit animation_watch(QWidget* sheet) {
    QObject::connect(&timer, &QTimer::timeout, [this, sheet] {
      auto* dialog = sheet->findChild<dlg_animation*>(QString::number(dlg_animation::dialog_id));
      if (dialog == nullptr || !dialog->isVisible()) return;
      seen_visible = true;
      // A tick moves the picture on only while the worker has not ended (it closes the dialog instead).
      if (dialog->frame() > 0) turned_while_connecting = true;
    });
    timer.start(10);
  }
  QTimer timer;
  bool seen_visible = false;
  bool turned_while_connecting = false;
};

TEST_F(pages_test, a_slow_logon_keeps_the_animation_turning_until_the_worker_connects_then_the_page_moves_on) {
  scoped_env slow("OCISIM_LOGON_DELAY_MS", "2000");
  next();
  fill_oracle("ORCL", "tiger");
  animation_watch watch(sheet);
  QElapsedTimer clock;
  clock.start();
  next();  // returns once the animation dialog has closed
  EXPECT_GE(clock.elapsed(), 2000) << "the logon waited for the delay";
  EXPECT_TRUE(watch.seen_visible) << "the animation was on screen";
  EXPECT_TRUE(watch.turned_while_connecting) << "the GUI thread kept the animation going while the worker waited";
  ASSERT_TRUE(wait_until([&] { return sheet->currentId() == page_postgres; }, 30000)) << "moved on to the PostgreSQL page";
  EXPECT_NE(brevik_convertor::instance()->source(), nullptr);
  EXPECT_EQ(sheet->findChild<dlg_animation*>(), nullptr) << "the animation dialog is gone";
}

TEST_F(pages_test, a_logon_that_fails_at_once_closes_the_animation_and_shows_the_error_without_the_delay) {
  // A wrong host fails at the attach, before the (long) logon delay would begin.
  scoped_env slow("OCISIM_LOGON_DELAY_MS", "60000");
  next();
  fill_oracle("ORCL", "tiger");
  type(1003, "nohost.invalid");
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  QElapsedTimer clock;
  clock.start();
  next();
  EXPECT_LT(clock.elapsed(), 60000) << "no logon delay for a host that does not exist";
  EXPECT_EQ(sheet->currentId(), page_oracle) << "the page stays";
  ASSERT_TRUE(wait_until([&] { return script.finished(); }, 30000)) << "the error box came up";
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString().rfind("ORA-12545: connect failed because target host", 0), 0u)
      << script.seen()[0].text.toStdString();
  EXPECT_EQ(sheet->findChild<dlg_animation*>(), nullptr) << "the animation closed";
  EXPECT_EQ(modal_script::current(), nullptr);
  ASSERT_TRUE(wait_until([&] { return sheet->help_window() != nullptr; }, 30000)) << "then the connection help";
}

TEST_F(pages_test, both_connections_lead_to_the_settings_page_and_back_keeps_what_was_typed) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres) << "connected behind the animation";
  EXPECT_NE(brevik_convertor::instance()->source(), nullptr);
  // No stored host: Local, host and port disabled.
  EXPECT_TRUE(sheet->currentPage()->findChild<QRadioButton*>(QStringLiteral("1329"))->isChecked());
  EXPECT_FALSE(sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1014"))->isEnabled());

  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  fill_pgs("wrong password");
  next();
  EXPECT_EQ(sheet->currentId(), page_postgres);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_NE(script.seen()[0].text.indexOf(QStringLiteral("password")), -1) << script.seen()[0].text.toStdString();

  back();
  ASSERT_EQ(sheet->currentId(), page_oracle);
  EXPECT_EQ(text(1014), "ORCL");
  EXPECT_EQ(text(1013), "tiger");
  EXPECT_EQ(sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1013"))->echoMode(), QLineEdit::Password);
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  EXPECT_EQ(text(1013), "wrong password") << "Back stored the PostgreSQL page too";
  EXPECT_TRUE(sheet->currentPage()->findChild<QRadioButton*>(QStringLiteral("1330"))->isChecked());
  fill_pgs(pg_server().password);
  next();
  EXPECT_EQ(sheet->currentId(), page_settings);
}

// A PostgreSQL "server" that takes the connection and never answers: Next ends in an error box once the
// connect timeout has passed, and the page stays.
TEST_F(pages_test, a_postgresql_server_that_never_answers_ends_in_an_error_box_within_the_connect_timeout) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), 134);
  silent_server server;
  brevik_convertor::instance()->pgs_session.connect_timeout_seconds = 2;  // libpq's least
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  fill_pgs(pg_server().password);
  type(1014, "127.0.0.1");
  type(1015, std::to_string(server.port()));
  QElapsedTimer waited;
  waited.start();
  next();
  // Two attempts (with and without a database) of 2 s each, and room for a loaded machine.
  EXPECT_LT(waited.elapsed(), 12000);
  EXPECT_EQ(sheet->currentId(), 134);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_NE(script.seen()[0].text.indexOf(QStringLiteral("timeout")), -1) << script.seen()[0].text.toStdString();
}

// A "server" on 127.0.0.1 that runs a look the moment a client's connection is waiting, then closes each
// connection unanswered. The look runs on the server's thread: it may read atomics, never widgets.
class looking_server {
 public:
  explicit looking_server(std::function<std::string()> look) : look_(std::move(look)) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        if (!looked_) {
          seen_ = look_();
          looked_ = true;
        }
        const int client = ::accept(socket_, nullptr, nullptr);
        if (client >= 0) ::close(client);
      }
    });
  }
  ~looking_server() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  int port() const { return port_; }
  // What the look saw at the first connection (read once the client has given up).
  std::string seen() const { return looked_ ? seen_ : "(no connection came)"; }

 private:
  std::function<std::string()> look_;
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> looked_{false};
  std::string seen_;
  std::thread thread_;
};

// The PostgreSQL page's connecting window, when it is up.
dlg_animation* connecting_window(QWidget* sheet) {
  return sheet->findChild<dlg_animation*>(QString::fromLatin1(pgs_settings_page::connecting_window_name));
}

// While the server holds the connection, the connecting window is on screen and the GUI thread serves it (the
// connection runs on a worker); the window is gone before the refused connection's box comes.
TEST_F(pages_test, the_postgresql_page_shows_its_connecting_window_while_it_waits) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  std::atomic<bool> window_up{false};
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* window = connecting_window(sheet); window != nullptr && window->isVisible()) window_up = true;
  });
  watch.start(10);
  // The server holds the connection until the GUI thread has seen the window, or gives up after 20 s.
  looking_server server([&window_up] {
    for (int i = 0; i < 2000 && !window_up; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::string(window_up ? "window up" : "no window while the server held the connection");
  });
  modal_script script;
  bool window_under_box = true;
  script.then([&](QWidget* box) {
    auto* window = connecting_window(sheet);
    window_under_box = window != nullptr && window->isVisible();
    modal_script::press(QMessageBox::Ok)(box);
  });
  fill_pgs(pg_server().password);
  type(1014, "127.0.0.1");
  type(1015, std::to_string(server.port()));
  next();
  EXPECT_EQ(sheet->currentId(), page_postgres);
  ASSERT_EQ(script.seen().size(), 1u) << "the refused connection's box";
  EXPECT_EQ(server.seen(), "window up");
  EXPECT_FALSE(window_under_box) << "gone before the error box";
  EXPECT_EQ(connecting_window(sheet), nullptr);
}

// Acts once on the PostgreSQL page's connecting window as soon as it is on screen (polled on the GUI thread),
// and times what follows.
class connecting_window_action {
 public:
  // `find` gives the window: the PostgreSQL page's by default.
  connecting_window_action(QWidget* sheet, std::function<void(dlg_animation&)> act,
                           std::function<dlg_animation*(QWidget*)> find = connecting_window) {
    QObject::connect(&poll_, &QTimer::timeout, [this, sheet, act, find] {
      auto* window = find(sheet);
      if (acted_ || window == nullptr || !window->isVisible()) return;
      acted_ = true;
      since_.start();
      act(*window);
    });
    poll_.start(10);
  }
  bool acted() const { return acted_; }
  qint64 elapsed() const { return since_.elapsed(); }

 private:
  QTimer poll_;
  bool acted_ = false;
  QElapsedTimer since_;
};

// Cancel, Escape and the connecting window's close box end the wait for a server that never answers at once,
// whatever the connect timeout; the page stays usable, the cancelled attempt's late failure shows nothing,
// and a connection to a real server afterwards goes on to the settings page.
TEST_F(pages_test, cancel_escape_or_the_close_box_end_the_wait_for_a_server_that_never_answers) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  ASSERT_EQ(brevik_convertor::instance()->pgs_session.connect_timeout_seconds, 15);
  struct way_out {
    const char* name;
    std::function<void(dlg_animation&)> end_wait;
  };
  const way_out ways[] = {
      {"Cancel", [](dlg_animation& window) {
         QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("2")), Qt::LeftButton);
       }},
      {"Escape", [](dlg_animation& window) {
         QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
         QTest::keyClick(focus, Qt::Key_Escape);
       }},
      {"close box", [](dlg_animation& window) { window.close(); }},
  };
  modal_script boxes;  // nothing should come; whatever does is answered and counted
  for (int i = 0; i < 10; ++i) boxes.then(modal_script::press(QMessageBox::Ok));
  auto* user = sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1012"));
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  for (const way_out& way : ways) {
    {
      silent_server server;
      fill_pgs(pg_server().password);
      type(1014, "127.0.0.1");
      type(1015, std::to_string(server.port()));
      user->setFocus();
      ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == user; })) << way.name;
      connecting_window_action act(sheet, way.end_wait);
      next();  // returns when the wait has ended
      ASSERT_TRUE(act.acted()) << way.name << ": no connecting window";
      EXPECT_LT(act.elapsed(), 2000) << way.name << ": the wait did not end at once";
      EXPECT_EQ(sheet->currentId(), page_postgres) << way.name;
      EXPECT_EQ(connecting_window(sheet), nullptr) << way.name;
      EXPECT_EQ(sheet->focusWidget(), user) << way.name << ": the focus is back in the field";
    }  // the server goes: the cancelled attempt fails at once, alone
  }
  fill_pgs(pg_server().password);
  next();
  EXPECT_EQ(sheet->currentId(), page_settings) << "a later connection works";
  EXPECT_TRUE(boxes.seen().empty()) << boxes.seen().size() << " boxes, the first: "
                                    << (boxes.seen().empty() ? "" : boxes.seen()[0].text.toStdString());
}

// Escape and Cancel end the wait for a slow Oracle logon at once; the Oracle client cannot interrupt a logon,
// so it runs on alone and its outcome shows nothing; a later Next waits for it behind the same window, then
// connects.
TEST_F(pages_test, escape_or_cancel_end_the_wait_for_a_slow_oracle_logon_and_a_later_next_still_connects) {
  scoped_env slow("OCISIM_LOGON_DELAY_MS", "3000");
  next();
  ASSERT_EQ(sheet->currentId(), page_oracle);
  auto* page = dynamic_cast<oracle_settings_page*>(sheet->currentPage());
  ASSERT_NE(page, nullptr);
  auto* user = page->findChild<QLineEdit*>(QStringLiteral("1012"));
  const auto oracle_window = [](QWidget* owner) { return owner->findChild<dlg_animation*>(); };
  struct way_out {
    const char* name;
    std::function<void(dlg_animation&)> end_wait;
  };
  const way_out ways[] = {
      {"Escape", [](dlg_animation& window) {
         QTest::keyClick(window.focusWidget() != nullptr ? window.focusWidget() : &window, Qt::Key_Escape);
       }},
      {"Cancel", [](dlg_animation& window) {
         QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("2")), Qt::LeftButton);
       }},
  };
  modal_script boxes;  // nothing should come; whatever does is answered and counted
  for (int i = 0; i < 10; ++i) boxes.then(modal_script::press(QMessageBox::Ok));
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  for (const way_out& way : ways) {
    fill_oracle("ORCL", "tiger");
    user->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == user; })) << way.name;
    connecting_window_action act(sheet, way.end_wait, oracle_window);
    next();  // returns when the wait has ended
    ASSERT_TRUE(act.acted()) << way.name << ": no connecting window";
    EXPECT_LT(act.elapsed(), 2000) << way.name << ": the wait did not end at once";
    EXPECT_EQ(sheet->currentId(), page_oracle) << way.name;
    EXPECT_EQ(oracle_window(sheet), nullptr) << way.name;
    EXPECT_EQ(sheet->focusWidget(), user) << way.name << ": the focus is back in the field";
    // The abandoned logon ends alone.
    ASSERT_TRUE(wait_until([&] { return !page->running(); }, 30000)) << way.name;
  }
  fill_oracle("ORCL", "wrong");
  connecting_window_action act(sheet, ways[0].end_wait, oracle_window);
  next();
  ASSERT_TRUE(act.acted());
  fill_oracle("ORCL", "tiger");
  next();  // waits for the abandoned (refused) logon, then logs on
  EXPECT_TRUE(wait_until([&] { return sheet->currentId() == page_postgres; }, 30000)) << "a later logon works";
  EXPECT_TRUE(boxes.seen().empty()) << boxes.seen().size() << " boxes, the first: "
                                    << (boxes.seen().empty() ? "" : boxes.seen()[0].text.toStdString());
}

// Escape on the connecting window ends the attempt itself, not only the wait, while the server that never
// answers stays: a Next to the right server right after it goes on without waiting for the cancelled one, and a
// wizard closed after another cancelled attempt ends (its settings stored) as soon as its window does.
TEST_F(pages_test, a_cancelled_connection_ends_at_once_so_neither_a_new_next_nor_the_programs_end_waits_for_it) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  ASSERT_EQ(brevik_convertor::instance()->pgs_session.connect_timeout_seconds, 15);
  silent_server server;
  const auto cancel_a_silent_connection = [&] {
    fill_pgs(pg_server().password);
    type(1014, "127.0.0.1");
    type(1015, std::to_string(server.port()));
    connecting_window_action act(sheet, [](dlg_animation& window) {
      QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
      QTest::keyClick(focus, Qt::Key_Escape);
    });
    next();
    ASSERT_TRUE(act.acted()) << "no connecting window";
    ASSERT_EQ(sheet->currentId(), page_postgres);
  };
  cancel_a_silent_connection();
  fill_pgs(pg_server().password);
  QElapsedTimer waited;
  waited.start();
  next();
  EXPECT_EQ(sheet->currentId(), page_settings);
  // The cancelled attempt would hold the session for its 15 s timeout; a loaded machine connects within 5.
  EXPECT_LT(waited.elapsed(), 5000) << "the new connection waited for the cancelled one";

  back();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  cancel_a_silent_connection();
  waited.restart();
  sheet->close_sheet(QDialog::Rejected);
  program.reset();
  EXPECT_LT(waited.elapsed(), 5000) << "the program's end waited for the cancelled connection";
}

// A refused logon, a server that does not know the role and one that never answers: the box shows the
// engine's own text, as the session says it when asked directly with the same settings.
TEST_F(pages_test, a_refused_connection_shows_the_engines_text_as_it_is) {
  next();
  fill_oracle("ORCL", "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  silent_server silent;
  brevik_convertor* converter = brevik_convertor::instance();
  converter->pgs_session.connect_timeout_seconds = 2;  // libpq's least
  const pg_server_address pg = pg_server();
  struct refusal {
    const char* name;
    std::string port;
    std::string user;
    std::string password;
  };
  // A role whose password is right but that may not log in: the server itself refuses after the logon.
  const std::string no_login = "kx_wizard_no_login";
  pg_admin_exec("DROP ROLE IF EXISTS " + no_login + "; CREATE ROLE " + no_login + " NOLOGIN PASSWORD 'right'");
  const refusal cases[] = {
      {"a wrong password", std::to_string(pg.port), pg.user, "wrong password"},
      {"a role that may not log in", std::to_string(pg.port), no_login, "right"},
      {"a server that never answers", std::to_string(silent.port()), pg.user, pg.password},
  };
  for (const refusal& c : cases) {
    fill_pgs(c.password);
    type(1014, "127.0.0.1");
    type(1015, c.port);
    type(1012, c.user);
    modal_script script;
    script.then(modal_script::press(QMessageBox::Ok));
    next();
    EXPECT_EQ(sheet->currentId(), page_postgres) << c.name;
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    std::string engine_text = "(connected)";
    try {
      converter->connect_pgs_server();
    } catch (const tk_exception& error) {
      engine_text = error.what();
    }
    EXPECT_EQ(script.seen()[0].text.toStdString(), engine_text) << c.name;
  }
  pg_admin_exec("DROP ROLE " + no_login);
}

// After any error box of a connection page the field that had the focus has it again, also when Next was
// clicked with the mouse; the help that opens beside the box of an unreachable Oracle server does not take the
// keyboard: what the user types next goes into the field.
TEST_F(pages_test, after_an_error_box_the_keys_go_to_the_field_that_had_the_focus) {
  struct refused {
    const char* name;
    bool postgres;    // on the PostgreSQL page, else the Oracle page
    const char* port;  // the Oracle port (the wrong one has no listener) or the PostgreSQL port
    const char* password;
    bool help;
  };
  const std::string pg_port = std::to_string(pg_server().port);
  const refused cases[] = {
      {"no Oracle listener", false, "1599", "tiger", true},
      {"a wrong Oracle password", false, "", "wrong", false},
      {"a wrong PostgreSQL password", true, pg_port.c_str(), "wrong", false},
  };
  next();
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  for (const refused& c : cases) {
    if (c.postgres && sheet->currentId() != page_postgres) {
      fill_oracle("ORCL", "tiger");
      next();
      ASSERT_EQ(sheet->currentId(), page_postgres) << c.name;
    }
    if (c.postgres) {
      fill_pgs(c.password);
      type(1015, c.port);
    } else {
      fill_oracle("ORCL", c.password, c.port);
    }
    auto* user = sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1012"));
    user->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == user; })) << c.name;
    modal_script script;
    script.then(modal_script::key(Qt::Key_Return));
    QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton);
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    if (c.help) {
      ASSERT_TRUE(wait_until([&] { return sheet->help_window() != nullptr && sheet->help_window()->isVisible(); }))
          << c.name;
    }
    // Whatever activations are still on their way are served before the keys come.
    EXPECT_TRUE(wait_until([&] {
      return QGuiApplication::focusWindow() == sheet->windowHandle() && QApplication::focusWidget() == user;
    })) << c.name << ": the keyboard is in "
        << (QApplication::focusWidget() == nullptr ? std::string("nothing")
                                                    : QApplication::focusWidget()->objectName().toStdString());
    const QString before = user->text();
    if (QWindow* keyboard = QGuiApplication::focusWindow(); keyboard != nullptr) {
      for (Qt::Key key : {Qt::Key_Z, Qt::Key_Q}) QTest::keyClick(keyboard, key);
    }
    EXPECT_EQ(user->text(), before + QStringLiteral("zq")) << c.name;
    if (sheet->help_window() != nullptr) sheet->help_window()->close();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  }
}

TEST_F(pages_test, save_settings_then_load_settings_bring_the_oracle_settings_back) {
  temp_dir dir;
  auto* finish = dynamic_cast<finish_page*>(program->pages().back().get());
  auto* welcome = dynamic_cast<welcome_page*>(program->pages().front().get());
  ASSERT_NE(finish, nullptr);
  ASSERT_NE(welcome, nullptr);
  brevik_convertor* converter = brevik_convertor::instance();
  converter->store_oracle_settings(u"db.example", u"SCOTT", u"tiger", u"1522");
  converter->set_source_name(u"SALES");
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  script.then(modal_script::choose_file(dir.file("saved")));
  finish->on_store();
  ASSERT_FALSE(read_file_bytes(dir.file("saved.qel")).empty()) << "the extension was appended";
  EXPECT_EQ(read_file_bytes(dir.file("saved.qel")).find("tiger"), std::string::npos) << "no password in clear";

  converter->store_oracle_settings(u"", u"", u"", u"");
  converter->set_source_name(u"");
  script.then(modal_script::choose_file(dir.file("saved.qel")));
  QTest::mouseClick(sheet->currentPage()->findChild<QWidget*>(QStringLiteral("1115")), Qt::LeftButton);
  next();
  ASSERT_EQ(sheet->currentId(), page_oracle);
  EXPECT_EQ(text(1003), "db.example");
  EXPECT_EQ(text(1014), "SALES");
  EXPECT_EQ(text(1004), "1522");
  EXPECT_EQ(text(1013), "tiger");
}

TEST_F(pages_test, save_settings_into_a_folder_that_cannot_be_written_says_so_naming_the_file) {
  temp_dir dir;
  // A plain file where the folder should be: no user, root included, can write below it.
  std::ofstream(dir.file("plain")) << "x";
  const std::string target = dir.file("plain") + "/saved.qel";
  auto* finish = dynamic_cast<finish_page*>(program->pages().back().get());
  ASSERT_NE(finish, nullptr);
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  script.then(modal_script::choose_file(target));
  script.then(modal_script::press(QMessageBox::Ok));
  finish->on_store();
  ASSERT_EQ(script.seen().size(), 3u) << "the mode's question, the file dialog, then the error box";
  EXPECT_EQ(script.seen()[2].text.toStdString(), "The settings profile '" + target + "' cannot be written.");
}

// Save Settings says, before anything is written, which mode the profile holds and what each run of it does
// to the destination (named as the server holds it); No writes nothing, not even the file dialog comes.
TEST_F(pages_test, save_settings_says_the_mode_and_what_it_does_before_anything_is_written) {
  auto* finish = dynamic_cast<finish_page*>(program->pages().back().get());
  ASSERT_NE(finish, nullptr);
  brevik_convertor* converter = brevik_convertor::instance();
  converter->set_destination_name(u"Sales");
  struct mode_case {
    conversion_mode mode;
    bool case_sensitive;
    std::string said;
  };
  const std::string ask = "\n\nDo you want to save the settings with this mode?";
  const mode_case cases[] = {
      {conversion_mode::overwrite_database, false,
       "The settings profile holds mode 0 (overwrite the entire database): it drops and re-creates 'sales' at each "
       "run, and everything the database holds then is lost."},
      {conversion_mode::overwrite_tables, true,
       "The settings profile holds mode 1 (overwrite existing tables only): it drops and re-creates its tables in "
       "'Sales' at each run, and the rows they hold then are lost."},
      {conversion_mode::skip_tables, true,
       "The settings profile holds mode 2 (skip existing tables): it leaves the tables that 'Sales' holds as they "
       "are and makes the others."},
      {conversion_mode::merge, true,
       "The settings profile holds mode 3 (merge): it adds to the tables of 'Sales' the rows whose key they lack "
       "and leaves their rows."},
      {conversion_mode::synchronize, true,
       "The settings profile holds mode 4 (synchronize): it updates the rows of 'Sales' whose key the source holds "
       "and adds the others."},
  };
  for (const mode_case& c : cases) {
    const std::string name = "mode" + std::to_string(mode_number(c.mode));
    converter->settings.mode = c.mode;
    converter->settings.case_sensitive = c.case_sensitive;
    modal_script script;
    script.then(modal_script::press(QMessageBox::No));
    finish->on_store();
    ASSERT_EQ(script.seen().size(), 1u) << name << ": the question alone, no file dialog after No";
    EXPECT_EQ(script.seen()[0].text.toStdString(), c.said + ask) << name;
    EXPECT_EQ(script.seen()[0].object_name.toStdString(), "box_question") << name;
  }
}

// Load Settings replaces the tables and queries chosen with the profile's: after two profiles, the second's
// alone, so a run converts and Save Settings writes nothing the loaded profile does not name. A key the second
// does not give keeps its value.
TEST_F(pages_test, load_settings_of_a_second_profile_keeps_only_its_tables_and_queries) {
  temp_dir dir;
  const std::string first = dir.file("first.qel");
  const std::string second = dir.file("second.qel");
  write_file_bytes(first, "[Generic settings]\r\ndest=FIRSTDB\r\nmode=3\r\n[Selected Tables]\r\nREGIONS\r\n"
                          "Q_FIRST=SELECT 1 FROM dual\r\n[Available Queries]\r\nQ_SPARE=SELECT 2 FROM dual\r\n");
  write_file_bytes(second, "[Generic settings]\r\nmode=2\r\n[Selected Tables]\r\nPRODUCTS\r\n");
  brevik_convertor* converter = brevik_convertor::instance();
  for (const std::string& profile : {first, second}) {
    modal_script script;
    script.then(modal_script::choose_file(profile));
    QTest::mouseClick(sheet->currentPage()->findChild<QWidget*>(QStringLiteral("1115")), Qt::LeftButton);
    ASSERT_EQ(script.seen().size(), 1u) << profile << ": the file dialog alone";
  }
  EXPECT_EQ(converter->selected.entries(), (udb_query_map{{u"PRODUCTS", u""}}));
  EXPECT_TRUE(converter->available_queries.empty());
  EXPECT_EQ(tk_to_utf8(converter->destination_name()), "FIRSTDB") << "a key the second profile does not give";
  EXPECT_EQ(converter->settings.mode, conversion_mode::skip_tables);
}

// Load Settings with a profile whose stored passwords cannot be opened (the key file they were protected with is
// gone): a box says which, in the agent's words, and each connection page shows its password empty, with the
// focus in it; a password remembered from before never stands in.
TEST_F(pages_test, load_settings_names_each_password_that_cannot_be_opened_and_leaves_its_field_empty) {
  std::string sealed;
  std::string error;
  ASSERT_TRUE(protect_seal("tiger", sealed, error)) << error;
  ASSERT_EQ(std::remove(protect_key_path().c_str()), 0) << protect_key_path();
  const pg_server_address pg = pg_server();
  temp_dir dir;
  const std::string path = dir.file("moved.qel");
  write_file_bytes(path, "[Generic settings]\r\nsrc=ORCL\r\n[Oracle settings]\r\nhost=localhost\r\nuser=SCOTT\r\n"
                         "password=" + sealed + "\r\n[pgs settings]\r\nhost=" + pg.host + "\r\nuser=" + pg.user +
                         "\r\npassword=" + sealed + "\r\nport=" + std::to_string(pg.port) + "\r\n");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->store_oracle_settings(u"localhost", u"SCOTT", u"remembered", u"");
  converter->store_pgs_settings(pg.host, pg.user, "remembered", pg.port);

  modal_script script;
  script.then(modal_script::choose_file(path));
  script.then(modal_script::press(QMessageBox::Ok));
  QTest::mouseClick(sheet->currentPage()->findChild<QWidget*>(QStringLiteral("1115")), Qt::LeftButton);
  ASSERT_EQ(script.seen().size(), 2u) << "the file dialog, then the box";
  const std::string why = "The key file " + protect_key_path() + " does not exist";
  EXPECT_EQ(script.seen()[1].text.toStdString(),
            "The stored password of the Oracle server localhost could not be opened: " + why +
                "\n\nThe stored password of the PostgreSQL server " + pg.host + " could not be opened: " + why +
                "\n\nThe passwords are left empty: type each on its connection page.");
  EXPECT_EQ(script.seen()[1].caption.toStdString(), "Kestrova 1.5 Error");

  next();
  ASSERT_EQ(sheet->currentId(), page_oracle);
  auto* oracle_password = sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1013"));
  EXPECT_EQ(text(1013), "");
  EXPECT_EQ(text(1012), "SCOTT") << "the rest of the profile applied";
  EXPECT_EQ(sheet->focusWidget(), oracle_password);
  type(1013, "tiger");
  next();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  EXPECT_EQ(text(1013), "");
  EXPECT_EQ(sheet->focusWidget(), sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1013")));
  type(1013, pg.password);
  next();
  EXPECT_EQ(sheet->currentId(), page_settings) << "the typed passwords connect";
}

// Load Settings with a profile that cannot be used: an error box naming the file, and every setting as it was
// (each profile would point the Oracle page and the run elsewhere, were any of it applied).
TEST_F(pages_test, load_settings_with_an_unusable_profile_says_so_naming_the_file_and_changes_nothing) {
  temp_dir dir;
  const std::string elsewhere =
      "[Oracle settings]\r\nhost=elsewhere.example\r\nport=1600\r\n[Generic settings]\r\nsrc=ELSEWHERE\r\n"
      "dest=ELSEWHERE\r\n";
  const auto profile = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    return dir.file(name);
  };
  struct unusable {
    const char* what;
    std::string path;
    std::string said;  // a part of the box's text, after the file's name
  };
  const std::vector<unusable> cases = {
      {"does not parse", profile("nul.qel", elsewhere + "mode=3\r\n" + std::string("bad\0line\r\n", 10)), "' cannot be read: line 8"},
      {"not a regular file", "/dev/null", "' is not a regular file."},
      {"mode outside 0-4", profile("mode.qel", elsewhere + "mode=5\r\n"), "': the mode is one of 0 to 4."},
      {"port not a number", profile("port.qel", elsewhere + "mode=3\r\n[pgs settings]\r\nport=54x32\r\n"), "' (\"port\" of"},
  };
  brevik_convertor* converter = brevik_convertor::instance();
  for (const unusable& c : cases) {
    SCOPED_TRACE(c.what);
    converter->store_oracle_settings(u"db.example", u"SCOTT", u"tiger", u"1522");
    converter->set_source_name(u"SALES");
    converter->set_destination_name(u"KEPT");
    converter->settings.mode = conversion_mode::skip_tables;
    ASSERT_EQ(sheet->currentId(), page_welcome);
    modal_script script;
    script.then(modal_script::choose_file(c.path));
    script.then(modal_script::press(QMessageBox::Ok));
    QTest::mouseClick(sheet->currentPage()->findChild<QWidget*>(QStringLiteral("1115")), Qt::LeftButton);
    ASSERT_EQ(script.seen().size(), 2u) << "the file dialog, then the error box";
    const std::string said = script.seen()[1].text.toStdString();
    EXPECT_NE(said.find("'" + c.path + c.said), std::string::npos) << said;
    EXPECT_EQ(sheet->currentId(), page_welcome);
    EXPECT_EQ(tk_to_utf8(converter->destination_name()), "KEPT");
    EXPECT_EQ(converter->settings.mode, conversion_mode::skip_tables);
    next();
    ASSERT_EQ(sheet->currentId(), page_oracle);
    EXPECT_EQ(text(1003), "db.example");
    EXPECT_EQ(text(1014), "SALES");
    EXPECT_EQ(text(1004), "1522");
    back();
  }
}

TEST_F(pages_test, the_finish_page_lists_the_runs_messages_and_hands_the_focus_to_finish) {
  sheet->add_run_message("ORDERS, record #3: bad\nvalue");
  sheet->add_run_message("PARTS: gone");
  sheet->setStartId(page_finish);
  sheet->restart();
  QWidget* page = sheet->currentPage();
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("1314"))->text().toStdString(),
            "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
  auto* list = page->findChild<QPlainTextEdit*>(QStringLiteral("1016"));
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(list->isReadOnly());
  EXPECT_EQ(list->toPlainText().toStdString(), "ORDERS, record #3: bad value\n\nPARTS: gone\n\n");
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("1018"))->text().toStdString(), 
            "2 errors were reported; all are listed.");
  EXPECT_FALSE(sheet->button(QWizard::CancelButton)->isEnabled());
  EXPECT_FALSE(sheet->button(QWizard::HelpButton)->isEnabled());
  // The sheet gives the page's first control, the list, the focus as the page comes up; the list hands it on.
  EXPECT_TRUE(wait_until([&] { return sheet->button(QWizard::FinishButton)->hasFocus(); }));
}

// The finish page lists the first 20 of a run's errors and says how many there were.
TEST_F(pages_test, the_finish_page_says_how_many_errors_there_were_beyond_the_twenty_it_lists) {
  env.handler().set_quiet(true);
  for (int i = 1; i <= 25; ++i) {
    env.handler().set_context(u"ORDERS", i);
    env.handler().handle(tk_exception("refused", 0), false);
  }
  sheet->setStartId(page_finish);
  sheet->restart();
  auto* counts = sheet->currentPage()->findChild<QLabel*>(QStringLiteral("1018"));
  ASSERT_NE(counts, nullptr) << "no line that counts the errors";
  EXPECT_EQ(sheet->run_messages().size(), 20u);
  EXPECT_EQ(counts->text().toStdString(), "25 errors were reported; the first 20 are listed.");
  EXPECT_TRUE(counts->isVisible());
}

TEST_F(pages_test, messages_reach_the_error_box_and_the_finish_page_whole_under_a_legacy_code_set) {
  scoped_ansi_codeset latin1("ISO-8859-1");
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  wizard_shell::error(std::string("Table 'Zo\xC3\xAB' cannot be read"));
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text, QString::fromUtf8("Table 'Zo\xC3\xAB' cannot be read"));

  sheet->add_run_message("Zo\xC3\xAB, record #3: refused");
  sheet->setStartId(page_finish);
  sheet->restart();
  auto* list = sheet->currentPage()->findChild<QPlainTextEdit*>(QStringLiteral("1016"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->toPlainText(), QString::fromUtf8("Zo\xC3\xAB, record #3: refused\n\n"));
}

TEST(pgs_port, the_integer_at_the_start_of_the_text) {
  struct port_case {
    const char* text;
    int expected;
  };
  const port_case cases[] = {{"5432", 5432}, {"5432x", 5432}, {"x5432", 0}, {"", 0},
                             {"  -7", -7},   {"+15", 15},     {"99999999999", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(leading_integer(c.text), c.expected) << '"' << c.text << '"';
}

// The settings page, reached through both connections.
class settings_page_test : public pages_test {
 protected:
  void SetUp() override {
    pages_test::SetUp();
    next();
    fill_oracle("ORCL", "tiger");
    next();
    fill_pgs(pg_server().password);
    next();
    ASSERT_EQ(sheet->currentId(), page_settings);
  }
};

TEST_F(settings_page_test, an_empty_name_is_refused_with_the_focus_on_it) {
  type(1004, "");
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  next();
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "You should enter PostgreSQL database name");
  EXPECT_EQ(sheet->currentId(), page_settings);
  EXPECT_EQ(sheet->focusWidget(), sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1004")));
}

TEST_F(settings_page_test, proposes_the_source_name_and_goes_on_without_a_question_for_a_new_database) {
  EXPECT_EQ(text(1004), "ORCL");
  const std::string name = pg_unique_name("kwnew");
  type(1004, name);
  modal_script script;
  next();
  EXPECT_TRUE(script.seen().empty()) << "no dialog for a database that does not exist";
  EXPECT_NE(sheet->currentId(), page_settings);
  EXPECT_EQ(brevik_convertor::instance()->settings.mode, conversion_mode::overwrite_database) << "the mode is left as it was";
}

// Browse keeps the focus once its file dialog is gone; Return there is Next, the sheet's default, and opens
// no second file dialog.
TEST_F(settings_page_test, return_after_browse_presses_next_not_browse_again) {
  type(1004, pg_unique_name("kwbrowse"));
  auto* browse = sheet->currentPage()->findChild<QPushButton*>(QStringLiteral("1105"));
  ASSERT_NE(browse, nullptr);
  modal_script script;
  script.then(modal_script::key(Qt::Key_Escape));
  QTest::mouseClick(browse, Qt::LeftButton);
  ASSERT_EQ(script.seen().size(), 1u) << "Browse opened no file dialog";
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == browse; }));
  script.then(modal_script::key(Qt::Key_Escape));
  QTest::keyClick(browse, Qt::Key_Return);
  EXPECT_TRUE(wait_until([&] { return sheet->currentId() != page_settings; })) << "Return did not press Next";
  EXPECT_EQ(script.seen().size(), 1u) << "Return opened " << script.seen().back().caption.toStdString();
}

TEST_F(settings_page_test, the_overwrite_dialogs_choices_on_an_existing_database) {
  struct choice_case {
    const char* name;
    const char* button;  // radio clicked before OK, or nullptr for Cancel
    conversion_mode mode;
    bool dropped;
    bool moves_on;
  };
  const choice_case cases[] = {{"Cancel", nullptr, conversion_mode::overwrite_database, false, false},
                               {"Merge", "1332", conversion_mode::merge, false, true},
                               {"Synchronize", "1339", conversion_mode::synchronize, false, true},
                               {"Overwrite the entire database", "1329", conversion_mode::overwrite_database, true,
                                true}};
  for (const auto& c : cases) {
    pg_scratch_db destination("kwover");
    brevik_convertor::instance()->settings.mode = conversion_mode::skip_tables;
    type(1004, destination.name());
    modal_script script;
    script.then([&](QWidget* dialog) {
      if (c.button == nullptr) {
        modal_script::click(QStringLiteral("2"))(dialog);
        return;
      }
      dialog->findChild<QRadioButton*>(QString::fromLatin1(c.button))->click();
      modal_script::click(QStringLiteral("1"))(dialog);
    });
    next();
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    EXPECT_EQ(script.seen()[0].object_name.toStdString(), "133");
    EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova 1.5 Warning");
    EXPECT_EQ(sheet->currentId() != page_settings, c.moves_on) << c.name;
    EXPECT_EQ(brevik_convertor::instance()->settings.mode, c.button == nullptr ? conversion_mode::skip_tables : c.mode) << c.name;
    EXPECT_EQ(pg_database_exists(destination.name()), !c.dropped) << c.name;
    if (sheet->currentId() != page_settings) sheet->back();
    ASSERT_EQ(sheet->currentId(), page_settings);
  }
}

// A destination that another run is converting (it holds the database's mark) is refused with a message and
// left alone; once free, Next makes it this wizard's until Back leaves the settings page.
TEST_F(settings_page_test, a_database_that_another_run_converts_is_refused_and_left_alone) {
  pg_scratch_db destination("kwbusy");
  const std::int64_t key = pgs_destination_lock_key(wide(destination.name()));
  auto other_run = pg_admin_connect();
  pqxx::nontransaction other(*other_run);
  const auto try_mark = [&] { return other.exec_params("SELECT pg_try_advisory_lock($1)", key)[0][0].as<bool>(); };
  ASSERT_TRUE(try_mark());
  brevik_convertor::instance()->settings.mode = conversion_mode::overwrite_database;
  type(1004, destination.name());

  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  next();
  ASSERT_EQ(script.seen().size(), 1u) << "an error box, and no overwrite question";
  EXPECT_EQ(script.seen()[0].text.toStdString(), "The PostgreSQL database '" + destination.name() +
                                                     "' is being converted by another run. This run stops and "
                                                     "changes nothing.");
  EXPECT_EQ(sheet->currentId(), page_settings);
  EXPECT_TRUE(destination.exists());

  other.exec("SELECT pg_advisory_unlock_all()");
  script.then([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>(QStringLiteral("1332"))->click();
    modal_script::click(QStringLiteral("1"))(dialog);
  });
  next();
  ASSERT_EQ(script.seen().size(), 2u);
  EXPECT_NE(sheet->currentId(), page_settings);
  EXPECT_FALSE(try_mark()) << "the wizard holds its destination from the settings page on";
  sheet->back();
  ASSERT_EQ(sheet->currentId(), page_settings);
  EXPECT_FALSE(try_mark()) << "back on the settings page, the destination is still the one checked";
  back();
  ASSERT_NE(sheet->currentId(), page_settings);
  EXPECT_TRUE(try_mark()) << "Back from the settings page gives the destination up";
}

// After "Overwrite the entire database" has dropped the destination (on this page, at once), every way out says
// so in its question: Cancel, Escape and the close box on a later page, and Back from this page to one before
// it. A wizard closed then still ends its log with the end line, after a line naming what was dropped.
TEST_F(settings_page_test, every_way_out_after_the_overwrite_says_that_the_destination_was_dropped) {
  temp_dir dir;
  const std::string log = dir.file("wizard.log");
  pg_scratch_db destination("kwdrop");
  type(1004, destination.name());
  type(1005, log);
  modal_script script;
  script.then([](QWidget* dialog) {
    dialog->findChild<QRadioButton*>(QStringLiteral("1329"))->click();
    modal_script::click(QStringLiteral("1"))(dialog);
  });
  next();
  ASSERT_EQ(sheet->currentId(), page_tables);
  ASSERT_FALSE(pg_database_exists(destination.name()));
  const std::string dropped =
      "The destination database '" + destination.name() + "' has already been dropped: nothing it held is left.";
  const std::string exit_question = dropped + "\n\nAre you sure you want to exit the wizard?";
  struct way_out {
    const char* name;
    int page;  // where it is taken
    std::function<void()> take;
    std::string question;
  };
  const auto cancel = [&] { QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton); };
  const way_out ways[] = {
      {"Cancel", page_tables, cancel, exit_question},
      {"Escape", page_tables, [&] { QTest::keyClick(sheet, Qt::Key_Escape); }, exit_question},
      {"the close box", page_tables, [&] { sheet->close(); }, exit_question},
      {"Back to the PostgreSQL page", page_settings, [&] { back(); }, dropped + "\n\nAre you sure you want to go back?"},
      {"Cancel on the settings page", page_settings, cancel, exit_question},
  };
  for (const way_out& way : ways) {
    if (sheet->currentId() != way.page) back();
    ASSERT_EQ(sheet->currentId(), way.page) << way.name;
    modal_script asked;
    asked.then(modal_script::press(QMessageBox::No));
    way.take();
    ASSERT_EQ(asked.seen().size(), 1u) << way.name;
    EXPECT_EQ(asked.seen()[0].text.toStdString(), way.question) << way.name;
    EXPECT_EQ(sheet->currentId(), way.page) << way.name << ": No stays";
    EXPECT_TRUE(sheet->isVisible()) << way.name;
  }

  // Yes to the exit question: the log ends with the end line, as every run's log does.
  modal_script asked;
  asked.then(modal_script::press(QMessageBox::Yes));
  QTimer::singleShot(0, sheet, [this] { QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton); });
  EXPECT_EQ(program->run(), QDialog::Rejected);
  ASSERT_EQ(asked.seen().size(), 1u);
  tk_logger::instance()->finish();
  const std::string written = read_file_bytes(log);
  EXPECT_NE(written.find("Deleting PostgreSQL database"), std::string::npos) << written;
  const std::string ending =
      "The wizard closes before its run. " + dropped + "\r\nThe run was stopped before its end.\r\n";
  ASSERT_GE(written.size(), ending.size()) << written;
  EXPECT_EQ(written.substr(written.size() - ending.size()), ending) << written;
}

TEST_F(settings_page_test, check_boxes_toggle_once_per_click_and_the_options_reach_the_converter) {
  auto* definitions = sheet->currentPage()->findChild<QCheckBox*>(QStringLiteral("1228"));
  const bool before = definitions->isChecked();
  QTest::mouseClick(definitions, Qt::LeftButton, {}, QPoint(6, definitions->height() / 2));
  EXPECT_NE(definitions->isChecked(), before);
  type(1004, pg_unique_name("kwopt"));
  next();
  EXPECT_EQ(brevik_convertor::instance()->settings.only_definitions, !before);
}

// The log field takes what a profile's "logfile" takes: a name ending in ".log", new or a regular file of the
// user's own with one name. Anything else is refused naming it and why, before anything is written.
TEST_F(settings_page_test, the_log_field_refuses_what_is_not_a_log_file_of_ones_own_and_writes_nothing) {
  temp_dir dir;
  const std::string precious = "precious\n";
  const std::string important = dir.file("important.txt");
  write_file_bytes(important, precious);
  const std::string linked = dir.file("link.log");
  const std::string second = dir.file("second.log");
  const std::string pipe = dir.file("pipe.log");
  ASSERT_EQ(::symlink(important.c_str(), linked.c_str()), 0);
  ASSERT_EQ(::link(important.c_str(), second.c_str()), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  type(1004, pg_unique_name("kwlog"));
  struct refused_case {
    const char* name;
    std::string path;
    std::string why;
  };
  const refused_case cases[] = {
      {"a file that is not a log", important, "its name does not end in \".log\""},
      {"a symbolic link to it", linked, "it is a symbolic link"},
      {"a second name of it", second, "it is not a regular file of yours with one name (a hard link has two)"},
      {"a pipe", pipe, "it is not a regular file but a pipe, a device or a socket"},
  };
  for (const refused_case& c : cases) {
    type(1005, c.path);
    modal_script script;
    script.then(modal_script::press(QMessageBox::Ok));
    next();
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    EXPECT_EQ(script.seen()[0].text.toStdString(),
              "The log file '" + c.path + "' cannot be used: " + c.why +
                  ". The log goes only to a new file or to a log file of your own (a name ending in \".log\", a "
                  "regular file you own, not a symbolic or hard link), since its first line empties it.")
        << c.name;
    EXPECT_EQ(sheet->currentId(), page_settings) << c.name;
    EXPECT_FALSE(tk_logger::instance()->enabled()) << c.name << ": the log was switched on";
    EXPECT_EQ(read_file_bytes(important), precious) << c.name;
  }
}

// A log file that holds something is emptied only after a question naming it: whole while it is up, after No,
// and after Back; Yes hands it to the run's log.
TEST_F(settings_page_test, the_log_field_asks_before_it_empties_an_existing_log_file) {
  temp_dir dir;
  const std::string precious = "precious\n";
  const std::string old_log = dir.file("old.log");
  write_file_bytes(old_log, precious);
  type(1004, pg_unique_name("kwlog"));
  type(1005, old_log);
  const std::string question = "The log file '" + old_log + "' already exists.\nDo you want to replace it with the run's log?";

  modal_script asked;
  std::string while_asked;
  asked.then([&](QWidget* box) {
    while_asked = read_file_bytes(old_log);
    modal_script::press(QMessageBox::No)(box);
  });
  next();
  ASSERT_EQ(asked.seen().size(), 1u);
  EXPECT_EQ(asked.seen()[0].text.toStdString(), question);
  EXPECT_EQ(while_asked, precious) << "changed before the answer";
  EXPECT_EQ(sheet->currentId(), page_settings) << "No stays";
  EXPECT_EQ(sheet->focusWidget(), sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1005")));
  tk_log(3, "%s", "a line after No");
  EXPECT_EQ(read_file_bytes(old_log), precious) << "No kept the file";

  back();
  ASSERT_EQ(sheet->currentId(), page_postgres);
  tk_log(3, "%s", "a line after Back");
  EXPECT_EQ(read_file_bytes(old_log), precious) << "Back took the file without asking";
  next();
  ASSERT_TRUE(wait_until([&] { return sheet->currentId() == page_settings; }));
  EXPECT_EQ(text(1005), old_log) << "the name is kept for Next";

  asked.then(modal_script::press(QMessageBox::Yes));
  next();
  ASSERT_EQ(asked.seen().size(), 2u);
  EXPECT_EQ(asked.seen()[1].text.toStdString(), question);
  EXPECT_NE(sheet->currentId(), page_settings) << "Yes goes on";
  tk_log(3, "%s", "a line after Yes");
  const std::string written = read_file_bytes(old_log);
  EXPECT_EQ(written.find("precious"), std::string::npos) << written;
  EXPECT_NE(written.find("a line after Yes"), std::string::npos) << written;
}

// Browse for the log offers a save dialog for .log files, whose name gets the extension.
TEST_F(settings_page_test, browse_for_the_log_offers_a_save_dialog_for_log_files) {
  temp_dir dir;
  modal_script script;
  QString mode;
  QStringList filters;
  script.then([&](QWidget* window) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog != nullptr) {
      mode = dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("save") : QStringLiteral("open");
      filters = dialog->nameFilters();
    }
    modal_script::choose_file(dir.file("picked"))(window);
  });
  QTest::mouseClick(sheet->currentPage()->findChild<QWidget*>(QStringLiteral("1105")), Qt::LeftButton);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(mode.toStdString(), "save");
  EXPECT_EQ(filters.join(u'|').toStdString(), "Log Files (.log) (*.log)");
  EXPECT_EQ(text(1005), dir.file("picked.log"));
}

// The database name field has its Alt letter, and the overwrite question names the database it asks about.
TEST_F(settings_page_test, the_name_field_has_an_alt_letter_and_the_overwrite_question_names_the_database) {
  auto* name = sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1004"));
  QTest::keyClick(sheet->currentPage()->findChild<QLineEdit*>(QStringLiteral("1005")), Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(sheet->focusWidget(), name) << "Alt+D";

  pg_scratch_db destination("kwnamed");
  type(1004, destination.name());
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));
  next();
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(),
            "The destination database '" + destination.name() +
                "' already exists. Select one of the options below. Click 'Help' button for more information.");
}

}  // namespace
