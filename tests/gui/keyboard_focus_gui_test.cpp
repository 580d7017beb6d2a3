// The wizard used from the keyboard: Alt+letter choices followed at once by Return, the focus of every kind
// of box (on its default button when it opens, back where it was when it closes), Return in a page's text
// field, Ctrl+C on a box's text, a worker's box that waits for the exit question instead of hiding it, and
// one Alt letter per control on every page.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "converter/error_handler.h"
#include "gui/fixtures/gui_support.h"
#include "support/test_env.h"
#include "toolkit/tk_exception.h"
#include "wizard/framework/error_dialogs.h"
#include "wizard/framework/overwrite_dialog.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/brevik_program.h"

namespace {

// A key as a person types it: to the window, which hands it to its focus widget (shortcuts first).
void type_key(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr || target->window() != window) target = window;
  QTest::keyClick(target, key, modifiers);
}

TEST(overwrite_dialog_keys, alt_letter_then_return_at_once_uses_the_choice_just_made) {
  struct key_case {
    const char* name;
    std::vector<Qt::Key> letters;  // each with Alt, back to back, then Return
    conversion_mode expected;
  };
  const key_case cases[] = {
      {"Alt+T", {Qt::Key_T}, conversion_mode::overwrite_tables},
      {"Alt+S", {Qt::Key_S}, conversion_mode::skip_tables},
      {"Alt+M", {Qt::Key_M}, conversion_mode::merge},
      {"Alt+Y", {Qt::Key_Y}, conversion_mode::synchronize},
      {"Alt+M, Alt+O", {Qt::Key_M, Qt::Key_O}, conversion_mode::overwrite_database},
      {"Alt+T, Alt+M", {Qt::Key_T, Qt::Key_M}, conversion_mode::merge},
  };
  for (const auto& c : cases) {
    wizard_test_env env;
    modal_script script;
    script.then([&](QWidget* dialog) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << c.name;
      // No event is served between the keys: a person's Return 20 ms after the letter.
      for (Qt::Key letter : c.letters) type_key(dialog, letter, Qt::AltModifier);
      type_key(dialog, Qt::Key_Return);
    });
    overwrite_dlg3 dialog(1014, u"The database 'ORDERS' exists.", nullptr);
    EXPECT_EQ(ui_gateway::exec_modal(dialog), QDialog::Accepted) << c.name;
    EXPECT_EQ(dialog.mode(), c.expected) << c.name;
  }
}

// A row the run cannot write, reported on the run's thread; an Abort (or a closed wizard) stops the caller.
void report_from_worker(error_handler& handler) {
  try {
    handler.handle(tk_exception("ORDERS, record #9: duplicate key", 0), false);
  } catch (const tk_final_exception&) {
  }
}

// A shown sheet whose page has a text field with the focus, as when a person types into a page.
class focus_test : public testing::Test {
 protected:
  void SetUp() override {
    sheet = std::make_unique<wizard_shell>(u"Kestrova Conversion Wizard", 501, 311, 312);
    first = new scripted_page(page_oracle, button_next, flag_has_help);
    second = new scripted_page(page_postgres, buttons_back_next, flags_none);
    field = new QLineEdit(first);
    field->setObjectName(QStringLiteral("1003"));
    auto* layout = new QVBoxLayout(first);
    layout->addWidget(field);
    sheet->add_page(first);
    sheet->add_page(second);
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    field->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }));
  }
  void TearDown() override { sheet.reset(); }

  wizard_test_env env;
  std::unique_ptr<wizard_shell> sheet;
  scripted_page* first = nullptr;
  scripted_page* second = nullptr;
  QLineEdit* field = nullptr;
};

TEST_F(focus_test, every_kind_of_box_opens_with_the_focus_on_its_default_button_and_gives_it_back) {
  struct box_case {
    const char* name;
    std::function<void()> open;
    QString default_button;  // the text of a message box's button, or a dialog button's object name
  };
  std::atomic<bool> answer{false};
  const box_case cases[] = {
      {"error", [] { wizard_shell::error(u"The file cannot be read."); }, QStringLiteral("OK")},
      {"message", [] { wizard_shell::message(u"The settings were saved."); }, QStringLiteral("OK")},
      {"question, Yes the default", [&] { answer = wizard_shell::question(u"Go on?"); }, QStringLiteral("&Yes")},
      {"exit question, No the default",
       [&] { answer = wizard_shell::question(u"Are you sure you want to exit the wizard?", true); },
       QStringLiteral("&No")},
      {"row error (continue or abort)",
       [&] { env.handler().handle(tk_exception("ORDERS, record #7: value too long", 0), false); },
       QStringLiteral("2")},
      {"overwrite question",
       [&] {
         overwrite_dlg3 dialog(1014, u"The database exists.", sheet.get());
         ui_gateway::exec_modal(dialog);
       },
       QStringLiteral("1")},
      {"internal error",
       [&] {
         dlg_error_ex dialog(u"Internal error: \ncode=42", sheet.get());
         ui_gateway::exec_modal(dialog);
       },
       QStringLiteral("1112")},
  };
  for (const auto& c : cases) {
    QPointer<QWidget> focused_in_box;
    QString default_name;
    modal_script script;
    script.then([&](QWidget* box) {
      ASSERT_TRUE(wait_until([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->window() == box && qobject_cast<QPushButton*>(focus) != nullptr;
      })) << c.name << ": no button of the box has the focus";
      focused_in_box = QApplication::focusWidget();
      auto* button = qobject_cast<QPushButton*>(focused_in_box.data());
      default_name = qobject_cast<QMessageBox*>(box) != nullptr ? button->text() : button->objectName();
      EXPECT_TRUE(button->isDefault()) << c.name;
      // Return goes where the focus is: the default button closes the box.
      QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    c.open();
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    EXPECT_EQ(default_name, c.default_button) << c.name;
    EXPECT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }))
        << c.name << ": the text field has not got the focus back";
    EXPECT_EQ(QApplication::activeWindow(), sheet.get()) << c.name;
  }
}

// A key as the window system delivers it to a window: fresh or auto-repeated.
void system_key(QWidget* window, QEvent::Type type, Qt::Key key, bool repeat,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  qt_handleKeyEvent(window->windowHandle(), type, key, modifiers, text, repeat);
  QCoreApplication::processEvents();
}

// A key held down: its press, the repeats the window system sends while it stays down (X11 sends each as a
// release and a press, both marked), then its release.
void hold_key(QWidget* window, Qt::Key key, int repeats, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString()) {
  system_key(window, QEvent::KeyPress, key, false, modifiers, text);
  for (int i = 0; i < repeats; ++i) {
    system_key(window, QEvent::KeyRelease, key, true, modifiers, text);
    system_key(window, QEvent::KeyPress, key, true, modifiers, text);
  }
  system_key(window, QEvent::KeyRelease, key, false, modifiers, text);
}

TEST_F(focus_test, a_held_return_presses_next_once) {
  field->setText(QStringLiteral("orders"));
  hold_key(sheet.get(), Qt::Key_Return, 20, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(first->nexts, 1);
  EXPECT_EQ(second->nexts, 0) << "a repeat pressed the next page's button";
  EXPECT_EQ(sheet->currentId(), page_postgres);
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(focus_test, a_held_alt_letter_toggles_its_check_box_once) {
  auto* option = new QCheckBox(QStringLiteral("Con&vert table definitions only"), first);
  first->layout()->addWidget(option);
  option->show();
  sheet->restart();  // the page takes its check boxes' letters at once on activation
  field->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }));
  int toggles = 0;
  QObject::connect(option, &QCheckBox::toggled, [&] { ++toggles; });
  hold_key(sheet.get(), Qt::Key_V, 9, Qt::AltModifier, QStringLiteral("v"));
  EXPECT_EQ(toggles, 1) << "each repeat toggled it again";
  EXPECT_EQ(field->text().toStdString(), "");
}

TEST_F(focus_test, a_box_opened_under_a_held_return_waits_for_a_fresh_press) {
  bool up_after_repeats = false;
  first->on_next_effect = [] { wizard_shell::message(u"You should enter Oracle database name"); };
  modal_script script;
  script.then([&](QWidget* box) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    for (int i = 0; i < 10; ++i) {
      system_key(box, QEvent::KeyRelease, Qt::Key_Return, true);
      system_key(box, QEvent::KeyPress, Qt::Key_Return, true);
    }
    system_key(box, QEvent::KeyRelease, Qt::Key_Return, false);
    up_after_repeats = box->isVisible();
    // Pressed anew, some time after the release (which the events here do not carry).
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  });
  system_key(sheet.get(), QEvent::KeyPress, Qt::Key_Return, false);
  system_key(sheet.get(), QEvent::KeyRelease, Qt::Key_Return, false);
  EXPECT_TRUE(up_after_repeats) << "the repeats of the Return that opened the box closed it";
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(first->nexts, 1);
}

TEST_F(focus_test, alt_with_a_letter_types_nothing_into_a_field) {
  struct alt_case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
  };
  const alt_case cases[] = {{Qt::Key_T, Qt::AltModifier, QStringLiteral("t")},
                            {Qt::Key_Q, Qt::AltModifier, QStringLiteral("q")},
                            {Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("T")},
                            {Qt::Key_7, Qt::AltModifier, QStringLiteral("7")}};
  field->setText(QStringLiteral("ORDERS"));
  for (const auto& c : cases) {
    system_key(sheet.get(), QEvent::KeyPress, c.key, false, c.modifiers, c.text);
    system_key(sheet.get(), QEvent::KeyRelease, c.key, false, c.modifiers, c.text);
    EXPECT_EQ(field->text().toStdString(), "ORDERS") << "Alt+" << c.text.toStdString();
  }
  // Without Alt the letter is typed as ever.
  system_key(sheet.get(), QEvent::KeyPress, Qt::Key_T, false, Qt::NoModifier, QStringLiteral("t"));
  EXPECT_EQ(field->text().toStdString(), "ORDERSt");
  EXPECT_EQ(sheet->currentId(), page_oracle);
}

// The overwrite question comes up while the Return that pressed Next is still down: neither its repeats nor a
// repeat the window system did not mark confirm "Overwrite the entire database"; a press of its own does.
TEST_F(focus_test, overwrite_the_entire_database_needs_a_return_pressed_while_the_question_is_up) {
  int result = -1;
  conversion_mode mode = conversion_mode::merge;
  first->next_result = page_stay;
  first->on_next_effect = [&] {
    overwrite_dlg3 dialog(1014, u"The database 'ORDERS' exists.", sheet.get());
    result = ui_gateway::exec_modal(dialog);
    mode = dialog.mode();
  };
  std::vector<std::string> still_up;
  modal_script script;
  script.then([&](QWidget* dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    const auto step = [&](const char* name, QEvent::Type type, bool repeat) {
      system_key(dialog, type, Qt::Key_Return, repeat);
      if (dialog->isVisible()) still_up.push_back(name);
    };
    step("repeat", QEvent::KeyPress, true);
    step("unmarked repeat", QEvent::KeyPress, false);
    step("release", QEvent::KeyRelease, false);
    // Pressed anew (a person's press comes some time after the release, which the events here do not carry).
    QTest::keyPress(dialog->focusWidget(), Qt::Key_Return);
    if (dialog->isVisible()) still_up.push_back("fresh press");
  });
  system_key(sheet.get(), QEvent::KeyPress, Qt::Key_Return, false);
  system_key(sheet.get(), QEvent::KeyRelease, Qt::Key_Return, false);
  EXPECT_EQ(still_up, (std::vector<std::string>{"repeat", "unmarked repeat", "release"}));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(mode, conversion_mode::overwrite_database);
}

TEST_F(focus_test, return_in_a_pages_text_field_presses_next) {
  QTest::keyClicks(field, QStringLiteral("orders"));
  QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
  EXPECT_EQ(first->nexts, 1);
  EXPECT_EQ(sheet->currentId(), page_postgres);
}

TEST_F(focus_test, ctrl_c_copies_an_error_boxs_selection_or_its_whole_text) {
  struct copy_case {
    const char* name;
    std::function<void()> open;
    QString text;
  };
  const copy_case cases[] = {
      {"error box", [] { wizard_shell::error(u"ORA-12541: TNS:no listener"); },
       QStringLiteral("ORA-12541: TNS:no listener")},
      {"row error", [&] { env.handler().handle(tk_exception("value too long for <NAME>", 0), false); },
       QStringLiteral("value too long for <NAME>")},
      {"internal error",
       [&] {
         dlg_error_ex dialog(u"Internal error: \ncode=6f72", sheet.get());
         ui_gateway::exec_modal(dialog);
       },
       QStringLiteral("Internal error: \ncode=6f72")},
  };
  for (const auto& c : cases) {
    QString whole;
    QString part;
    QString shown;
    modal_script script;
    script.then([&](QWidget* box) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(box)) << c.name;
      auto* label = qobject_cast<QMessageBox*>(box) != nullptr
                        ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))
                        : box->findChild<QLabel*>(QStringLiteral("1320"));
      ASSERT_NE(label, nullptr) << c.name;
      shown = label->text();
      QApplication::clipboard()->clear();
      QTest::keyClick(box->windowHandle(), Qt::Key_C, Qt::ControlModifier);
      whole = QApplication::clipboard()->text();
      // Selected with the mouse: a drag over the first characters (here set directly).
      label->setSelection(0, 9);
      QTest::keyClick(box->windowHandle(), Qt::Key_C, Qt::ControlModifier);
      part = QApplication::clipboard()->text();
      QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
    });
    c.open();
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    EXPECT_TRUE(shown.endsWith(c.text)) << c.name << ": " << shown.toStdString();
    EXPECT_EQ(whole, shown) << c.name;
    EXPECT_EQ(part, shown.left(9)) << c.name;
  }
}

TEST_F(focus_test, a_workers_row_error_waits_until_the_exit_question_is_answered) {
  std::atomic<int> worker_state{0};  // 1 asking, 2 answered
  std::thread worker;
  modal_script script;
  bool row_error_waited = false;
  script.then([&](QWidget* question) {
    // The run meets a row it cannot write while the exit question is up.
    worker = std::thread([&] {
      worker_state = 1;
      report_from_worker(env.handler());
      worker_state = 2;
    });
    row_error_waited = wait_until([&] { return env.gateway().boxes_waiting() == 1; });
    EXPECT_EQ(modal_script::current(), question) << "the row error came up over the question";
    modal_script::press(QMessageBox::No)(question);
  });
  script.then(modal_script::click(QStringLiteral("2")));
  EXPECT_FALSE(wizard_shell::question(u"Are you sure you want to exit the wizard?", true));
  ASSERT_TRUE(wait_until([&] { return worker_state == 2; }));
  worker.join();
  EXPECT_TRUE(row_error_waited);
  ASSERT_EQ(script.seen().size(), 2u);
  EXPECT_EQ(script.seen()[0].object_name.toStdString(), "box_question");
  EXPECT_EQ(script.seen()[1].object_name.toStdString(), "115");
}

TEST_F(focus_test, yes_to_the_exit_question_lets_a_waiting_row_error_go_unasked) {
  std::atomic<int> worker_state{0};
  std::thread worker;
  modal_script script;
  script.then([&](QWidget* question) {
    worker = std::thread([&] {
      report_from_worker(env.handler());
      worker_state = 2;
    });
    ASSERT_TRUE(wait_until([&] { return env.gateway().boxes_waiting() == 1; }));
    modal_script::press(QMessageBox::Yes)(question);
  });
  EXPECT_TRUE(wizard_shell::question(u"Are you sure you want to exit the wizard?", true));
  // As the progress page does on Yes: the run's boxes answer at once from here.
  env.gateway().close();
  ASSERT_TRUE(wait_until([&] { return worker_state == 2; }));
  worker.join();
  EXPECT_EQ(script.seen().size(), 1u) << "no row error after the wizard was closed";
}

// The Alt letter of a control's text ("S&kip" is K), or 0.
QChar alt_letter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
    ++i;
  }
  return QChar();
}

// Load Settings... has the focus when the welcome page opens; Return there is still Next, the sheet's default,
// and opens no file dialog.
TEST(welcome_page_keys, return_with_the_focus_on_load_settings_presses_next) {
  scoped_settings_home settings;
  wizard_test_env env;
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  ASSERT_EQ(sheet.currentId(), page_welcome);
  auto* load = sheet.currentPage()->findChild<QPushButton*>(QStringLiteral("1115"));
  ASSERT_NE(load, nullptr);
  load->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == load; }));

  modal_script script;
  script.then(modal_script::key(Qt::Key_Escape));
  type_key(&sheet, Qt::Key_Return);
  EXPECT_TRUE(wait_until([&] { return sheet.currentId() == page_oracle; }))
      << "stayed on page " << sheet.currentId();
  EXPECT_TRUE(script.seen().empty()) << "Return opened " << script.seen().front().caption.toStdString();
  sheet.close_sheet(QDialog::Rejected);
}

TEST(alt_letters, no_two_controls_of_a_page_share_one) {
  scoped_settings_home settings;
  wizard_test_env env;
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();
  for (const int id : sheet.sheet_order()) {
    wizard_page_base* page = sheet.find_page(id);
    ASSERT_NE(page, nullptr);
    std::map<QChar, QString> owners;
    const auto take = [&](const QString& text) {
      const QChar letter = alt_letter(text);
      if (letter.isNull()) return;
      const auto [at, added] = owners.emplace(letter, text);
      EXPECT_TRUE(added) << "page " << id << ": Alt+" << QString(letter).toStdString() << " is both \""
                         << at->second.toStdString() << "\" and \"" << text.toStdString() << "\"";
    };
    // The sheet's own buttons with a letter: Back and Next.
    take(sheet.buttonText(QWizard::CustomButton1));
    take(sheet.buttonText(QWizard::NextButton));
    for (QWidget* control : page->findChildren<QWidget*>()) {
      // Hidden ones too: the tables page shows its Add Query button only once it is activated.
      if (auto* button = qobject_cast<QAbstractButton*>(control); button != nullptr) take(button->text());
      if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->buddy() != nullptr) take(label->text());
      if (auto* group = qobject_cast<QGroupBox*>(control); group != nullptr) take(group->title());
    }
  }
}

}  // namespace
