// The interactive wizard with every setting already right, as after Load Settings of a profile, for a test that
// types on a real X server. Arguments: Oracle service, user, password; PostgreSQL host, port, user, password;
// destination; a file made once the sheet has the keyboard; a file whose coming ends the program; optionally
// "focus". Prints the id of the page on screen when it ends, and with "focus" the widget that has the keyboard
// then (its object name and text).
#include <QApplication>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/wizard_front_end.h"

int main(int argc, char** argv) {
  if (argc != 11 && !(argc == 12 && std::string(argv[11]) == "focus")) {
    std::fprintf(stderr,
                 "usage: held_key_wizard SERVICE USER PASSWORD PGHOST PGPORT PGUSER PGPASSWORD DEST READY STOP [focus]\n");
    return 2;
  }
  const bool report_focus = argc == 12;
  const std::vector<std::string> a(argv + 1, argv + argc);
  QApplication application(argc, argv);
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_NUMERIC, "C");
  ui_gateway gateway;
  tk_logger logger(nullptr, false, 3, false);
  wizard_front_end front_end;
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);

  auto program = std::make_unique<brevik_program>(u"");
  brevik_convertor* converter = brevik_convertor::instance();
  converter->store_oracle_settings(u"localhost", tk_from_utf8(a[1]), tk_from_utf8(a[2]), u"");
  converter->set_source_name(tk_from_utf8(a[0]));
  converter->store_pgs_settings(a[3], a[5], a[6], std::stoi(a[4]));
  converter->set_destination_name(tk_from_utf8(a[7]));
  converter->settings.mode = conversion_mode::overwrite_database;
  wizard_shell& sheet = program->sheet();
  // The help topics of the source tree, as the tests name them.
  if (const char* source = std::getenv("KESTROVA_SOURCE_DIR"); source != nullptr) {
    sheet.set_help_folder(tk_from_utf8(std::string(source) + "/help"));
  }

  const QString ready = QString::fromStdString(a[8]);
  const QString stop = QString::fromStdString(a[9]);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QGuiApplication::focusWindow() == sheet.windowHandle() && !QFileInfo::exists(ready)) {
      QFile file(ready);
      file.open(QIODevice::WriteOnly);
    }
    if (!QFileInfo::exists(stop)) return;
    watch.stop();
    std::printf("page %d\n", sheet.currentId());
    if (report_focus) {
      QWidget* focus = QApplication::focusWidget();
      const auto* edit = qobject_cast<QLineEdit*>(focus);
      std::printf("focus %s %s\n", focus == nullptr ? "(none)" : focus->objectName().toUtf8().constData(),
                  edit == nullptr ? "" : edit->text().toUtf8().constData());
    }
    std::fflush(stdout);
    gateway.close();
    sheet.close_sheet(0);
  });
  watch.start(50);
  QTimer::singleShot(0, &sheet, [&] {
    sheet.raise();
    sheet.activateWindow();
  });
  const int result = program->run();
  program.reset();
  return result;
}
