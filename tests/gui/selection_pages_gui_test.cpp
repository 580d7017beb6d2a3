// The tables page, its Add Query dialog and the views page against an ocisim source, driven as a person
// would: moving entries both ways, the question on an empty selection, adding, testing and editing
// queries, and what Next hands to the converter.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "converter/brevik_convertor.h"
#include "gui/fixtures/gui_support.h"
#include "support/ocisim_service.h"
#include "support/text.h"
#include "wizard/framework/set_query_dlg.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/qel_sel_tables_page.h"
#include "wizard/pages/qel_sel_views_page.h"

namespace {

using names = std::vector<std::string>;

// These texts are compared character for character with what the boxes show, so rewording a
// message in the wizard means changing it here too.
constexpr auto no_tables_question = "There are no tables selected. Continue anyway?";
constexpr auto duplicate_text = "Duplicate table name. Try again.";
// An empty query under Test Query gives this text alone. The cases in which the server rejects the
// query spell the same sentence out and add an empty line and the ORA- message, so both places
// have to change together.
constexpr auto syntax_text =
    "You have an error in your query syntax. Make sure that it is a correct SQL SELECT-statement.";

// ocisim folds unquoted names to upper case; "alpha" keeps its case, so the lists' order (letter case
// ignored) differs from the code-unit order.
constexpr auto schema =
    "CREATE TABLE zeta (a NUMBER);\n"
    "CREATE TABLE \"alpha\" (a NUMBER);\n"
    "CREATE TABLE beta (a NUMBER);\n"
    "CREATE TABLE parts (id NUMBER(9) PRIMARY KEY, name VARCHAR2(20));\n"
    "INSERT INTO parts VALUES (1, 'bolt');\n"
    "CREATE VIEW cheap_parts AS SELECT id FROM parts WHERE id < 10;\n";

// Reads the rows from top to bottom, so comparing the result with an expected vector checks the
// order of the list and the absence of duplicates as well as its members.
names entries(const QListWidget* list) {
  names result;
  for (int i = 0; i < list->count(); ++i) result.push_back(list->item(i)->text().toStdString());
  return result;
}

// Reports the current entry, which in Qt is separate from the selected one: after a Ctrl-click an
// entry can be current and yet not selected. An empty list, or one with no current row, gives
// "(none)", which the expectations below use as a plain value.
std::string current(const QListWidget* list) {
  return list->currentItem() == nullptr ? "(none)" : list->currentItem()->text().toStdString();
}

// The match respects letter case, so a name has to be written as the list shows it ("BETA", not
// "beta"). A failed assert ends only this helper, not the test that called it; the current entry
// then stays what it was.
void make_current(QListWidget* list, const std::string& name) {
  const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << name;
  list->setCurrentItem(found.front());
}

// Works with real mouse events at the centre of the entry, so the list's own double-click handling
// is exercised. An entry outside the visible part has no point in the viewport to click on, hence
// the scrolling before its rectangle is taken.
void double_click(QListWidget* list, const std::string& name) {
  const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << name;
  list->scrollToItem(found.front());
  const QPoint where = list->visualItemRect(found.front()).center();
  // A person's double-click begins with an ordinary click, and an item view takes the second one
  // as a double-click only on the entry that was pressed just before.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where);
}

// Fills the query dialog on screen and clicks one of its buttons (by id).
modal_script::action fill_and_click(const std::string& name, const std::string& query, const char* button) {
  // The action runs later, when the dialog is on screen, so the two strings are captured by value.
  // The button id is captured as a bare pointer and has to outlive the script; the callers pass
  // string literals.
  return [name, query, button](QWidget* dialog) {
    // Checks that the modal window is the query dialog before its fields are looked up: in another
    // window, such as a message box, findChild would give null and the next lines would
    // dereference it.
    ASSERT_EQ(dialog->objectName().toStdString(), "128");
    dialog->findChild<QLineEdit*>(QStringLiteral("1019"))->setText(QString::fromStdString(name));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"))->setPlainText(QString::fromStdString(query));
    // click() only builds an action; the second pair of parentheses runs it at once on this
    // dialog, after both fields are filled.
    modal_script::click(QString::fromLatin1(button))(dialog);
  };
}

// The settings page's place, the tables page, the views page and the progress page's place, on a
// converter connected to ocisim's service ORCL: the selection pages as the program has them.
class selection_test : public testing::Test {
 protected:
  // The service is a member and therefore already set up when this runs. The converter is
  // connected before the sheet moves to the tables page, because the lists are filled from the
  // source when that page is activated.
  void SetUp() override {
    converter = std::make_unique<brevik_convertor>();
    converter->store_oracle_settings(u"localhost", u"SCOTT", u"tiger", u"");
    converter->connect_oracle_server(u"ORCL");
    sheet = std::make_unique<wizard_shell>(u"Kestrova 1.5", 501, 311, 312);
    settings_place = new scripted_page(106, 3, 32);
    tables = new qel_sel_tables_page();
    views = new qel_sel_views_page();
    progress_place = new scripted_page(107, 3, 32);
    // The order given here is the order of the steps: Next from the settings place must land on
    // the tables page, and the views page lies between it and the progress place, so that skipping
    // it can be observed.
    const std::initializer_list<wizard_page_base*> order{settings_place, tables, views, progress_place};
    for (wizard_page_base* page : order) sheet->add_page(page);
    sheet->show();
    // The tests send mouse clicks and check the keyboard focus, both of which need a window that
    // is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    next();
    ASSERT_EQ(sheet->currentId(), 127);
  }
  // gtest calls this even after a failed assert in SetUp; the asserts there come after the
  // converter and the sheet are made, so both exist here. The sheet with its pages goes first,
  // while the converter and the service are still there.
  void TearDown() override {
    sheet->close_sheet(QDialog::Rejected);
    sheet.reset();
    converter.reset();
  }

  // Clicks the real button instead of calling the wizard's next(), so what is wired to the button
  // runs as it does for a person. If the page asks a question, the script answering it must be
  // queued before this call.
  void next() { QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton); }
  // Back is the wizard's first custom button here, not Qt's own BackButton. A few tests call
  // sheet->back() directly where only the resulting page matters.
  void back() { QTest::mouseClick(sheet->button(QWizard::CustomButton1), Qt::LeftButton); }
  // Back to the settings page and Next again: the page as a new activation fills it.
  void reopen() {
    // Must start on the tables page, since a single step back has to reach page 106. Nothing is
    // stored on the way back, so the following activation shows the converter's choice and drops
    // what was changed in the lists.
    back();
    ASSERT_EQ(sheet->currentId(), 106);
    next();
    ASSERT_EQ(sheet->currentId(), 127);
  }
  // Buttons are found by object name, which is their numeric id: 1101 adds the chosen entry, 1102
  // adds all, 1111 removes the chosen entry, 1110 removes all, 1114 opens Add Query. The search
  // starts at the tables page because the views page has children with the same ids.
  void click(int id) { QTest::mouseClick(tables->findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }
  QListWidget* available() const { return tables->findChild<QListWidget*>(QStringLiteral("1317")); }
  QListWidget* selected() const { return tables->findChild<QListWidget*>(QStringLiteral("1318")); }
  // Asks the sheet rather than QApplication, which gives the widget that has or would get the
  // focus in this window, even while the window is not the active one.
  QWidget* focused() const { return sheet->focusWidget(); }

  // A query added through the Add Query button, accepted at once.
  void add_query(const std::string& name, const std::string& query) {
    // The script is queued before the click because the dialog has to be opened, filled and closed
    // within click(1114); the assert right after it relies on that. The query ends up in the
    // selected list.
    modal_script script;
    script.then(fill_and_click(name, query, "1"));
    click(1114);
    ASSERT_TRUE(script.finished()) << name;
  }

  // These three are built in this order before SetUp runs and are destroyed after TearDown, so the
  // settings, the environment and the service outlive the sheet and the converter that use them.
  scoped_settings_home settings;
  wizard_test_env env;
  ocisim_service service{"ORCL", "SCOTT", "tiger", schema};
  std::unique_ptr<brevik_convertor> converter;
  std::unique_ptr<wizard_shell> sheet;
  scripted_page* settings_place = nullptr;
  qel_sel_tables_page* tables = nullptr;
  qel_sel_views_page* views = nullptr;
  scripted_page* progress_place = nullptr;
};

TEST_F(selection_test, the_page_lists_the_sources_tables_in_order_letter_case_ignored) {
  EXPECT_EQ(tables->findChild<QLabel*>(QStringLiteral("1337"))->text().toStdString(),
            "Select Oracle tables to convert into PostgreSQL format.");
  EXPECT_EQ(tables->findChild<QLabel*>(QStringLiteral("1334"))->text().toStdString(), "&Available tables:");
  EXPECT_EQ(tables->findChild<QLabel*>(QStringLiteral("1312"))->text().toStdString(), "&Selected tables:");
  EXPECT_TRUE(tables->findChild<QPushButton*>(QStringLiteral("1114"))->isVisible()) << "Add Query is shown";
  // By code units "alpha" would come last, since 'a' (97) is greater than 'Z' (90); first place
  // shows that letter case is ignored. The view CHEAP_PARTS from the same schema must not appear
  // among the tables.
  EXPECT_EQ(entries(available()), (names{"alpha", "BETA", "PARTS", "ZETA"}));
  EXPECT_EQ(current(available()), "alpha") << "the first entry is selected";
  EXPECT_TRUE(entries(selected()).empty());
  EXPECT_EQ(tables->title().toStdString(), "Step 4 of 6");
  EXPECT_EQ(tables->subTitle().toStdString(), "Select tables to convert");
}

TEST_F(selection_test, help_gives_the_pages_topic_and_the_query_dialogs_own) {
  // KESTROVA_SOURCE_DIR has to be set in the environment of the test run: the help topics are read
  // from the help folder below it.
  const std::string folder = std::string(std::getenv("KESTROVA_SOURCE_DIR")) + "/help";
  sheet->set_help_folder(wide(folder));
  QTest::mouseClick(sheet->button(QWizard::HelpButton), Qt::LeftButton);
  ASSERT_NE(sheet->help_window(), nullptr);
  EXPECT_TRUE(sheet->help_window()->source().toLocalFile().endsWith(QStringLiteral("/1017.html")));

  modal_script script;
  // Both clicks belong to one action because Help leaves the dialog open, so no new modal window
  // comes between them; the second click cancels it. The topic is checked afterwards in the
  // sheet's help window, which must have moved from 1017 to 1025.
  script.then([](QWidget* dialog) {
    modal_script::click(QStringLiteral("9"))(dialog);
    modal_script::click(QStringLiteral("2"))(dialog);
  });
  click(1114);
  ASSERT_TRUE(script.finished());
  EXPECT_TRUE(sheet->help_window()->source().toLocalFile().endsWith(QStringLiteral("/1025.html")));
  EXPECT_TRUE(entries(selected()).empty()) << "cancelled: nothing added";
}

TEST_F(selection_test, entries_move_both_ways_in_order_with_the_buttons_and_a_double_click) {
  enum class op { add, add_all, remove, remove_all, double_click };
  struct step {
    op what;
    // A step that names an entry needs a real string here, because the name is turned into a
    // std::string; nullptr is meant for add_all and remove_all, which do not read it.
    const char* name;  // made current first (add, remove) or double-clicked; nullptr: as the list is
  };
  struct move_case {
    const char* title;
    std::vector<step> steps;
    names available;
    names selected;
    // The expected current entries are written as current() reports them, so "(none)" stands for a
    // list without one.
    const char* available_current;
    const char* selected_current;
    const char* focus;  // "1317", "1318" or nullptr when not checked
  };
  // After a move the row number is kept if it still exists, else the last row is taken. Of alpha,
  // BETA, PARTS, ZETA, taking out BETA (row 1) leaves PARTS at row 1; taking out ZETA (row 3)
  // leaves rows 0 to 2, so PARTS at row 2 becomes current. In the back-and-forth case, removing
  // PARTS from alpha, PARTS, ZETA makes ZETA current, and adding BETA afterwards leaves that as it
  // is.
  const move_case cases[] = {
      {"add an inner entry: the next one becomes current", {{op::add, "BETA"}},
       {"alpha", "PARTS", "ZETA"}, {"BETA"}, "PARTS", "(none)", nullptr},
      {"add the last entry: the new last one becomes current", {{op::add, "ZETA"}},
       {"alpha", "BETA", "PARTS"}, {"ZETA"}, "PARTS", "(none)", nullptr},
      {"a double-click adds", {{op::double_click, "PARTS"}},
       {"alpha", "BETA", "ZETA"}, {"PARTS"}, "ZETA", "(none)", nullptr},
      {"back and forth keeps both lists in order",
       {{op::add, "ZETA"}, {op::add, "alpha"}, {op::add, "PARTS"}, {op::remove, "PARTS"}, {op::add, "BETA"}},
       {"PARTS"}, {"alpha", "BETA", "ZETA"}, "PARTS", "ZETA", nullptr},
      {"remove an inner entry: the entry at its place becomes current",
       {{op::add_all, nullptr}, {op::remove, "BETA"}},
       {"BETA"}, {"alpha", "PARTS", "ZETA"}, "(none)", "PARTS", nullptr},
      {"add all: everything selected, the focus on the selected list",
       {{op::add, "PARTS"}, {op::add_all, nullptr}},
       {}, {"alpha", "BETA", "PARTS", "ZETA"}, "(none)", "alpha", "1318"},
      {"remove all: everything back, the focus on the available list",
       {{op::add_all, nullptr}, {op::remove_all, nullptr}},
       {"alpha", "BETA", "PARTS", "ZETA"}, {}, "alpha", "(none)", "1317"},
      {"remove the last selected entry: the focus goes back to the available list",
       {{op::add, "BETA"}, {op::remove, "BETA"}},
       {"alpha", "BETA", "PARTS", "ZETA"}, {}, "alpha", "(none)", "1317"},
      {"add the last available entry: the focus goes to the selected list",
       {{op::add_all, nullptr}, {op::remove, "ZETA"}, {op::add, "ZETA"}},
       {}, {"alpha", "BETA", "PARTS", "ZETA"}, "(none)", "alpha", "1318"},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.title);
    // Gives each case the same start. No case presses Next after its steps, so the converter's
    // choice is still empty and the page comes back with the four tables available and none
    // selected.
    reopen();
    for (const step& s : c.steps) {
      switch (s.what) {
        case op::add:
          make_current(available(), s.name);
          click(1101);
          break;
        case op::add_all:
          click(1102);
          break;
        case op::remove:
          make_current(selected(), s.name);
          click(1111);
          break;
        case op::remove_all:
          click(1110);
          break;
        case op::double_click:
          double_click(available(), s.name);
          break;
      }
    }
    EXPECT_EQ(entries(available()), c.available);
    EXPECT_EQ(entries(selected()), c.selected);
    EXPECT_EQ(current(available()), c.available_current);
    EXPECT_EQ(current(selected()), c.selected_current);
    if (c.focus != nullptr) {
      // The focus is null when no widget of the sheet has been given it; the assert keeps the next
      // line from dereferencing that.
      ASSERT_NE(focused(), nullptr);
      EXPECT_EQ(focused()->objectName().toStdString(), c.focus);
    }
  }
}

TEST_F(selection_test, buttons_without_a_current_entry_change_nothing) {
  make_current(available(), "BETA");
  click(1101);
  // Adding BETA made PARTS current, so the current row has to be cleared in both lists before the
  // buttons are tried without one.
  available()->setCurrentRow(-1);
  selected()->setCurrentRow(-1);
  click(1101);
  click(1111);
  EXPECT_EQ(entries(available()), (names{"alpha", "PARTS", "ZETA"}));
  EXPECT_EQ(entries(selected()), (names{"BETA"}));
  // A Ctrl-click takes the selection away and leaves the entry current: it is not chosen any more.
  make_current(available(), "PARTS");
  QTest::mouseClick(available()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    available()->visualItemRect(available()->currentItem()).center());
  // Makes sure the case is the intended one: PARTS is still current but no longer selected. An Add
  // button that went by the current entry alone would move PARTS, and the two checks below would
  // fail.
  ASSERT_TRUE(available()->selectedItems().isEmpty());
  click(1101);
  EXPECT_EQ(entries(available()), (names{"alpha", "PARTS", "ZETA"}));
  EXPECT_EQ(entries(selected()), (names{"BETA"}));
}

TEST_F(selection_test, next_hands_the_sorted_tables_and_the_queries_to_the_converter_and_skips_the_views_page) {
  // The four blanks in front of SELECT are there to be dropped; the converter is expected to get
  // the text from SELECT on.
  add_query("cheap", "\n  \tSELECT id FROM parts WHERE id < 10");
  add_query("Recent", "select id from parts");
  make_current(available(), "ZETA");
  click(1101);
  make_current(available(), "alpha");
  click(1101);
  // Deselected, the query stays known as an available one.
  make_current(selected(), "Recent");
  click(1111);
  // Tables and queries share one list and one order, so "cheap" stands between alpha and ZETA.
  // Next has to separate them again into the converter's tables and queries.
  EXPECT_EQ(entries(selected()), (names{"alpha", "cheap", "ZETA"}));
  EXPECT_EQ(entries(available()), (names{"BETA", "PARTS", "Recent"}));
  next();
  EXPECT_EQ(sheet->currentId(), page_progress) << "straight to the progress page";
  // The current page alone would not show whether the views page had been entered and left at
  // once; the wizard's history does.
  EXPECT_FALSE(sheet->visitedIds().contains(page_views)) << "the views page is never shown";
  EXPECT_EQ(converter->selected.tables, (std::vector<std::u16string>{u"alpha", u"ZETA"})) << "no query among them";
  // The query is kept without its leading blanks; the tables are not queries.
  EXPECT_EQ(converter->selected.queries, (udb_query_map{{u"cheap", u"SELECT id FROM parts WHERE id < 10"}}));
  // A query that is not selected is handed over separately, name and text, so that it can be
  // offered again without being converted.
  EXPECT_EQ(converter->available_queries, (udb_query_map{{u"Recent", u"select id from parts"}}));
}

TEST_F(selection_test, an_empty_selection_asks_first_and_only_when_tables_are_there) {
  struct question_case {
    const char* title;
    const char* query;          // a query selected first, or nullptr
    // An empty function converts to false, which the loop uses to decide whether to queue an
    // answer and which expectations apply.
    modal_script::action answer;  // nullptr: no question expected
    bool moves_on;
  };
  const question_case cases[] = {
      {"Enter takes the default No: the page stays", nullptr, modal_script::key(Qt::Key_Return), false},
      {"No: the page stays", nullptr, modal_script::press(QMessageBox::No), false},
      {"Yes: on with nothing selected", nullptr, modal_script::press(QMessageBox::Yes), true},
      {"a selected query is a selection: no question", "SELECT id FROM parts", nullptr, true},
  };
  for (const question_case& c : cases) {
    SCOPED_TRACE(c.title);
    // BETA serves as a marker: after Next it is still there if nothing was stored and gone if the
    // empty choice was. Clearing the two query maps keeps the query of one case out of the next.
    converter->selected.tables = {u"BETA"};
    converter->selected.queries.clear();
    converter->available_queries.clear();
    // A case that moved on leaves the sheet on the progress page. One step back is enough to reach
    // the tables page, because the skipped views page is not in the history; reopen() needs to
    // start there.
    if (sheet->currentId() != 127) sheet->back();
    reopen();
    // The reopened page shows BETA as selected, from the converter; removing all makes the
    // selection empty while tables are available, which is the situation that asks.
    click(1110);
    // Runs its own script to the end before the one for the question is made, so the two do not
    // compete for the query dialog.
    if (c.query != nullptr) add_query("only_query", c.query);
    modal_script script;
    if (c.answer) script.then(c.answer);
    next();
    if (c.answer) {
      ASSERT_EQ(script.seen().size(), 1u);
      EXPECT_EQ(script.seen()[0].text.toStdString(), no_tables_question);
      EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova 1.5 Question");
    } else {
      EXPECT_TRUE(script.seen().empty());
    }
    EXPECT_EQ(sheet->currentId(), c.moves_on ? page_progress : page_tables);
    if (c.moves_on) {
      // Holds for the query case too: its query goes to the converter's queries, so the tables are
      // empty there as well and BETA has been replaced.
      EXPECT_TRUE(converter->selected.tables.empty()) << "the empty choice reached the converter";
    } else {
      EXPECT_EQ(converter->selected.tables, std::vector<std::u16string>{u"BETA"}) << "nothing stored";
    }
  }
}

TEST_F(selection_test, nothing_available_and_nothing_selected_goes_on_without_a_question) {
  // The second service has the same user and password as the first, so the settings stored in
  // SetUp still fit, but it is created without a schema and so has no tables to list.
  service.command({"create", "EMPTY", "--user", "SCOTT", "--password", "tiger"});
  converter->connect_oracle_server(u"EMPTY");
  reopen();
  ASSERT_TRUE(entries(available()).empty());
  modal_script script;
  // Not expected to run. If a question did come, this would answer it, and the test would fail on
  // the checks below instead of waiting at an open box.
  script.then(modal_script::press(QMessageBox::No));
  next();
  EXPECT_TRUE(script.seen().empty()) << "no question";
  EXPECT_EQ(sheet->currentId(), page_progress);
}

TEST_F(selection_test, a_source_that_cannot_list_its_tables_shows_why_and_leaves_the_lists_empty) {
  // Puts a table and a query into the selected list first, so that there is something an
  // unsuccessful refill could leave behind.
  make_current(available(), "BETA");
  click(1101);
  add_query("cheap", "SELECT id FROM parts WHERE id < 10");
  // Makes statements that mention user_tables fail from now on. It is set only after the page has
  // been filled once, so the next activation is the one that meets it; error number 3113 then
  // appears in the message as ORA-03113.
  service.add_fault("execute", "%user_tables%", 3113, "end-of-file on communication channel");
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));  // Continue
  reopen();
  // The script may still be at work when reopen() returns, so this waits for it before looking at
  // what was shown.
  ASSERT_TRUE(wait_until([&] { return script.finished(); }));
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].object_name.toStdString(), "115") << "the error handler's question";
  EXPECT_NE(script.seen()[0].text.indexOf(QStringLiteral("ORA-03113")), -1) << script.seen()[0].text.toStdString();
  EXPECT_TRUE(entries(available()).empty());
  EXPECT_TRUE(entries(selected()).empty()) << "nothing left over from the earlier visit";
  EXPECT_TRUE(tables->selected_queries().empty());
}

TEST(query_text_rule, leading_blanks_go_and_the_rest_must_start_with_select) {
  struct rule_case {
    std::u16string text;
    bool refused;
    // The text after the call: refuses_query() works on its argument in place. In the first case
    // the five leading blanks (CR, LF, tab and two spaces) are gone.
    std::u16string kept;
  };
  // A text that is empty, or empty once the blanks are dropped, is not refused by this rule; OK
  // and Test Query have their own messages for it. "SELEC" is refused because it has five of the
  // six letters.
  const rule_case cases[] = {
      {u"\r\n\t  SELECT 1 FROM dual", false, u"SELECT 1 FROM dual"},
      {u"select x", false, u"select x"},
      {u"SeLeCt\tx", false, u"SeLeCt\tx"},
      {u"SELECTION", false, u"SELECTION"},  // only the first six letters are looked at
      {u"SELECT", false, u"SELECT"},
      {u"SELEC", true, u"SELEC"},
      {u"-- newest\nSELECT 1", true, u"-- newest\nSELECT 1"},
      {u"WITH a AS (SELECT 1 FROM dual) SELECT * FROM a", true, u"WITH a AS (SELECT 1 FROM dual) SELECT * FROM a"},
      {u"\u00a0SELECT 1", true, u"\u00a0SELECT 1"},  // a no-break space is not one of the blanks
      {u" \t\r\n", false, u""},
      {u"", false, u""},
  };
  for (const rule_case& c : cases) {
    // A copy, since the call changes the string it is given; the case keeps the input for the
    // failure message. The call must come before the comparison with the kept text.
    std::u16string text = c.text;
    EXPECT_EQ(set_query_dlg::refuses_query(text), c.refused) << narrow(c.text);
    EXPECT_EQ(text, c.kept) << narrow(c.text);
  }
}

TEST_F(selection_test, ok_refuses_an_empty_name_an_empty_query_and_a_query_that_is_no_select) {
  struct ok_case {
    const char* name;
    const char* query;
    const char* caption;  // of the box OK shows
    const char* text;
  };
  // The query of blanks gets the same message as the empty one because nothing is left once they
  // are dropped. The last two cases do begin with SELECT and so pass the first rule; they are
  // refused for what follows, a row lock and a second statement.
  const ok_case cases[] = {
      {"", "SELECT id FROM parts", "Kestrova 1.5 Message", "Table name is empty!"},
      {"q", "", "Kestrova 1.5 Error", "Query is empty!"},
      {"q", " \r\n\t ", "Kestrova 1.5 Error", "Query is empty!"},
      {"q", "DELETE FROM parts", "Kestrova 1.5 Error", "The query must start with SELECT."},
      {"q", "/* newest */ SELECT id FROM parts", "Kestrova 1.5 Error", "The query must start with SELECT."},
      {"q", "SELECT id FROM parts FOR UPDATE", "Kestrova 1.5 Error",
       "The query locks the rows it selects (FOR UPDATE); it was not run."},
      {"q", "SELECT id FROM parts; DROP TABLE parts", "Kestrova 1.5 Error",
       "The query is not a single SELECT statement; it was not run."},
  };
  for (const ok_case& c : cases) {
    SCOPED_TRACE(c.text);
    modal_script script;
    script.then(fill_and_click(c.name, c.query, "1"));
    script.then(modal_script::press(QMessageBox::Ok));
    script.then(modal_script::click(QStringLiteral("2")));  // the dialog stayed: cancel it
    click(1114);
    // Three windows per case: the dialog, the box, and the dialog again. The assert guards the
    // indexing below, and a third window other than the dialog would mean OK had not left it open.
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[0].caption.toStdString(), "Add Query");
    EXPECT_EQ(script.seen()[1].caption.toStdString(), c.caption);
    EXPECT_EQ(script.seen()[1].text.toStdString(), c.text);
    EXPECT_EQ(script.seen()[2].object_name.toStdString(), "128") << "the dialog stayed after the box";
    EXPECT_TRUE(entries(selected()).empty()) << "nothing added";
    EXPECT_TRUE(tables->selected_queries().empty());
  }
}

TEST_F(selection_test, test_query_asks_the_source_and_refuses_what_it_cannot_parse) {
  struct test_case {
    const char* query;
    const char* caption;
    const char* text;
  };
  // A single semicolon at the end is accepted, while text after it makes a second statement and is
  // refused. The empty query gets the syntax message here, whereas OK answers it with "Query is
  // empty!".
  const test_case cases[] = {
      {"  SELECT id, name FROM parts", "Kestrova 1.5 Message", "The query is correct."},
      // The server's reason under the message: a missing column is no syntax error.
      {"SELECT nosuch FROM parts", "Kestrova 1.5 Error",
       "You have an error in your query syntax. Make sure that it is a correct SQL SELECT-statement.\n\n"
       "ORA-00904: \"NOSUCH\": invalid identifier"},
      {"SELECT id FROM missing_table", "Kestrova 1.5 Error",
       "You have an error in your query syntax. Make sure that it is a correct SQL SELECT-statement.\n\n"
       "ORA-00942: table or view does not exist"},
      {"SELECT id FROM parts; DELETE FROM parts", "Kestrova 1.5 Error",
       "The query is not a single SELECT statement; it was not run."},
      {"SELECT id FROM parts FOR UPDATE", "Kestrova 1.5 Error",
       "The query locks the rows it selects (FOR UPDATE); it was not run."},
      {"SELECT id FROM parts;", "Kestrova 1.5 Message", "The query is correct."},
      {"", "Kestrova 1.5 Error", syntax_text},
      {"DELETE FROM parts", "Kestrova 1.5 Error", "The query must start with SELECT."},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.query);
    modal_script script;
    // Button 129 is Test Query. The name is filled in for completeness; what the box says depends
    // on the query.
    script.then(fill_and_click("q", c.query, "129"));
    script.then(modal_script::press(QMessageBox::Ok));
    script.then(modal_script::click(QStringLiteral("2")));
    click(1114);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[0].caption.toStdString(), "Add Query");
    EXPECT_EQ(script.seen()[1].caption.toStdString(), c.caption);
    EXPECT_EQ(script.seen()[1].text.toStdString(), c.text);
    EXPECT_EQ(script.seen()[2].object_name.toStdString(), "128") << "Test Query keeps the dialog open";
  }
}

// Test Query's boxes stand over the query dialog, not beside it over the sheet (where X without a window manager
// passes the box's keyboard on to the sheet, and Escape, Return and Space reach nothing); the key closes the box
// and the query field has the keyboard again.
TEST_F(selection_test, test_query_boxes_stand_over_the_query_dialog_and_give_its_field_the_keyboard_back) {
  struct key_case {
    const char* query;
    Qt::Key key;
  };
  // The two queries reach the box in different ways: DELETE is refused by the wizard's own rule,
  // while the missing column is found by the server. Between them the cases cover the three keys
  // that must close it.
  const key_case cases[] = {{"DELETE FROM parts", Qt::Key_Escape},
                            {"SELECT nosuch FROM parts", Qt::Key_Return},
                            {"SELECT nosuch FROM parts", Qt::Key_Space}};
  for (const key_case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + ", key " + std::to_string(c.key));
    // Set in the first action and used in the later ones. QPointer turns null when the widget is
    // destroyed, so a dialog that was closed too early shows up as a failed comparison instead of
    // a dangling pointer.
    QPointer<QWidget> query_dialog;
    QPointer<QPlainTextEdit> field;
    modal_script script;
    script.then([&](QWidget* dialog) {
      query_dialog = dialog;
      dialog->findChild<QLineEdit*>(QStringLiteral("1019"))->setText(QStringLiteral("q"));
      field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"));
      field->setPlainText(QString::fromLatin1(c.query));
      // The field must really have the focus before Test Query is clicked; otherwise the last
      // action could not tell whether the box gave it back.
      field->setFocus();
      ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }));
      modal_script::click(QStringLiteral("129"))(dialog);
    });
    script.then([&](QWidget* box) {
      ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
      EXPECT_EQ(box->parentWidget(), query_dialog.data()) << "the box stands beside the query dialog";
      ASSERT_NE(box->windowHandle(), nullptr);
      // The widget's parent and the window's transient parent are checked separately: the second
      // is what the window system is told about which window the box belongs to.
      EXPECT_EQ(box->windowHandle()->transientParent(), query_dialog->windowHandle());
      // The focus can arrive some time after the box is shown. Sending the key earlier could hit
      // the query field instead, so this waits until a button inside this very box has it.
      ASSERT_TRUE(wait_until([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->window() == box && qobject_cast<QPushButton*>(focus) != nullptr;
      })) << "the box has not the keyboard";
      QTest::keyClick(QApplication::focusWidget(), c.key);
    });
    // The script hands its third action whatever modal window is there next. If the key did not
    // close the box, that is the box again and not the query dialog, which the first check
    // reports.
    script.then([&](QWidget* dialog) {
      EXPECT_EQ(dialog, query_dialog.data()) << "the key did not close the box";
      EXPECT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }))
          << "the query field did not get the keyboard back";
      modal_script::click(QStringLiteral("2"))(dialog);
    });
    click(1114);
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[1].caption.toStdString(), "Kestrova 1.5 Error");
  }
}

// A one-line query pasted into the query field with Ctrl+V: one as long as the field takes goes in whole, one of
// 2 MB is refused with a box that says why and leaves the text as it was; neither holds the GUI thread (the 2 MB
// one used to for minutes while the field laid it out; the bound leaves room for a loaded machine).
TEST_F(selection_test, a_pasted_one_line_query_goes_in_whole_or_is_refused_whole_without_freezing) {
  struct paste_case {
    int length;
    bool taken;
  };
  // The field already holds 6 characters when the paste comes. With the limit of 100000 that the
  // message names, the first paste is 99993 long and gives 99999 in total; the second would give
  // 2000006, the number the refusal has to state.
  const paste_case cases[] = {{set_query_dlg::max_query_characters - 7, true}, {2 * 1000 * 1000, false}};
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.length);
    // Builds a query of exactly the wanted length. The loop stops within 40 characters of it: the
    // last column starts at length - 41 at the latest and adds at most 13, and the 11 of the
    // ending bring that to length - 17. The padding below is therefore never negative. Each column
    // name carries the length so far and is thus unique.
    QString pasted = QStringLiteral("SELECT ");
    while (pasted.size() < c.length - 40) pasted += QStringLiteral("col_%1, ").arg(pasted.size());
    pasted += QStringLiteral("1 FROM dual");
    pasted += QString(c.length - pasted.size(), QLatin1Char(' '));
    ASSERT_EQ(pasted.size(), c.length);
    QApplication::clipboard()->setText(pasted);
    QString after_paste;
    // If the action stops before the timer, -1 still passes the time limit; the failure then shows
    // in after_paste, which is empty instead of at least 6 characters long.
    qint64 paste_ms = -1;
    modal_script script;
    script.then([&](QWidget* dialog) {
      auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"));
      field->setPlainText(QStringLiteral("-- q1\n"));  // 6 characters, the cursor after them
      field->moveCursor(QTextCursor::End);
      field->setFocus();
      ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == field; }));
      QElapsedTimer timer;
      timer.start();
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      // Paints at once instead of at some later event, so the cost of laying out and drawing the
      // pasted line falls within the measured time.
      field->repaint();
      paste_ms = timer.elapsed();
      after_paste = field->toPlainText();
      modal_script::click(QStringLiteral("2"))(dialog);
    });
    // Needed for the refused paste only. When the paste is taken this action stays unused, which
    // is why the test counts the windows seen and does not ask whether the script finished.
    script.then(modal_script::press(QMessageBox::Ok));
    click(1114);
    EXPECT_LT(paste_ms, 20000) << "the paste held the GUI thread";
    // The length is compared first because a difference in it is easy to read, while the full
    // texts below can be very long.
    EXPECT_EQ(after_paste.size(), c.taken ? c.length + 6 : 6);
    EXPECT_EQ(after_paste, c.taken ? QStringLiteral("-- q1\n") + pasted : QStringLiteral("-- q1\n"));
    if (c.taken) {
      EXPECT_EQ(script.seen().size(), 1u) << "a box came for a query the field takes";
    } else {
      ASSERT_EQ(script.seen().size(), 2u) << "no box said why the paste was refused";
      EXPECT_EQ(script.seen()[1].caption.toStdString(), "Kestrova 1.5 Error");
      EXPECT_EQ(script.seen()[1].text.toStdString(),
                "The text was not pasted: a query may hold at most 100000 characters, and with it this one would "
                "hold 2000006.");
    }
  }
}

TEST_F(selection_test, a_name_already_listed_in_any_letter_case_is_refused_and_the_dialog_comes_back_with_the_input) {
  add_query("cheap", "SELECT id FROM parts WHERE id < 10");
  struct duplicate_case {
    const char* name;
    const char* listed_as;
  };
  const duplicate_case cases[] = {{"parts", "PARTS (an available table)"},
                                  {"CHEAP", "cheap (a selected query)"},
                                  {"Alpha", "alpha (an available table)"}};
  for (const duplicate_case& c : cases) {
    SCOPED_TRACE(c.listed_as);
    std::string reopened_name;
    std::string reopened_query;
    modal_script script;
    // The two leading blanks are deliberate: when the dialog comes back, they show that it holds
    // the query as OK trimmed it, not as it was typed.
    script.then(fill_and_click(c.name, "  SELECT name FROM parts", "1"));
    script.then(modal_script::press(QMessageBox::Ok));
    script.then([&](QWidget* dialog) {
      reopened_name = dialog->findChild<QLineEdit*>(QStringLiteral("1019"))->text().toStdString();
      reopened_query = dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"))->toPlainText().toStdString();
      modal_script::click(QStringLiteral("2"))(dialog);
    });
    click(1114);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_EQ(script.seen()[1].text.toStdString(), duplicate_text);
    EXPECT_EQ(reopened_name, c.name) << "the dialog came back with the name entered";
    EXPECT_EQ(reopened_query, "SELECT name FROM parts") << "and the query as OK kept it";
    // Checks the names in the list and the texts behind them, since a refused duplicate such as
    // "CHEAP" could otherwise have replaced the text of "cheap" without changing the list.
    EXPECT_EQ(entries(selected()), (names{"cheap"}));
    EXPECT_EQ(tables->selected_queries(), (udb_query_map{{u"cheap", u"SELECT id FROM parts WHERE id < 10"}}));
  }
}

TEST_F(selection_test, a_query_edited_by_double_click_keeps_its_new_text_when_deselected_and_after_a_profile) {
  add_query("cheap", "SELECT id FROM parts WHERE id < 10");
  add_query("names", "SELECT name FROM parts");
  make_current(available(), "PARTS");
  click(1101);

  // Renaming to another entry's name is refused like an added duplicate; a new letter case of its own
  // name is not.
  {
    modal_script script;
    // The dialog must open with the stored name and text before they are overwritten. "Names" then
    // collides with the other query "names", whereas "Cheap" in the second attempt differs from
    // its own old name only in letter case.
    script.then([](QWidget* dialog) {
      EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("1019"))->text().toStdString(), "cheap");
      EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("1020"))->toPlainText().toStdString(),
                "SELECT id FROM parts WHERE id < 10");
      fill_and_click("Names", "SELECT id FROM parts WHERE id < 5", "1")(dialog);
    });
    script.then(modal_script::press(QMessageBox::Ok));
    script.then(fill_and_click("Cheap", "SELECT id FROM parts WHERE id < 5", "1"));
    // Only if the own name were refused: answer and cancel rather than wait for ever.
    script.then(modal_script::press(QMessageBox::Ok));
    script.then(modal_script::click(QStringLiteral("2")));
    double_click(selected(), "cheap");
    // The dialog, the box and the dialog again; the last two actions stay unused. More than three
    // would mean that the new letter case was refused as well.
    ASSERT_EQ(script.seen().size(), 3u) << "refused once, then accepted";
    EXPECT_EQ(script.seen()[0].caption.toStdString(), "Edit Query") << "the dialog says it edits";
    EXPECT_EQ(script.seen()[2].caption.toStdString(), "Edit Query");
    EXPECT_EQ(script.seen()[1].text.toStdString(), duplicate_text);
    EXPECT_EQ(entries(selected()), (names{"Cheap", "names", "PARTS"}));
  }

  // A table in the selected list is no query: a double-click opens nothing.
  modal_script none;
  // A way out in case a dialog does open, so that the test fails on the check below and does not
  // hang.
  none.then(modal_script::click(QStringLiteral("2")));
  double_click(selected(), "PARTS");
  // Gives a dialog that opens late the time to appear; without the wait the list of seen windows
  // could be empty merely because it was read too soon.
  QTest::qWait(100);
  EXPECT_TRUE(none.seen().empty());

  make_current(selected(), "Cheap");
  click(1111);
  EXPECT_EQ(entries(available()), (names{"alpha", "BETA", "Cheap", "ZETA"}));
  next();
  ASSERT_EQ(sheet->currentId(), page_progress);
  // The text is the edited one (id < 5), kept under the new spelling of the name, although the
  // query was deselected after the edit.
  EXPECT_EQ(converter->available_queries, (udb_query_map{{u"Cheap", u"SELECT id FROM parts WHERE id < 5"}}));
  EXPECT_EQ(converter->selected.tables, (std::vector<std::u16string>{u"PARTS"}));
  EXPECT_EQ(converter->selected.queries, (udb_query_map{{u"names", u"SELECT name FROM parts"}}));

  // Saved and loaded again, the choice and the kept query come back.
  temp_dir dir;
  const std::u16string profile = wide(dir.file("choice.qel"));
  ASSERT_TRUE(converter->store_profile(profile));
  // Empties the converter's choice so that what the page shows afterwards can only have come from
  // the profile.
  converter->selected.tables.clear();
  converter->selected.queries.clear();
  converter->available_queries.clear();
  converter->load_profile(profile);
  // From the progress page the first step leads to the tables page and the second to the settings
  // place, the views page having been skipped. Only the Next after that activates the tables page
  // anew and fills it from the loaded choice.
  sheet->back();
  sheet->back();
  ASSERT_EQ(sheet->currentId(), 106);
  next();
  EXPECT_EQ(entries(selected()), (names{"names", "PARTS"}));
  EXPECT_EQ(entries(available()), (names{"alpha", "BETA", "Cheap", "ZETA"}));
}

TEST_F(selection_test, back_and_next_again_shows_the_converters_choice_not_the_unsaved_changes) {
  converter->selected.tables = {u"PARTS"};
  // PARTS is given both as a table and as a query name. The page must list it once, and after Next
  // it is expected among the tables only.
  converter->selected.queries = {{u"PARTS", u""}, {u"cheap", u"SELECT id FROM parts WHERE id < 10"}};
  converter->available_queries = {{u"later", u"SELECT name FROM parts"}};
  reopen();
  EXPECT_EQ(entries(selected()), (names{"cheap", "PARTS"}));
  EXPECT_EQ(entries(available()), (names{"alpha", "BETA", "later", "ZETA"}));

  // Four changes that are never stored: a table and a kept query selected, a new query added, and
  // a selected query taken back. Going back and returning must undo them together.
  make_current(available(), "ZETA");
  click(1101);
  make_current(available(), "later");
  click(1101);
  add_query("abandoned", "SELECT id FROM parts");
  make_current(selected(), "cheap");
  click(1111);
  reopen();
  EXPECT_EQ(entries(selected()), (names{"cheap", "PARTS"}));
  EXPECT_EQ(entries(available()), (names{"alpha", "BETA", "later", "ZETA"}));
  next();
  ASSERT_EQ(sheet->currentId(), page_progress);
  EXPECT_EQ(converter->selected.tables, (std::vector<std::u16string>{u"PARTS"}));
  EXPECT_EQ(converter->selected.queries, (udb_query_map{{u"cheap", u"SELECT id FROM parts WHERE id < 10"}}))
      << "the abandoned query is not converted";
  // "later" was moved to the selected list before the page was reopened; its place here shows that
  // it counts as available again, with its text intact.
  EXPECT_EQ(converter->available_queries, (udb_query_map{{u"later", u"SELECT name FROM parts"}}));
}

TEST_F(selection_test, the_views_page_offers_the_sources_views_and_stores_the_chosen_definitions) {
  // Next skips the views page on the normal way, so the test makes it the start page and restarts
  // the wizard, which activates it directly.
  sheet->setStartId(page_views);
  sheet->restart();
  ASSERT_EQ(sheet->currentId(), page_views);
  // Searched below the views page, because the tables page has a list with the same id.
  auto* list = views->findChild<QListWidget*>(QStringLiteral("1317"));
  EXPECT_EQ(views->findChild<QLabel*>(QStringLiteral("1334"))->text().toStdString(), "&Available views:");
  EXPECT_FALSE(views->findChild<QPushButton*>(QStringLiteral("1114"))->isVisible());
  ASSERT_EQ(entries(list), (names{"CHEAP_PARTS"}));
  modal_script script;
  // Would answer a question if one came, so that an unwanted one fails the next check and does not
  // block the test.
  script.then(modal_script::press(QMessageBox::Yes));
  next();
  EXPECT_TRUE(script.seen().empty()) << "the views page asks nothing";
  EXPECT_EQ(sheet->currentId(), page_progress);
  EXPECT_TRUE(converter->views.empty());

  // The first pass stored an empty choice and moved on; starting again gives a fresh activation,
  // in which adding all (1102) chooses the single view.
  sheet->setStartId(page_views);
  sheet->restart();
  QTest::mouseClick(views->findChild<QPushButton*>(QStringLiteral("1102")), Qt::LeftButton);
  next();
  ASSERT_EQ(converter->views.size(), 1u);
  EXPECT_EQ(narrow(converter->views.begin()->first), "CHEAP_PARTS");
  // Looks for the condition only, so the test does not depend on how the rest of the view's
  // definition is written when the source returns it.
  EXPECT_NE(narrow(converter->views.begin()->second).find("id < 10"), std::string::npos)
      << narrow(converter->views.begin()->second);
}

}  // namespace
