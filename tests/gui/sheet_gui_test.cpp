// The wizard sheet driven as a person would: sheet order, Back, vetoes, Cancel/Escape/close box, F1 and
// Help, the progress timer, boxes asked by worker threads and closing while a worker waits.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/fixtures/gui_support.h"
#include "toolkit/tk_thread.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"

namespace {

constexpr int B = wizard_page_base::button_back;
constexpr int N = wizard_page_base::button_next;
constexpr int F = wizard_page_base::button_finish;
constexpr int H = wizard_page_base::flag_has_help;
constexpr int W = wizard_page_base::flag_hide_header;

// A sheet with five pages added in an order that is not the order of their ids.
class sheet_test : public testing::Test {
 protected:
  void SetUp() override {
    sheet = std::make_unique<wizard_shell>(u"Kestrova Test", 501, 311, 312);
    welcome = add(page_welcome, N, H | W);
    oracle = add(page_oracle, B | N, H);
    pgs = add(page_postgres, B | N, H);
    settings = add(page_settings, B | N, H);
    finish = add(page_finish, F, W);
    auto* log = new QPlainTextEdit(pgs);
    log->setObjectName(QStringLiteral("1016"));
    auto* layout = new QVBoxLayout(pgs);
    layout->addWidget(log);
  }
  void TearDown() override { sheet.reset(); }

  scripted_page* add(int id, int buttons, int flags) {
    auto* page = new scripted_page(id, buttons, flags);
    sheet->add_page(page);
    return page;
  }
  void show() {
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  }
  void next() { QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton); }
  void back() { QTest::mouseClick(sheet->button(QWizard::CustomButton1), Qt::LeftButton); }

  wizard_test_env env;
  std::unique_ptr<wizard_shell> sheet;
  scripted_page* welcome = nullptr;
  scripted_page* oracle = nullptr;
  scripted_page* pgs = nullptr;
  scripted_page* settings = nullptr;
  scripted_page* finish = nullptr;
};

TEST_F(sheet_test, next_and_back_follow_the_sheet_order_not_the_id_order) {
  show();
  EXPECT_EQ(sheet->currentId(), 103);
  const std::vector<int> forward = {page_oracle, page_postgres, page_settings, page_finish};
  for (int id : forward) {
    next();
    EXPECT_EQ(sheet->currentId(), id) << "Next towards " << id;
  }
  EXPECT_FALSE(sheet->button(QWizard::CustomButton1)->isEnabled()) << "the finish page has no Back";
  sheet->back();
  const std::vector<int> backward = {134, 132, 103};
  for (int id : backward) {
    back();
    EXPECT_EQ(sheet->currentId(), id) << "Back towards " << id;
  }
  // page_init runs on every activation, Back included.
  EXPECT_EQ(oracle->page_inits, 2);
  EXPECT_EQ(welcome->page_inits, 2);
}

TEST_F(sheet_test, on_next_and_on_back_veto_or_jump) {
  show();
  welcome->next_result = -1;
  next();
  EXPECT_EQ(sheet->currentId(), 103) << "-1 stays";
  EXPECT_EQ(welcome->nexts, 1);
  welcome->next_result = 134;
  next();
  EXPECT_EQ(sheet->currentId(), 134) << "an id jumps over the pages between";
  EXPECT_EQ(oracle->page_inits, 0);
  pgs->back_result = -1;
  back();
  EXPECT_EQ(sheet->currentId(), 134) << "Back vetoed";
  next();
  settings->back_result = 134;
  back();
  EXPECT_EQ(sheet->currentId(), 134) << "Back to a named earlier page";
  pgs->back_result = 0;
  back();
  EXPECT_EQ(sheet->currentId(), 103) << "Back follows the way taken";
}

TEST_F(sheet_test, next_id_has_no_side_effects) {
  show();
  const int before = welcome->nexts;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(welcome->nextId(), 132);
  EXPECT_EQ(welcome->nexts, before);
}

TEST_F(sheet_test, buttons_follow_each_pages_mask_and_finish_can_be_vetoed) {
  show();
  QAbstractButton* back_button = sheet->button(QWizard::CustomButton1);
  QAbstractButton* next_button = sheet->button(QWizard::NextButton);
  QAbstractButton* finish_button = sheet->button(QWizard::FinishButton);
  EXPECT_FALSE(back_button->isEnabled());
  EXPECT_TRUE(next_button->isEnabled());
  next();
  EXPECT_TRUE(back_button->isEnabled());
  oracle->set_wizard_buttons(B);
  EXPECT_FALSE(next_button->isEnabled()) << "a page's own mask after activation";
  oracle->set_wizard_buttons(B | N);
  next();
  next();
  next();
  ASSERT_EQ(sheet->currentId(), page_finish);
  EXPECT_TRUE(finish_button->isVisible());
  EXPECT_TRUE(finish_button->isEnabled());
  EXPECT_FALSE(next_button->isVisible());
  EXPECT_FALSE(back_button->isEnabled());
  finish->finish_result = false;
  QTest::mouseClick(finish_button, Qt::LeftButton);
  EXPECT_TRUE(sheet->isVisible()) << "on_finish said no";
  finish->finish_result = true;
  QTest::mouseClick(finish_button, Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(finish->finishes, 2);
  EXPECT_EQ(finish->nexts, 0) << "Finish is not Next";
}

TEST_F(sheet_test, cancel_escape_and_the_close_box_ask_with_no_as_the_default) {
  show();
  next();
  modal_script script;
  script.then(modal_script::key(Qt::Key_Return));  // Enter: the default button, No
  QTest::keyClick(sheet->currentPage(), Qt::Key_Escape);
  EXPECT_TRUE(sheet->isVisible());
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].text.toStdString(), "Are you sure you want to exit the wizard?");
  EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova Test Question");
  script.then(modal_script::press(QMessageBox::No));
  QTest::mouseClick(sheet->button(QWizard::CancelButton), Qt::LeftButton);
  EXPECT_TRUE(sheet->isVisible());
  script.then(modal_script::press(QMessageBox::Yes));
  sheet->close();
  EXPECT_EQ(script.seen().size(), 3u);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(sheet_test, escape_and_the_close_box_do_nothing_where_cancel_is_disabled) {
  show();
  for (int i = 0; i < 4; ++i) next();
  sheet->button(QWizard::CancelButton)->setEnabled(false);
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  QTest::keyClick(sheet->currentPage(), Qt::Key_Escape);
  sheet->close();
  QTest::qWait(50);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(script.seen().empty()) << "no exit question where Cancel is disabled";
}

TEST_F(sheet_test, f1_and_the_help_button_give_the_pages_help_once_each) {
  show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  EXPECT_TRUE(sheet->button(QWizard::HelpButton)->isEnabled());
  QTest::keyClick(sheet.get(), Qt::Key_F1);
  EXPECT_EQ(welcome->helps, 1);
  QTest::mouseClick(sheet->button(QWizard::HelpButton), Qt::LeftButton);
  EXPECT_EQ(welcome->helps, 2);
  for (int i = 0; i < 4; ++i) next();
  EXPECT_FALSE(sheet->button(QWizard::HelpButton)->isEnabled()) << "a page without the help flag";
  EXPECT_EQ(oracle->helps, 0);
}

TEST_F(sheet_test, the_timer_reaches_the_page_on_screen_and_restarts_with_the_later_period) {
  show();
  next();
  sheet->set_timer(200);
  sheet->set_timer(15);
  EXPECT_TRUE(sheet->timer_running());
  EXPECT_EQ(sheet->timer_period(), 15);
  ASSERT_TRUE(wait_until([&] { return oracle->ticks >= 3; }));
  EXPECT_EQ(welcome->ticks, 0);
  sheet->kill_timer();
  EXPECT_FALSE(sheet->timer_running());
  const int ticks = oracle->ticks;
  QTest::qWait(60);
  EXPECT_EQ(oracle->ticks, ticks);
}

// A worker body that asks one question and keeps the answer.
class asking_functor : public tk_thread_functor {
 public:
  void operator()() override {
    answer = wizard_shell::question(u"Go on?") ? 1 : 0;
    if (timer_from_worker) wizard_shell::instance()->set_timer(10);
  }
  std::atomic<int> answer{-1};
  bool timer_from_worker = false;
};

class asking_thread : public tk_thread {
 public:
  asking_thread() : tk_thread(false) {}
  ~asking_thread() override { shutdown(); }
  asking_functor body;

 protected:
  tk_thread_functor* create_functor() override { return &body; }
};

TEST_F(sheet_test, a_worker_waits_for_its_box_while_the_gui_thread_serves_the_timer) {
  show();
  next();
  sheet->set_timer(10);
  modal_script script;
  int ticks_while_up = -1;
  script.then([&](QWidget* box) {
    // Serve events until the timer has ticked a few times (a loaded machine may be slow to tick, never silent).
    const int before = oracle->ticks;
    wait_until([&] { return oracle->ticks - before > 2; });
    ticks_while_up = oracle->ticks - before;
    modal_script::press(QMessageBox::Yes)(box);
  });
  asking_thread worker;
  worker.start();
  ASSERT_TRUE(wait_until([&] { return worker.body.answer != -1; }));
  EXPECT_EQ(worker.body.answer, 1);
  EXPECT_GT(ticks_while_up, 2) << "the timer went on while the worker's box was up";
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_TRUE(script.seen()[0].had_parent) << "the box sits on the shown sheet";
  EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova Test Question");
}

TEST_F(sheet_test, the_timer_started_by_a_worker_runs_on_the_gui_thread) {
  show();
  next();
  modal_script script;
  script.then(modal_script::press(QMessageBox::No));
  asking_thread worker;
  worker.body.timer_from_worker = true;
  worker.start();
  ASSERT_TRUE(wait_until([&] { return oracle->ticks >= 2; }));
  EXPECT_EQ(worker.body.answer, 0);
}

TEST_F(sheet_test, closing_the_sheet_while_a_worker_waits_on_its_box_never_deadlocks) {
  show();
  asking_thread worker;
  modal_script script;
  std::chrono::steady_clock::duration shutdown_took{};
  // While the box is up (the GUI thread inside it), the program closes: the sheet goes, the gateway
  // closes, and the worker is waited for with events served.
  script.then([&](QWidget*) {
    sheet->close_sheet(QDialog::Rejected);
    env.gateway().close();
    worker.set_wait_hook(ui_gateway::wait_hook());
    const auto started = std::chrono::steady_clock::now();
    worker.shutdown();
    shutdown_took = std::chrono::steady_clock::now() - started;
  });
  worker.start();
  ASSERT_TRUE(wait_until([&] { return worker.body.answer != -1; }));
  EXPECT_LT(shutdown_took, std::chrono::seconds(5));
  EXPECT_EQ(worker.body.answer, 0) << "a box that could not be answered means No";
  EXPECT_TRUE(wait_until([&] { return modal_script::current() == nullptr; })) << "the box was taken down";
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(sheet_test, a_box_still_queued_when_the_gateway_closes_is_never_shown) {
  show();
  modal_script script;
  script.then(modal_script::press(QMessageBox::Yes));
  asking_thread worker;
  worker.start();
  // The GUI thread serves no events: the worker's request waits in the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  env.gateway().close();
  worker.shutdown();  // joins without serving events: the closed gateway released the worker
  EXPECT_EQ(worker.body.answer, 0);
  QTest::qWait(50);
  EXPECT_TRUE(script.seen().empty());
}

TEST_F(sheet_test, log_lines_from_a_worker_arrive_whole_and_in_order) {
  show();
  next();
  next();
  ASSERT_EQ(sheet->currentId(), 134);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) sheet->write_log(u"line " + std::u16string(1, u'0' + i % 10) + u"\r\n");
    done = true;
  });
  // A loaded machine may take a while; whatever happens, the worker is joined, never left to abort the program.
  const bool finished = wait_until([&] { return done.load(); }, 30000);
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  worker.join();
  ASSERT_TRUE(finished) << "200 log lines took more than 30 s";
  const QString text = pgs->control<QPlainTextEdit>(1016)->toPlainText();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 200) << "CR LF is one line end";
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[i], QStringLiteral("line %1").arg(i % 10)) << "line " << i;
}

TEST(wizard_boxes, captions_and_owners_before_and_after_the_sheet_is_shown) {
  wizard_test_env env;
  modal_script script;
  script.then(modal_script::press(QMessageBox::Ok));
  wizard_shell::error(u"Before any sheet");
  auto sheet = std::make_unique<wizard_shell>(u"Kestrova Test", 501, 311, 312);
  auto* page = new scripted_page(103, 2, 0);
  sheet->add_page(page);
  script.then(modal_script::press(QMessageBox::Ok));
  wizard_shell::message(u"Built, not shown");
  sheet->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  script.then(modal_script::press(QMessageBox::Ok));
  wizard_shell::error(std::string("After the first page"));
  ASSERT_EQ(script.seen().size(), 3u);
  struct expected {
    const char* caption;
    const char* text;
    bool parent;
  };
  const expected cases[] = {{"Error", "Before any sheet", false},
                            {"Message", "Built, not shown", false},
                            {"Kestrova Test Error", "After the first page", true}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(script.seen()[i].caption.toStdString(), cases[i].caption) << cases[i].text;
    EXPECT_EQ(script.seen()[i].text.toStdString(), cases[i].text);
    EXPECT_EQ(script.seen()[i].had_parent, cases[i].parent) << cases[i].text;
  }
}

}  // namespace
