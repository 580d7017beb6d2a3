// Renders every page and dialog of the wizard to PNG pictures in a folder, for a person to look at:
// the real program objects, offscreen unless the caller chose a platform.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTextBrowser>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "converter/error_handler.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/file_dialog.h"
#include "wizard/framework/overwrite_dialog.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/pages/brevik_pages.h"
#include "wizard/wizard_front_end.h"

namespace {

QString folder;
int written = 0;

void save(QWidget& widget, const QString& name) {
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  if (widget.grab().save(path)) {
    std::printf("%s\n", path.toLocal8Bit().constData());
    ++written;
  } else {
    std::fprintf(stderr, "wizard_screenshots: cannot write %s\n", path.toLocal8Bit().constData());
  }
}

// Runs an operation that brings up a modal window, pictures the window and closes it (Escape's meaning).
void picture_modal(const QString& name, const std::function<void()>& operation) {
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || window->objectName() == QStringLiteral("wizard_shell") || !window->isVisible()) return;
    poll.stop();
    QTimer::singleShot(150, window, [window, name] {
      save(*window, name);
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr) dialog->reject();
    });
  });
  poll.start();
  operation();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wizard_screenshots FOLDER\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "wizard_screenshots: cannot make %s\n", argv[1]);
    return 1;
  }

  ui_gateway gateway;
  tk_logger logger(nullptr, false, 3, false);
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);
  wizard_front_end front_end;
  brevik_program program(u"");
  wizard_shell& sheet = program.sheet();

  sheet.show();
  for (int id : sheet.sheet_order()) {
    sheet.setStartId(id);
    sheet.restart();
    QApplication::processEvents();
    save(sheet, QStringLiteral("page-%1").arg(id));
  }

  picture_modal(QStringLiteral("box-error"), [] { wizard_shell::error(u"Invalid user name or password."); });
  picture_modal(QStringLiteral("box-message"), [] { wizard_shell::message(u"You should enter Oracle database name"); });
  picture_modal(QStringLiteral("box-question"),
                [] { wizard_shell::question(u"Are you sure you want to exit the wizard?", true); });
  picture_modal(QStringLiteral("dialog-115-continue-or-abort"), [&] {
    front_end.ask_continue("ORDERS, record #42: duplicate key value violates unique constraint \"orders_pkey\"");
  });
  picture_modal(QStringLiteral("dialog-114-internal-error"), [&] {
    front_end.internal_error("Internal error: \ncode=6f72615f73746d745c3432");
  });
  picture_modal(QStringLiteral("dialog-open-profile"), [&] {
    open_file_dialog dialog(&sheet, u"Profile Files (.qel)|*.qel|All Files (*.*)|*.*|", u"Select Profile File", u"");
    dialog.run();
  });
  picture_modal(QStringLiteral("dialog-133-overwrite"), [&] {
    overwrite_dlg3 dialog(1014,
                          u"The destination database already exists. Select one of the\noptions below. Click 'Help' "
                          u"button for more information.",
                          &sheet);
    ui_gateway::exec_modal(dialog);
  });
  {
    const std::atomic<bool> running{false};
    dlg_animation animation(QStringLiteral("Connecting to Oracle data source.\nPlease wait..."), running, &sheet);
    animation.show();
    QApplication::processEvents();
    save(animation, QStringLiteral("dialog-101-animation"));
    animation.finish();
  }
  sheet.display_help(1010);
  if (QTextBrowser* help = sheet.help_window(); help != nullptr) {
    QApplication::processEvents();
    save(*help, QStringLiteral("help-1010"));
  }
  sheet.close_sheet(QDialog::Rejected);
  gateway.close();
  return written > 0 ? 0 : 1;
}
