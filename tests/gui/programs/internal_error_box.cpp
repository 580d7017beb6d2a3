// The wizard's internal-error path as a program of its own: a worker reports an internal error (argv[1]), the
// box comes up, "Copy to clipboard" is pressed and the process ends, as in brevik.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <thread>

#include "wizard/framework/error_dialogs.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/wizard_front_end.h"

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? argv[1] : "Internal error";
  QApplication application(argc, argv);
  ui_gateway gateway;
  wizard_front_end front;

  // Presses "Copy to clipboard" once the box is on screen.
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->objectName() == QString::number(dlg_error_ex::dialog_id)) {
        if (auto* copy = window->findChild<QPushButton*>(QStringLiteral("1108"))) copy->click();
      }
    }
  });
  presser.start(20);

  // The engine reports internal errors from its run thread; the front end then ends the process.
  std::thread run([&front, text] { front.internal_error(text); });
  run.detach();
  return application.exec();
}
