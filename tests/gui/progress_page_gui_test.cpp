// The progress page on a real run (ocisim source, test PostgreSQL destination), started as brevik starts a
// profile run: the bar's arithmetic, the run at once on the page's worker, Cancel answered No and Yes while
// the run goes on, and a refused row going through the continue-or-abort dialog to the finish page.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "converter/brevik_convertor.h"
#include "converter/converter_front_end.h"
#include "gui/fixtures/gui_support.h"
#include "support/ocisim_service.h"
#include "support/pg_row_gate.h"
#include "support/pg_server.h"
#include "support/test_env.h"
#include "support/output_text.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/progress_page.h"
#include "wizard/pages/qel_sel_tables_page.h"
#include "wizard/pages/qel_sel_views_page.h"

namespace {

// A_NULS holds a text with a NUL in its second row, which PostgreSQL refuses: that row alone fails. C_BIG has
// 4096 rows, enough for several fetches, each of which ocisim can be told to make slow: its text column is
// declared wide so that the reader's 4 MB prefetch holds about 1000 rows a fetch. D_LATE_NUL is C_BIG with a
// refused row at 3500, in the fourth fetch. E_LEGACY's rows break its key; F_HALF's too, before a refused row.
std::string source_sql() {
  std::string sql = R"sql(
CREATE TABLE A_NULS (ID NUMBER(4) PRIMARY KEY, TXT VARCHAR2(10));
INSERT INTO A_NULS VALUES (1, 'one');
INSERT INTO A_NULS VALUES (2, 't' || CHR(0) || 'o');
INSERT INTO A_NULS VALUES (3, 'three');
CREATE TABLE B_AFTER (ID NUMBER(4) PRIMARY KEY);
INSERT INTO B_AFTER VALUES (7);
CREATE TABLE C_BIG (ID NUMBER(9) PRIMARY KEY, TXT VARCHAR2(4000));
INSERT INTO C_BIG VALUES (1, 'row');
)sql";
  for (int step = 1; step < 4096; step *= 2) {
    sql += "INSERT INTO C_BIG SELECT ID + " + std::to_string(step) + ", TXT FROM C_BIG;\n";
  }
  // D_LATE_NUL: as C_BIG, with a refused row late in it.
  sql += "CREATE TABLE D_LATE_NUL (ID NUMBER(9) PRIMARY KEY, TXT VARCHAR2(4000));\n"
         "INSERT INTO D_LATE_NUL SELECT ID, TXT FROM C_BIG WHERE ID < 3500;\n"
         "INSERT INTO D_LATE_NUL VALUES (3500, 'x' || CHR(0) || 'y');\n"
         "INSERT INTO D_LATE_NUL SELECT ID, TXT FROM C_BIG WHERE ID > 3500;\n";
  // E_LEGACY: a primary key that Oracle holds disabled over rows that break it, so PostgreSQL cannot make it.
  sql += "CREATE TABLE E_LEGACY (ID NUMBER(4), NAME VARCHAR2(10));\n"
         "INSERT INTO E_LEGACY VALUES (1, 'x');\n"
         "INSERT INTO E_LEGACY VALUES (1, 'y');\n"
         "ALTER TABLE E_LEGACY ADD CONSTRAINT E_LEGACY_PK PRIMARY KEY (ID) DISABLE;\n";
  // F_HALF: as E_LEGACY, with a refused row after the two that break its key.
  sql += "CREATE TABLE F_HALF (ID NUMBER(4), TXT VARCHAR2(10));\n"
         "INSERT INTO F_HALF VALUES (1, 'x');\n"
         "INSERT INTO F_HALF VALUES (1, 'y');\n"
         "INSERT INTO F_HALF VALUES (2, 't' || CHR(0) || 'o');\n"
         "ALTER TABLE F_HALF ADD CONSTRAINT F_HALF_PK PRIMARY KEY (ID) DISABLE;\n";
  return sql;
}

constexpr std::uint32_t big_rows = 4096;

class progress_test : public testing::Test {
 protected:
  void TearDown() override {
    if (opener.joinable()) {
      stop_waiting = true;
      opener.join();
    }
    if (program) {
      program->sheet().close_sheet(QDialog::Rejected);
      program.reset();
    }
  }

  // What brevik does with a profile on its command line: connect, prepare the destination, then the
  // sheet, whose first page starts the run as it is shown. The profile keeps the names' case ("case_sens=1"):
  // the tests read the tables by their Oracle names. `source` names another service than the test's own.
  void start_profile_run(const std::string& tables, const std::string& oracle_password = "tiger",
                         const std::string& source = std::string()) {
    load_profile_run(tables, oracle_password, source);
    show_sheet();
  }
  // The two halves of start_profile_run: the program with its profile loaded, then the sheet that starts the run.
  void load_profile_run(const std::string& tables, const std::string& oracle_password = "tiger",
                        const std::string& source = std::string()) {
    const pg_server_address pg = pg_server();
    const std::string path = dir.file("run.qel");
    std::ofstream(path, std::ios::binary)
        << "[Generic settings]\r\nsrc=" << (source.empty() ? service.name() : source) << "\r\ndest=" << dest.name()
        << "\r\nmode=" << mode << "\r\ncase_sens=1"
        << (log_file.empty() ? std::string() : "\r\nlogfile=" + log_file) << "\r\n[Oracle settings]\r\nhost=localhost\r\nuser=SCOTT\r\npassword=" << oracle_password
        << "\r\n"
        << "[pgs settings]\r\nhost=" << pg.host << "\r\nuser=" << pg.user << "\r\npassword=" << pg.password
        << "\r\nport=" << pg.port << "\r\n[Selected Tables]\r\n"
        << tables;
    program = std::make_unique<brevik_program>(tk_from_utf8(path));
    sheet = &program->sheet();
  }
  void show_sheet() {
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  }
  // Starts a run of `tables` (mode 1, into a database made here) that row 100 of `held` holds until the run is
  // asked to stop or the test sets let_held_go: a close, a Cancel, a question or a page shown meanwhile lands while
  // that table is converted however fast the source is, and the rows sent before the gate then land, in one batch.
  void start_run_held_in(const std::string& held, const std::string& tables) {
    mode = "1";
    dest.create();
    held_gate = std::make_unique<pg_row_gate>(dest.name(), held, 100, 7430);
    start_profile_run(tables);
    ASSERT_TRUE(wait_until([&] { return held_gate->someone_waits(); }, 60000)) << held << " did not reach the gate";
    // The GUI thread waits for the run's end once the stop is confirmed: the gate opens from a thread of its own.
    opener = std::thread([this] {
      if (wait_until([this] { return stop_waiting.load() || let_held_go.load() || conv().stop_requested(); })) {
        held_gate->open();
      }
    });
  }

  static brevik_convertor& conv() { return *brevik_convertor::instance(); }
  progress_page* page() const { return dynamic_cast<progress_page*>(sheet->find_page(page_progress)); }
  std::string page_text(int page_id, int control) const {
    QWidget* widget = sheet->find_page(page_id)->findChild<QWidget*>(QString::number(control));
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr) return label->text().toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget); edit != nullptr) return edit->toPlainText().toStdString();
    return "(no control)";
  }
  std::vector<std::string> ids(const std::string& table) const {
    return dest.rows("SELECT \"ID\" FROM \"" + table + "\" ORDER BY 1");
  }
  bool reached_finish(int timeout_ms = 60000) {
    return wait_until([&] { return sheet->currentId() == page_finish; }, timeout_ms);
  }

  scoped_settings_home settings;
  temp_dir dir;
  wizard_test_env env;
  ocisim_service service{"PRG", "SCOTT", "tiger", source_sql()};
  pg_scratch_db dest{"gui", pg_scratch_db::start::absent};
  std::unique_ptr<brevik_program> program;
  wizard_shell* sheet = nullptr;
  // The profile's mode and log file (none unless a test sets one).
  std::string mode = "0";
  std::string log_file;
  // start_run_held_in's gate and the thread that opens it once the run is asked to stop or let_held_go is set.
  std::unique_ptr<pg_row_gate> held_gate;
  std::thread opener;
  std::atomic<bool> stop_waiting{false};
  std::atomic<bool> let_held_go{false};
};

// The log file once the program and its log are done with it: the logger writes its last line when it ends.
std::string finished_log(std::unique_ptr<brevik_program>& program, const std::string& path) {
  program.reset();
  tk_logger::instance()->finish();
  return read_file_bytes(path);
}

// What the page showed while a run went on, polled every 10 ms.
struct page_watch {
  explicit page_watch(const QWidget* page) {
    QObject::connect(&timer, &QTimer::timeout, [this, page] {
      if (const auto* bar = page->findChild<QProgressBar*>(QStringLiteral("1321")); bar != nullptr) {
        highest_bar = std::max(highest_bar, bar->value());
      }
      if (const auto* label = page->findChild<QLabel*>(QStringLiteral("1323")); label != nullptr &&
                                                                              !label->text().isEmpty()) {
        last_label = label->text().toStdString();
      }
    });
    timer.start(10);
  }
  QTimer timer;
  int highest_bar = -1;
  std::string last_label;
};

TEST_F(progress_test, the_bar_follows_the_runs_counters_and_never_passes_100) {
  program = std::make_unique<brevik_program>(u"");
  sheet = &program->sheet();
  struct bar_case {
    const char* name;
    std::uint32_t tables, table_index, records, record_index;
    int bar;
  };
  const bar_case cases[] = {
      {"no tables", 0, 0, 0, 0, 0},
      {"no tables but records", 0, 0, 200, 50, 0},
      {"table 2 of 4 at record 50 of 200", 4, 2, 200, 50, 56},
      {"table 1 of 4, no records yet", 4, 0, 0, 0, 0},
      {"between tables, half done", 4, 2, 0, 0, 50},
      {"a query whose rows pass its count", 1, 0, 5, 10, 100},
      {"table 1 of 2 whose rows pass its count", 2, 0, 5, 10, 50},
      {"all entries done and more rows counted", 2, 2, 10, 10, 100},
      {"a table of 100 million rows, half read", 2, 1, 100000000, 50000000, 75},
      {"the largest counts", 4294967295u, 4294967294u, 4294967295u, 4294967295u, 99},
  };
  progress_page* progress = page();
  ASSERT_NE(progress, nullptr);
  auto* bar = progress->findChild<QProgressBar*>(QStringLiteral("1321"));
  for (const bar_case& c : cases) {
    conv().tables.store(c.tables);
    conv().table_index.store(c.table_index);
    conv().records.store(c.records);
    conv().record_index.store(c.record_index);
    progress->on_timer();
    EXPECT_EQ(bar->value(), c.bar) << c.name;
  }

  struct label_case {
    const char* name;
    std::u16string table;
    std::string label;
  };
  const std::u16string long_name(300, u'T');
  const label_case labels[] = {
      {"no current table", u"", ""},
      {"a table", u"EMP", "Processing table 'EMP'"},
      {"a name longer than the label holds", long_name, "Processing table '" + std::string(255 - 18, 'T')},
      {"a name holding control characters", u"A\nB\x1B\u2028", "Processing table 'A\\nB\\x1B\\u2028'"},
  };
  for (const label_case& c : labels) {
    conv().set_current_table(c.table);
    progress->on_timer();
    EXPECT_EQ(page_text(page_progress, 1323), c.label) << c.name;
  }
  EXPECT_EQ(sheet->currentId(), -1) << "a run that is not done switches to nothing";
}

TEST_F(progress_test, the_log_box_holds_a_million_characters_and_drops_what_does_not_fit) {
  program = std::make_unique<brevik_program>(u"");
  sheet = &program->sheet();
  sheet->set_log_window(page());
  const std::u16string almost(progress_page::log_limit - 4, u'.');
  sheet->write_log(almost);
  sheet->write_log(u"abc\n");
  sheet->write_log(u"more\n");
  const std::string text = page_text(page_progress, 1016);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(progress_page::log_limit));
  EXPECT_EQ(text.substr(text.size() - 5), ".abc\n") << "the line that fits lands whole, the next one not at all";
}

TEST_F(progress_test, an_interactive_sheet_holds_eight_pages_from_the_welcome_page_on_in_order) {
  program = std::make_unique<brevik_program>(u"");
  EXPECT_EQ(program->sheet().sheet_order(), (std::vector<int>{page_welcome, page_oracle, page_postgres, page_settings, page_tables, page_views,
                                                          page_progress, page_finish}));
  EXPECT_EQ(program->sheet().startId(), 103);
  std::vector<int> built;
  for (const auto& built_page : program->pages()) built.push_back(built_page->idd());
  EXPECT_EQ(built, (std::vector<int>{page_welcome, page_oracle, page_postgres, page_settings, page_tables, page_tables,
                                    page_progress, page_finish})) << "the order of construction";
}

TEST_F(progress_test, an_unusable_profile_runs_nothing_and_the_remembered_destination_survives) {
  program = std::make_unique<brevik_program>(u"");
  conv().set_destination_name(u"REMEMBERED");
  program.reset();  // the converter stores the session's settings
  const std::string path = dir.file("bad.qel");
  std::ofstream(path, std::ios::binary) << "[Generic settings]\r\nsrc=" << service.name() << "\r\ndest=" << dest.name()
                                        << "\r\nmode=7\r\n";
  EXPECT_THROW(brevik_program(tk_from_utf8(path)), tk_exception);
  EXPECT_FALSE(dest.exists()) << "nothing ran";
  program = std::make_unique<brevik_program>(u"");
  EXPECT_EQ(tk_to_utf8(conv().destination_name()), "REMEMBERED");
}

TEST_F(progress_test, a_profile_run_whose_logon_is_refused_shows_the_error_box_and_runs_nothing) {
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  EXPECT_THROW(start_profile_run("B_AFTER\r\n", "wrong"), tk_final_exception);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_NE(script.seen()[0].object_name.toStdString(), "115") << "not the continue-or-abort question";
  EXPECT_EQ(script.seen()[0].caption.toStdString(), "Error");
  EXPECT_EQ(script.seen()[0].text.toStdString(), "Invalid user name or password.") << "the Oracle page's text";
  EXPECT_FALSE(dest.exists()) << "nothing ran";
}

TEST_F(progress_test, a_profile_run_opens_on_the_progress_page_runs_at_once_and_moves_to_the_finish_page) {
  start_profile_run("B_AFTER\r\n");
  EXPECT_EQ(sheet->sheet_order(), (std::vector<int>{page_progress, page_finish}));
  EXPECT_EQ(sheet->startId(), page_progress);
  ASSERT_TRUE(reached_finish());
  EXPECT_FALSE(sheet->timer_running()) << "the timer stops with the switch";
  EXPECT_EQ(page_text(page_progress, 1016), "Converting database 'PRG' (1 table)\nConverting table 'B_AFTER' (1 record)\n");
  EXPECT_EQ(page_text(page_finish, 1314),
            "Wizard has migrated Oracle data to\nPostgreSQL server successfully.\n\nClick 'Finish' to exit the wizard.");
  EXPECT_EQ(ids("B_AFTER"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(conv().outcome().end, run_end::completed);
  EXPECT_EQ(page_text(page_finish, 1313), "Conversion is Completed") << "every chosen table landed whole";
  EXPECT_FALSE(sheet->find_page(page_finish)->findChild<QWidget*>(QStringLiteral("1017"))->isVisible());
}

// Save Settings keeps the focus once its file dialog is gone; Return there is Finish, the sheet's default, and
// opens no second file dialog.
TEST_F(progress_test, return_after_save_settings_presses_finish_not_save_again) {
  start_profile_run("B_AFTER\r\n");
  ASSERT_TRUE(reached_finish());
  auto* save = sheet->find_page(page_finish)->findChild<QPushButton*>(QStringLiteral("1116"));
  ASSERT_NE(save, nullptr);
  modal_script script;
  for (int i = 0; i < 3; ++i) script.then(modal_script::key(Qt::Key_Escape));  // the file dialog, and what follows
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_FALSE(script.seen().empty()) << "Save Settings opened no file dialog";
  ASSERT_TRUE(wait_until([&] { return modal_script::current() == nullptr && QApplication::focusWidget() == save; }));
  const std::size_t seen = script.seen().size();
  QTest::keyClick(save, Qt::Key_Return);
  EXPECT_TRUE(wait_until([&] { return !sheet->isVisible(); })) << "Return did not press Finish";
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(script.seen().size(), seen) << "Return opened " << script.seen().back().caption.toStdString();
}

// A listed table the source does not hold is named with the reason it was not converted.
TEST_F(progress_test, a_profile_runs_table_that_the_source_lacks_is_not_converted_for_that_reason) {
  start_profile_run("B_AFTER\r\nNOPE\r\n");
  ASSERT_TRUE(reached_finish());
  EXPECT_EQ(page_text(page_finish, 1017), "Not converted:\nNOPE (not in the source)\n");
  EXPECT_EQ(ids("B_AFTER"), (std::vector<std::string>{"7"}));
}

// A run that had nothing to convert (a source without tables) migrated nothing: the finish page claims no success.
TEST_F(progress_test, a_run_that_converted_nothing_does_not_say_it_migrated_successfully) {
  const ocisim_service empty("NONE", "SCOTT", "tiger");
  start_profile_run("", "tiger", empty.name());
  ASSERT_TRUE(reached_finish());
  EXPECT_EQ(conv().outcome().end, run_end::completed);
  EXPECT_EQ(conv().outcome().entries, 0u);
  EXPECT_EQ(page_text(page_finish, 1313), "Nothing was Converted");
  EXPECT_EQ(page_text(page_finish, 1314),
            "No table or query was chosen: nothing was converted.\n\nClick 'Finish' to exit the wizard.");
}

TEST_F(progress_test, cancel_answered_no_during_a_run_lets_the_run_go_on_to_the_finish_page) {
  start_run_held_in("C_BIG", "C_BIG\r\n");
  page_watch watch(page());
  ASSERT_TRUE(wait_until([&] { return conv().record_index.load() > 0; }, 30000));
  EXPECT_TRUE(sheet->timer_running());
  EXPECT_EQ(sheet->timer_period(), 200);
  EXPECT_FALSE(sheet->button(QWizard::CustomButton1)->isEnabled()) << "no way back during the run";
  // The run is held at its gate, so the bar shows its rows before anything goes on, however fast the rest is.
  EXPECT_TRUE(wait_until([&] { return watch.highest_bar > 0; }, 30000)) << "the bar moved during the run";

  modal_script script;
  bool running_when_asked = false;
  script.then([&](QWidget* box) {
    running_when_asked = page()->running();
    modal_script::press(QMessageBox::No)(box);
    let_held_go = true;
  });
  QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "Are you sure you want to exit the wizard?");
  EXPECT_TRUE(running_when_asked);
  EXPECT_TRUE(sheet->isVisible());

  ASSERT_TRUE(reached_finish());
  EXPECT_EQ(conv().outcome().end, run_end::completed);
  EXPECT_EQ(dest.rows("SELECT count(*) FROM \"C_BIG\""), (std::vector<std::string>{std::to_string(big_rows)}));
  EXPECT_EQ(watch.last_label, "Processing table 'C_BIG'");
}

// A close during the run serves the window while it waits for the run: a page activated meanwhile must not
// list from the source session, which the run's thread uses; once the run has ended it lists again.
TEST_F(progress_test, the_tables_and_views_pages_list_nothing_from_the_source_while_the_run_holds_it) {
  start_run_held_in("C_BIG", "C_BIG\r\n");
  // A profile run's sheet has no selection pages: the interactive sheet's, added to it.
  sheet->setPage(page_tables, new qel_sel_tables_page);
  sheet->setPage(page_views, new qel_sel_views_page);
  ASSERT_TRUE(wait_until([&] { return conv().record_index.load() > 0; }, 30000));
  const auto listed = [&](int page_id) {
    QStringList out;
    for (int list : {1317, 1318}) {
      const auto* box = sheet->find_page(page_id)->findChild<QListWidget*>(QString::number(list));
      if (box == nullptr) return QStringList{QStringLiteral("(no list %1)").arg(list)};
      for (int i = 0; i < box->count(); ++i) out << box->item(i)->text();
    }
    return out;
  };
  for (int page_id : {int{page_tables}, int{page_views}}) {
    ASSERT_TRUE(page()->running());
    ASSERT_TRUE(sheet->find_page(page_id)->page_init());
    EXPECT_TRUE(listed(page_id).isEmpty()) << page_id << ": " << listed(page_id).join(u',').toStdString();
  }
  let_held_go = true;

  ASSERT_TRUE(reached_finish());
  EXPECT_EQ(conv().outcome().end, run_end::completed);
  ASSERT_TRUE(wait_until([&] { return !page()->running(); }));
  ASSERT_TRUE(sheet->find_page(page_tables)->page_init());
  EXPECT_EQ(listed(page_tables).join(u',').toStdString(), "A_NULS,B_AFTER,D_LATE_NUL,E_LEGACY,F_HALF,C_BIG");
}

TEST_F(progress_test, cancel_answered_yes_closes_the_sheet_only_after_the_run_has_stopped) {
  start_run_held_in("C_BIG", "B_AFTER\r\nC_BIG\r\n");

  bool done_when_closed = false;
  bool thread_ran_when_closed = true;
  QObject::connect(sheet, &QDialog::finished, sheet, [&] {
    done_when_closed = conv().done();
    thread_ran_when_closed = page()->running();
  });
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);

  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(page_text(page_finish, 1314), "") << "closed from the progress page, never switched to the finish page";
  EXPECT_TRUE(done_when_closed) << "the run had ended when the sheet closed";
  EXPECT_FALSE(thread_ran_when_closed);
  EXPECT_EQ(conv().outcome().end, run_end::stopped);
  const std::uint32_t processed = conv().record_index.load();
  EXPECT_LT(processed, big_rows) << "the run stopped before its end";
  EXPECT_EQ(dest.rows("SELECT count(*) FROM \"C_BIG\""), (std::vector<std::string>{std::to_string(processed)}))
      << "every row the run had taken stays, and none after";
  EXPECT_EQ(ids("B_AFTER"), (std::vector<std::string>{"7"})) << "the table before stays whole";

  // The finish page of the cancelled run, had it been shown: the headline says so and names the table cut short.
  ASSERT_TRUE(sheet->find_page(page_finish)->page_init());
  EXPECT_EQ(page_text(page_finish, 1313), "Conversion was Cancelled");
  EXPECT_EQ(page_text(page_finish, 1314), "Click 'Finish' to exit the wizard.");
  EXPECT_EQ(page_text(page_finish, 1017), "Cut short (its rows stopped before the end):\nC_BIG (the last record "
                                          "written is #" + std::to_string(processed) +
                                          ")\n\nTo complete with a run in mode 3 (merge):\nC_BIG\n");
}

TEST_F(progress_test, a_table_that_an_error_ends_is_named_on_the_finish_page_and_the_headline_is_no_success) {
  // The source fails on B_AFTER's first fetch; Continue answers both questions.
  service.add_fault("fetch", "SELECT * FROM %B_AFTER%", 3113, "end-of-file on communication channel");
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));
  script.then(modal_script::click(QStringLiteral("2")));
  start_profile_run("A_NULS\r\nB_AFTER\r\n");
  ASSERT_TRUE(reached_finish());
  ASSERT_EQ(script.seen().size(), 2u) << "the refused row of A_NULS, then B_AFTER's error";
  EXPECT_EQ(script.seen()[1].text.toStdString().rfind("B_AFTER: ", 0), 0u) << script.seen()[1].text.toStdString();
  EXPECT_EQ(conv().outcome().end, run_end::completed);
  EXPECT_EQ(conv().outcome().failed, std::vector<std::u16string>{u"B_AFTER"}) << "its first fetch failed";
  EXPECT_EQ(conv().outcome().with_errors, std::vector<std::u16string>{u"A_NULS"});
  EXPECT_EQ(page_text(page_finish, 1313), "Conversion Ended with Errors");
  EXPECT_EQ(page_text(page_finish, 1314),
            "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
  EXPECT_EQ(page_text(page_finish, 1017),
            "Failed (an error came before any row):\nB_AFTER\n\nWith errors (every row landed or was reported, with "
            "errors):\nA_NULS\n");
}

TEST_F(progress_test, a_dialog_the_run_waits_on_while_the_exit_question_is_up_is_answered_and_yes_still_stops_the_run) {
  start_run_held_in("D_LATE_NUL", "D_LATE_NUL\r\n");
  ASSERT_LT(conv().record_index.load(), 3000u) << "the refused row must still lie ahead";

  modal_script script;
  // The exit question stays up while the run reaches its refused row: the run's dialog waits for the answer
  // instead of opening over the question and hiding it. No lets the run go on, and its dialog comes up.
  script.then([&](QWidget* question) {
    let_held_go = true;  // the run goes on to its refused row while the question is up
    EXPECT_TRUE(wait_until([&] { return ui_gateway::instance()->boxes_waiting() == 1; }, 30000))
        << "the run's dialog did not wait for the exit question";
    EXPECT_EQ(modal_script::current(), question) << "the run's dialog came up over the exit question";
    modal_script::press(QMessageBox::No)(question);
  });
  // The run's dialog: Continue, and Cancel again at once, before the run has its answer, so that it cannot
  // reach its end first.
  script.then([&](QWidget* dialog) {
    modal_script::click(QStringLiteral("2"))(dialog);
    QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);
  });
  script.then(modal_script::press(QMessageBox::Yes));  // the exit question again
  // Should the run end without its dialog, the question is answered so that the test fails instead of waiting.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (!conv().done() || script.seen().size() != 1) return;
    watchdog.stop();
    ADD_FAILURE() << "the run ended without asking about its refused row";
    if (QWidget* box = modal_script::current(); box != nullptr) modal_script::press(QMessageBox::Yes)(box);
  });
  watchdog.start(100);
  QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !sheet->isVisible(); }, 30000)) << "the second Cancel did not close the sheet";

  ASSERT_EQ(script.seen().size(), 3u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "Are you sure you want to exit the wizard?");
  EXPECT_EQ(script.seen()[1].object_name.toStdString(), "115");
  EXPECT_EQ(script.seen()[1].text.toStdString().rfind("D_LATE_NUL, record #3500: ", 0), 0u)
      << script.seen()[1].text.toStdString();
  EXPECT_EQ(script.seen()[2].text.toStdString(), "Are you sure you want to exit the wizard?");
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(page()->running());
  EXPECT_EQ(conv().outcome().end, run_end::stopped);
  EXPECT_GE(conv().record_index.load(), 3500u) << "Continue let the run go on past the refused row";
}

TEST_F(progress_test, a_refused_row_asks_continue_or_abort_and_the_finish_page_lists_it) {
  struct row_error_case {
    const char* name;
    const char* button;  // Continue is button 2, Abort button 1
    run_end end;
    std::vector<std::string> nuls_rows;
    bool after_converted;
    const char* headline;
    const char* entries;  // the box beside the messages
    const char* counts;   // the line above the messages
  };
  const row_error_case cases[] = {
      {"Continue", "2", run_end::completed, {"1", "3"}, true, "Conversion Ended with Errors",
       "With errors (every row landed or was reported, with errors):\nA_NULS\n",
       "1 error was reported; it is listed. 1 row was refused."},
      {"Abort", "1", run_end::aborted, {"1"}, false, "Conversion was Aborted",
       "Cut short (its rows stopped before the end):\nA_NULS (the last record written is #1)\n\nNot converted:\n"
       "B_AFTER\n\nTo complete with a run in mode 3 (merge):\nA_NULS\n",
       "1 error was reported; it is listed. 1 row was refused."},
  };
  for (const row_error_case& c : cases) {
    modal_script script;
    script.then(modal_script::click(QString::fromLatin1(c.button)));
    start_profile_run("A_NULS\r\nB_AFTER\r\n");
    ASSERT_TRUE(reached_finish()) << c.name;
    ASSERT_EQ(script.seen().size(), 1u) << c.name;
    const seen_modal& dialog = script.seen()[0];
    EXPECT_EQ(dialog.object_name.toStdString(), "115") << c.name;
    EXPECT_EQ(dialog.caption.toStdString(), "Kestrova 1.5 Error") << c.name;
    EXPECT_TRUE(dialog.had_parent) << c.name << ": over the sheet, so Cancel cannot be pressed beneath it";
    EXPECT_EQ(dialog.text.toStdString().rfind("A_NULS, record #2: ", 0), 0u) << c.name << ": " << dialog.text.toStdString();

    EXPECT_EQ(conv().outcome().end, c.end) << c.name;
    EXPECT_EQ(page_text(page_finish, 1314),
              "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.")
        << c.name;
    EXPECT_EQ(page_text(page_finish, 1016), dialog.text.toStdString() + "\n\n") << c.name;
    EXPECT_EQ(page_text(page_finish, 1313), c.headline) << c.name;
    EXPECT_EQ(page_text(page_finish, 1017), c.entries) << c.name;
    EXPECT_TRUE(sheet->find_page(page_finish)->findChild<QWidget*>(QStringLiteral("1017"))->isVisible()) << c.name;
    EXPECT_EQ(page_text(page_finish, 1018), c.counts) << c.name;
    EXPECT_EQ(ids("A_NULS"), c.nuls_rows) << c.name;
    const std::vector<std::string> tables = dest.rows(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY 1");
    const std::vector<std::string> expected =
        c.after_converted ? std::vector<std::string>{"A_NULS", "B_AFTER"} : std::vector<std::string>{"A_NULS"};
    EXPECT_EQ(tables, expected) << c.name;

    program->sheet().close_sheet(QDialog::Accepted);
    program.reset();
    dest.drop();
  }
}

// A row the destination refuses (a CHECK of a table merged into): the continue-or-abort question and the finish
// page give the server's reason, and the table, whose other rows landed, is listed with errors.
TEST_F(progress_test, a_row_the_server_refuses_is_shown_with_the_servers_reason) {
  mode = "3";
  dest.create();
  dest.exec("CREATE TABLE \"B_AFTER\" (\"ID\" integer PRIMARY KEY CONSTRAINT no_seven CHECK (\"ID\" <> 7))");
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));
  start_profile_run("B_AFTER\r\nC_BIG\r\n");
  ASSERT_TRUE(reached_finish());
  ASSERT_EQ(script.seen().size(), 1u);
  const std::string question = script.seen()[0].text.toStdString();
  EXPECT_EQ(question, "B_AFTER, record #1: new row for relation \"B_AFTER\" violates check constraint \"no_seven\" "
                      "DETAIL: Failing row contains (7).");
  EXPECT_EQ(page_text(page_finish, 1016), question + "\n\n");
  EXPECT_EQ(page_text(page_finish, 1017), "With errors (every row landed or was reported, with errors):\nB_AFTER\n");
  EXPECT_EQ(dest.rows("SELECT count(*) FROM \"C_BIG\""), (std::vector<std::string>{std::to_string(big_rows)}));
}

// A table whose rows all landed but whose key PostgreSQL cannot make is listed with errors, not as cut short
// (which would invite a merge that cannot make the key either); the message names the key and the reason.
TEST_F(progress_test, a_table_whose_key_was_not_made_is_listed_with_errors_on_the_finish_page) {
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));
  start_profile_run("E_LEGACY\r\nB_AFTER\r\n");
  ASSERT_TRUE(reached_finish());
  ASSERT_EQ(script.seen().size(), 1u);
  const std::string question = script.seen()[0].text.toStdString();
  EXPECT_EQ(question.rfind("E_LEGACY: Cannot create index: ", 0), 0u) << question;
  EXPECT_NE(question.find("E_LEGACY_PK"), std::string::npos) << question;
  EXPECT_NE(question.find("is duplicated"), std::string::npos) << question;
  EXPECT_EQ(dest.rows("SELECT count(*) FROM \"E_LEGACY\""), std::vector<std::string>{"2"});
  EXPECT_EQ(ids("B_AFTER"), std::vector<std::string>{"7"});

  EXPECT_EQ(conv().outcome().end, run_end::completed);
  EXPECT_EQ(conv().outcome().with_errors, std::vector<std::u16string>{u"E_LEGACY"});
  EXPECT_TRUE(conv().outcome().cut_short.empty());
  EXPECT_EQ(page_text(page_finish, 1313), "Conversion Ended with Errors");
  // A key that could not be made leaves the table to a run in mode 1, which makes it once its cause is mended.
  EXPECT_EQ(page_text(page_finish, 1017), "With errors (every row landed or was reported, with errors):\nE_LEGACY\n\n"
                                          "To complete with a run in mode 1 (overwrite existing tables only):\n"
                                          "E_LEGACY (without its key or index 'E_LEGACY_PK')\n");
  EXPECT_EQ(page_text(page_finish, 1016), question + "\n\n");
}

// An Abort mid-table: the key made after the rows could not be made over those that landed, and the finish page
// names the table to complete with a run in mode 1 (a merge never makes keys).
TEST_F(progress_test, an_abort_that_leaves_a_table_without_its_key_names_it_for_a_run_in_mode_1) {
  modal_script script;
  script.then(modal_script::click(QStringLiteral("1")));
  start_profile_run("F_HALF\r\n");
  ASSERT_TRUE(reached_finish());
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString().rfind("F_HALF, record #3: ", 0), 0u)
      << script.seen()[0].text.toStdString();
  EXPECT_EQ(conv().outcome().end, run_end::aborted);
  EXPECT_EQ(page_text(page_finish, 1313), "Conversion was Aborted");
  // Names as the destination holds them (they fold unless names are case-sensitive).
  EXPECT_EQ(QString::fromStdString(page_text(page_finish, 1017)).toLower().toStdString(),
            "cut short (its rows stopped before the end):\nf_half (the last record written is #2)\n\nto complete "
            "with a run in mode 1 (overwrite existing tables only):\nf_half (without its key or index 'f_half_pk')\n");
}

// A table whose name holds a line break, aborted at its refused row: the question, the log box and the finish
// page's lists show the name escaped, so that it never reads as two names.
TEST_F(progress_test, a_name_holding_a_line_break_is_shown_escaped_in_the_box_the_log_box_and_the_finish_page) {
  const ocisim_service broken_name("BROKEN", "SCOTT", "tiger",
                                   "CREATE TABLE \"F\nH\" (ID NUMBER(4), TXT VARCHAR2(10));\n"
                                   "INSERT INTO \"F\nH\" VALUES (1, 'x');\n"
                                   "INSERT INTO \"F\nH\" VALUES (1, 'y');\n"
                                   "INSERT INTO \"F\nH\" VALUES (2, 't' || CHR(0) || 'o');\n"
                                   "ALTER TABLE \"F\nH\" ADD CONSTRAINT F_H_PK PRIMARY KEY (ID) DISABLE;\n");
  modal_script script;
  script.then(modal_script::click(QStringLiteral("1")));
  // Chosen as the tables page chooses it: no line of a profile can hold the name.
  load_profile_run("", "tiger", broken_name.name());
  conv().selected.add(u"F\nH", u"");
  show_sheet();
  ASSERT_TRUE(reached_finish());
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString().rfind("F\\nH, record #3: ", 0), 0u)
      << script.seen()[0].text.toStdString();
  EXPECT_NE(page_text(page_progress, 1016).find("Converting table 'F\\nH' (3 records)\n"), std::string::npos)
      << page_text(page_progress, 1016);
  EXPECT_EQ(conv().outcome().end, run_end::aborted);
  EXPECT_EQ(QString::fromStdString(page_text(page_finish, 1017)).toLower().toStdString(),
            "cut short (its rows stopped before the end):\nf\\nh (the last record written is #2)\n\nto complete "
            "with a run in mode 1 (overwrite existing tables only):\nf\\nh (without its key or index 'f_h_pk')\n");
}

TEST_F(progress_test, a_plain_error_that_ends_a_run_is_listed_so_the_finish_page_does_not_call_it_a_success) {
  program = std::make_unique<brevik_program>(u"");
  sheet = &program->sheet();
  sheet->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  // What the run does with a standard exception that no lower level caught.
  converter_front_end::instance()->plain_error("basic_string::_M_create");
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "basic_string::_M_create");
  sheet->setStartId(116);
  sheet->restart();
  EXPECT_EQ(page_text(page_finish, 1314),
            "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
  EXPECT_EQ(page_text(page_finish, 1016), "basic_string::_M_create\n\n");
}

// Finish ends the wizard and writes nothing into the log but its last line: no second run (the sheet once
// activated the progress page again while it was taken down), and the line says how the run ended.
TEST_F(progress_test, finish_adds_nothing_to_the_log_but_the_last_line_which_says_the_run_ended_whole) {
  log_file = dir.file("run.log");
  start_profile_run("B_AFTER\r\n");
  ASSERT_TRUE(reached_finish());
  const std::string before_finish = read_file_bytes(log_file);
  ASSERT_EQ(occurrences(before_finish, "Conversion started on "), 1u) << before_finish;
  QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_FALSE(sheet->isVisible());
  EXPECT_EQ(finished_log(program, log_file),
            before_finish + "The run ended whole: every chosen table and query landed.\r\n");
}

// Closing the wizard during a run leaves no finish page: the log's last line says the run was stopped and
// names the table cut short and those never reached.
TEST_F(progress_test, closing_during_a_run_ends_the_log_naming_the_table_cut_short_and_those_not_converted) {
  log_file = dir.file("run.log");
  start_run_held_in("C_BIG", "B_AFTER\r\nC_BIG\r\nD_LATE_NUL\r\n");
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);
  ASSERT_FALSE(sheet->isVisible());
  const std::uint32_t processed = conv().record_index.load();
  const std::string log = finished_log(program, log_file);
  const std::string last = "The run was stopped before its end. Cut short: 'C_BIG' (the last record written is #" +
                           std::to_string(processed) +
                           "). Not converted: 'D_LATE_NUL'. A run in mode 3 (merge) completes 'C_BIG'.\r\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
  EXPECT_EQ(occurrences(log, "Conversion started on "), 1u) << log;
}

// A merge into a table without a key that holds rows: every row is appended beside them and reported. The
// finish page lists the table as appended, not as cut short (which would invite another merge and more
// duplicates), whether the report is answered with Continue or Abort.
TEST_F(progress_test, rows_appended_to_a_table_without_a_key_are_listed_as_such_on_the_finish_page) {
  struct keyless_case {
    const char* name;
    const char* button;  // Continue 2, Abort 1
    run_end end;
    const char* entries;
  };
  const keyless_case cases[] = {
      {"Continue", "2", run_end::completed,
       "Appended where no key could match (its rows may now be duplicated):\nB_AFTER\n"},
      {"Abort", "1", run_end::aborted,
       "Appended where no key could match (its rows may now be duplicated):\nB_AFTER\n\nNot converted:\nC_BIG\n"},
  };
  mode = "3";
  for (const keyless_case& c : cases) {
    SCOPED_TRACE(c.name);
    dest.create();
    dest.exec("CREATE TABLE \"B_AFTER\" (\"ID\" integer); INSERT INTO \"B_AFTER\" VALUES (7)");
    modal_script script;
    script.then(modal_script::click(QString::fromLatin1(c.button)));
    start_profile_run("B_AFTER\r\nC_BIG\r\n");
    ASSERT_TRUE(reached_finish());
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_NE(script.seen()[0].text.indexOf(QStringLiteral("has no primary key and no unique index")), -1)
        << script.seen()[0].text.toStdString();
    EXPECT_EQ(ids("B_AFTER"), (std::vector<std::string>{"7", "7"})) << "the row was appended beside the old one";
    const run_outcome& outcome = conv().outcome();
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.appended, std::vector<std::u16string>{u"B_AFTER"});
    EXPECT_TRUE(outcome.cut_short.empty());
    EXPECT_TRUE(outcome.with_errors.empty());
    EXPECT_FALSE(outcome.clean());
    EXPECT_EQ(page_text(page_finish, 1313), c.end == run_end::aborted ? "Conversion was Aborted"
                                                                       : "Conversion Ended with Errors");
    EXPECT_EQ(page_text(page_finish, 1017), c.entries);
    program->sheet().close_sheet(QDialog::Accepted);
    program.reset();
    dest.drop();
  }
}

// The label names the table of the log's last line whenever a line lands, however fast the lines come: the
// timer alone let it lag several tables behind the list.
TEST_F(progress_test, the_label_never_names_a_table_behind_the_log) {
  std::vector<std::string> behind;
  int lines_checked = 0;
  start_profile_run("A_NULS\r\nB_AFTER\r\nC_BIG\r\nD_LATE_NUL\r\n");
  // Behind the page's own connection, so it sees what the page made of each line.
  auto* log = page()->findChild<QPlainTextEdit*>(QStringLiteral("1016"));
  auto* label = page()->findChild<QLabel*>(QStringLiteral("1323"));
  ASSERT_NE(log, nullptr);
  ASSERT_NE(label, nullptr);
  QObject::connect(log, &QPlainTextEdit::textChanged, label, [&] {
    const std::string text = log->toPlainText().toStdString();
    const std::string marker = "Converting table '";
    const auto at = text.rfind(marker);
    if (at == std::string::npos) return;
    const std::string table = text.substr(at + marker.size(), text.find('\'', at + marker.size()) - at - marker.size());
    ++lines_checked;
    if (label->text().toStdString() != "Processing table '" + table + "'") {
      behind.push_back(table + " / " + label->text().toStdString());
    }
  });
  modal_script script;
  script.then(modal_script::click(QStringLiteral("2")));  // A_NULS's refused row: Continue
  script.then(modal_script::click(QStringLiteral("2")));  // D_LATE_NUL's
  ASSERT_TRUE(reached_finish());
  EXPECT_GT(lines_checked, 0);
  EXPECT_TRUE(behind.empty()) << ::testing::PrintToString(behind);
}

}  // namespace
