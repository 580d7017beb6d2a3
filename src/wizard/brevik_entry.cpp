// brevik's entry: the application object, log, error handler, Qt check, the sheet and its pages, the
// modal run of the sheet and the destruction in reverse order.
#include "wizard/brevik_entry.h"

#include <QApplication>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "converter/brevik_convertor.h"
#include "converter/error_handler.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/brevik_program.h"
#include "wizard/framework/end_process.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/framework/wizard_shell.h"
#include "wizard/wizard_front_end.h"

namespace {

QtMessageHandler previous_handler = nullptr;

// Qt ends a program it cannot give a display with qFatal, which aborts; the wizard ends with -1 and says
// why in plain words instead.
void fatal_to_exit(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (previous_handler != nullptr) previous_handler(type, context, message);
    return;
  }
  const QByteArray text = message.toLocal8Bit();
  std::fprintf(stderr,
               "brevik: the graphical interface cannot start: %s\n"
               "brevik needs a display (set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen).\n",
               text.constData());
  tk_log(3, "The graphical interface cannot start: %s", std::string(text.constData()));
  std::fflush(stderr);
  std::_Exit(255);
}

}  // namespace

std::string brevik_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool qt_version_sufficient(const char* version, int minimum_major, int minimum_minor) {
  if (version == nullptr) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  return major > minimum_major || (major == minimum_major && minor >= minimum_minor);
}

void gui_init(const char* runtime_version) {
  int major = 0;
  int minor = 0;
  if (runtime_version != nullptr) std::sscanf(runtime_version, "%d.%d", &major, &minor);
  tk_log(1, "Qt version=%X", (major << 16) | minor);
  if (!qt_version_sufficient(runtime_version, KESTROVA_QT_MINIMUM_MAJOR, KESTROVA_QT_MINIMUM_MINOR)) {
    wizard_shell::error(tk_format(
        "Incorrect version of the Qt library (%s). Qt %d.%d\nor later is required to proceed with the application.",
        runtime_version == nullptr ? "unknown" : runtime_version, KESTROVA_QT_MINIMUM_MAJOR,
        KESTROVA_QT_MINIMUM_MINOR));
    wizard_end_process(-1);
  }
}

int brevik_main(int argc, char** argv) {
  // The arguments are taken before QApplication removes the options it knows.
  const std::string command_line = brevik_command_line(argc, argv);
  previous_handler = qInstallMessageHandler(fatal_to_exit);

  // 1. The module object: the application, and the gateway that lets workers reach it.
  QApplication application(argc, argv);
  // QApplication takes the whole locale; numbers in SQL and logs keep the C form.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_NUMERIC, "C");
  ui_gateway gateway;
  // 2. The log: no file, disabled, minimum level 3, no time stamps.
  tk_logger logger(nullptr, false, 3, false);
  // 3. The front end first (the error handler and the converter read its policy), then the error handler
  // with both tables of fixed texts, which reports through it.
  wizard_front_end front_end(!command_line.empty());
  error_handler handler(oracle_error_texts_count, oracle_error_texts);
  handler.load_err_map(pgs_error_texts_count, pgs_error_texts);

  int exit_code = 0;
  std::unique_ptr<brevik_program> program;
  // 4. The protected region.
  try {
    // 5. The GUI check.
    gui_init(qVersion());
    // From here on even the boxes shown before the sheet (a profile run's) carry the program's title.
    wizard_shell::set_program_title(brevik_convertor::get_title());
    // 6.-11. The converter, the sheet and its pages.
    program = std::make_unique<brevik_program>(tk_a2w(command_line));
    // 12. The sheet, modal; its result is the exit code.
    exit_code = program->run();
  } catch (const tk_final_exception&) {
    exit_code = 0;  // already reported (a refused logon of a profile run)
  } catch (const tk_exception& error) {
    handler.handle(error, true);
    exit_code = 0;
  } catch (const std::exception& error) {
    wizard_shell::error(std::string(error.what()));
    exit_code = 0;
  }
  // A worker still running must not wait on a window that is going away.
  gateway.close();
  // 13. Reverse order: the pages, the sheet, the converter (which stores the settings), then the rest.
  program.reset();
  return exit_code;
}
