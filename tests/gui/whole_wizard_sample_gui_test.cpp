// The whole wizard driven as a person would, from the welcome page to Finish, migrating the sample schema
// (ocisim) with its tables and a query into the test PostgreSQL; the settings it saves, run by qelagent
// into another database, make the same destination: tables, columns, keys, indexes and rows.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "e2e/fixtures/agent_process.h"
#include "gui/fixtures/gui_support.h"
#include "support/ocisim_service.h"
#include "support/pg_contents.h"
#include "support/pg_server.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/wizard_shell.h"

namespace {

// What both programs say of the sample's one default that has no literal form.
const std::string k_sysdate_left_out =
    "CUSTOMERS: The default of column 'CREATED_ON' (SYSDATE) cannot be migrated; the column has no default";

// The sample's view, taken over as a query of its own.
constexpr const char* query_name = "CUSTOMER_ORDER_COUNTS";
constexpr const char* query_text =
    "SELECT c.CUSTOMER_ID, c.NAME, COUNT(o.ORDER_ID) AS ORDER_COUNT\n"
    "  FROM CUSTOMERS c, ORDERS o\n"
    "  WHERE o.CUSTOMER_ID = c.CUSTOMER_ID\n"
    "  GROUP BY c.CUSTOMER_ID, c.NAME";

class whole_wizard : public testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<brevik_program>(u"");
    sheet = &program->sheet();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  }
  void TearDown() override {
    if (sheet->isVisible()) sheet->close_sheet(QDialog::Rejected);
    program.reset();
  }

  template <class W>
  W* control(int id) {
    auto* widget = sheet->currentPage()->findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << "page " << sheet->currentId() << " has no control " << id;
    return widget;
  }
  void type(int id, const std::string& text) {
    if (auto* edit = control<QLineEdit>(id); edit != nullptr) {
      edit->setFocus();
      edit->setText(QString::fromStdString(text));
    }
  }
  void click(int id) {
    if (auto* button = control<QAbstractButton>(id); button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
  }
  // Sets a check box by clicking it, as a person would, when it is not as wanted.
  void check(int id, bool wanted) {
    if (auto* box = control<QCheckBox>(id); box != nullptr && box->isChecked() != wanted) {
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
  }
  // Next, then the page it must reach (the Oracle page connects behind its animation, the progress page
  // runs the whole migration).
  void next_to(int page_id, int timeout_ms = 30000) {
    QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return sheet->currentId() == page_id; }, timeout_ms))
        << "stayed on page " << sheet->currentId() << " instead of reaching page " << page_id;
  }
  QStringList entries(int list_id) {
    QStringList out;
    if (auto* list = control<QListWidget>(list_id); list != nullptr) {
      for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    }
    return out;
  }

  scoped_settings_home settings;
  wizard_test_env env;
  std::unique_ptr<ocisim_service> source = make_sample_service();
  pg_scratch_db wizard_dest{"kwhole_wizard", pg_scratch_db::start::absent};
  pg_scratch_db agent_dest{"kwhole_agent", pg_scratch_db::start::absent};
  temp_dir files;
  std::unique_ptr<brevik_program> program;
  wizard_shell* sheet = nullptr;
};

// Fills the Add Query dialog and presses OK.
modal_script::action add_query() {
  return [](QWidget* dialog) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("1019"));
    ASSERT_NE(name, nullptr) << "the query dialog has no name box";
    name->setText(QString::fromLatin1(query_name));
    QWidget* text = dialog->findChild<QWidget*>(QStringLiteral("1020"));
    if (auto* plain = qobject_cast<QPlainTextEdit*>(text); plain != nullptr) {
      plain->setPlainText(QString::fromLatin1(query_text));
    } else if (auto* rich = qobject_cast<QTextEdit*>(text); rich != nullptr) {
      rich->setPlainText(QString::fromLatin1(query_text));
    } else {
      FAIL() << "the query dialog has no query box";
    }
    modal_script::click(QStringLiteral("1"))(dialog);
  };
}

TEST_F(whole_wizard, migrates_the_sample_as_qelagent_does_from_the_settings_it_saves) {
  const pg_server_address pg = pg_server();
  modal_script script;

  ASSERT_NO_FATAL_FAILURE(next_to(132));
  type(1003, "localhost");
  type(1014, source->name());
  type(1012, source->user());
  type(1013, source->password());
  ASSERT_NO_FATAL_FAILURE(next_to(134));

  click(1330);
  type(1014, pg.host);
  type(1015, std::to_string(pg.port));
  type(1012, pg.user);
  type(1013, pg.password);
  ASSERT_NO_FATAL_FAILURE(next_to(106));

  // Names as qelagent makes them (not case-sensitive); a database that does not exist yet.
  type(1004, wizard_dest.name());
  check(1202, false);
  check(1226, false);
  check(1228, false);
  ASSERT_NO_FATAL_FAILURE(next_to(127));

  click(1102);
  EXPECT_TRUE(entries(1317).isEmpty()) << entries(1317).join(u',').toStdString();
  script.then(add_query());
  click(1114);
  ASSERT_TRUE(wait_until([&] { return script.finished() && modal_script::current() == nullptr; }));
  const QStringList chosen = entries(1318);
  for (const char* table :
       {"ATTACHMENTS", "CUSTOMERS", "LEDGER_ENTRIES", "ORDERS", "ORDER_LINES", "PRODUCTS", "REGIONS", query_name}) {
    EXPECT_TRUE(chosen.contains(QString::fromLatin1(table))) << table << " not in " << chosen.join(u',').toStdString();
  }

  // The sample's one default without a literal form is named, as qelagent names it; the run goes on.
  script.then(modal_script::click(QStringLiteral("2")));
  ASSERT_NO_FATAL_FAILURE(next_to(107));
  ASSERT_TRUE(wait_until([&] { return sheet->currentId() == page_finish; }, 300000)) << "the run never ended";
  ASSERT_TRUE(wait_until([&] { return script.finished() && modal_script::current() == nullptr; }));
  EXPECT_EQ(control<QLabel>(1314)->text().toStdString(),
            "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
  EXPECT_EQ(sheet->run_messages(), std::vector<std::string>{k_sysdate_left_out});

  // The run made a database that did not exist, so no mode was chosen: Save Settings says which one the profile
  // holds and what it does at each run before anything is written.
  const std::string profile = files.file("sample.qel");
  script.then(modal_script::press(QMessageBox::Yes));
  script.then(modal_script::choose_file(profile));
  click(1116);
  ASSERT_TRUE(wait_until([&] { return script.finished() && modal_script::current() == nullptr; }));
  ASSERT_EQ(script.seen().size(), 4u) << "the query dialog, the run's question, the mode's question, the file dialog";
  EXPECT_EQ(script.seen()[2].text.toStdString(),
            "The settings profile holds mode 0 (overwrite the entire database): it drops and re-creates '" +
                wizard_dest.name() +
                "' at each run, and everything the database holds then is lost.\n\nDo you want to save the settings "
                "with this mode?");
  EXPECT_NE(read_file_bytes(profile).find("mode=0"), std::string::npos) << "saved as it said";
  QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !sheet->isVisible(); })) << "Finish closed the wizard";
  EXPECT_EQ(sheet->result(), QDialog::Accepted);

  // The wizard's own checks of what landed, so that the comparison below compares something.
  const pg_database_contents made_by_wizard = pg_read_contents(wizard_dest.name());
  ASSERT_EQ(made_by_wizard.rows.size(), 8u);
  EXPECT_EQ(made_by_wizard.rows.at("orders").size(), 1503u);
  EXPECT_EQ(made_by_wizard.rows.at("order_lines").size(), 3695u);
  EXPECT_EQ(wizard_dest.rows("SELECT count(DISTINCT customer_id) = (SELECT count(*) FROM customer_order_counts) "
                             "FROM orders"),
            std::vector<std::string>({"t"}))
      << "the query's table holds one row per customer with orders";

  const process_result agent = run_program(qelagent_path(), {"--profile=" + profile, "--dest=" + agent_dest.name()},
                                           {{"XDG_CONFIG_HOME", settings.folder()}});
  ASSERT_EQ(agent.exit_code, 1) << agent.out << agent.err;
  EXPECT_TRUE(agent.out.find("Error:\n" + k_sysdate_left_out + "\n") != std::string::npos) << agent.out;
  const std::vector<std::string> differences =
      pg_differences(made_by_wizard, pg_read_contents(agent_dest.name()), "wizard", "qelagent");
  std::string listed;
  for (const std::string& line : differences) listed += line + "\n";
  EXPECT_EQ(listed, "");
}

}  // namespace
