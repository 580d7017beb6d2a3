// How the wizard looks at any size: the outer pages' side picture fills its column, the PostgreSQL page's two
// groups line their fields up, and a box is wide enough for its whole caption.
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/fixtures/gui_support.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/wizard_shell.h"

namespace {

TEST(looks, the_side_picture_fills_its_column_at_every_window_size) {
  scoped_settings_home settings;
  wizard_test_env env;
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ASSERT_EQ(sheet.currentId(), page_welcome);
  for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1100, 900)}) {
    sheet.resize(size);
    ASSERT_TRUE(wait_until([&] { return sheet.size() == size.expandedTo(sheet.minimumSize()); })) << size.height();
    QApplication::processEvents();
    auto* picture = sheet.findChild<QWidget*>(QStringLiteral("watermark"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->isVisible()) << size.height();
    // From the top of the sheet down to the buttons' row.
    const QRect column(picture->mapTo(&sheet, QPoint(0, 0)), picture->size());
    const int buttons_top = sheet.button(QWizard::CancelButton)->mapTo(&sheet, QPoint(0, 0)).y();
    EXPECT_LE(column.top(), 0) << size.height();
    EXPECT_GE(column.bottom(), buttons_top - 24) << size.height() << ": the picture stops short of the buttons";
    EXPECT_GE(column.width(), 150) << size.height();
  }
  // Inner pages have the header picture and no side column.
  sheet.next();
  EXPECT_EQ(sheet.currentId(), page_oracle);
  EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("watermark"))->isVisible());
}

TEST(looks, the_postgresql_pages_two_groups_line_up_their_fields) {
  scoped_settings_home settings;
  wizard_test_env env;
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  wizard_page_base* page = sheet.find_page(page_postgres);
  ASSERT_NE(page, nullptr);
  page->resize(600, 400);
  page->layout()->activate();
  const auto left = [&](int id) { return page->control<QLineEdit>(id)->mapTo(page, QPoint(0, 0)).x(); };
  const int user = left(1012);
  for (int id : {1013, 1014, 1015}) EXPECT_EQ(left(id), user) << "field " << id;
}

TEST(looks, a_box_has_room_for_its_whole_caption) {
  wizard_test_env env;
  auto sheet = std::make_unique<wizard_shell>(u"Kestrova Conversion Wizard", 501, 311, 312);
  sheet->add_page(new scripted_page(page_welcome, button_next, flags_none));
  sheet->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  // The title bar's bold caption beside the window manager's icon and buttons.
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  int width = 0;
  int caption_width = 0;
  modal_script script;
  script.then([&](QWidget* box) {
    width = box->width();
    caption_width = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
    modal_script::press(QMessageBox::Ok)(box);
  });
  wizard_shell::message(u"Saved.");
  ASSERT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(script.seen()[0].caption.toStdString(), "Kestrova Conversion Wizard Message");
  EXPECT_GE(width, caption_width + 120) << "a short text made a box too narrow for its caption";
}

}  // namespace
