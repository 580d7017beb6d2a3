// The PostgreSQL page's connection on its worker thread.
#include "wizard/pages/pgs_connect_attempt.h"

#include <exception>
#include <utility>

#include "converter/brevik_convertor.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_logger.h"
#include "wizard/framework/dlg_animation.h"
#include "wizard/framework/ui_gateway.h"
#include "wizard/pages/connection_fields.h"

pgs_connect_attempt::pgs_connect_attempt(std::mutex& session, pgs_logon settings)
    : tk_thread(false), session_(session), settings_(std::move(settings)) {}

pgs_connect_attempt::~pgs_connect_attempt() { shutdown(); }

void pgs_connect_attempt::operator()() {
  tk_log(2, "pgs_connect_attempt::operator()");
  {
    const std::lock_guard<std::mutex> turn(session_);
    if (stop_requested()) {
      tk_log(2, "A cancelled connection to the PostgreSQL server is not made");
    } else {
      try {
        // Cancel, Escape, the close box or the page's end stop the connection at once, not after its timeout.
        brevik_convertor::instance()->connect_pgs_server(settings_, [this] { return stop_requested(); });
        connected_ = true;
      } catch (const tk_exception& error) {
        error_text_ = pgs_logon_text(error);
      } catch (const std::exception& error) {
        error_text_ = error.what();
      }
    }
  }
  ended_.store(true, std::memory_order_release);
  if (stop_requested()) {
    tk_log(2, "The result of a cancelled connection to the PostgreSQL server is dropped");
    return;
  }
  const QPointer<dlg_animation> dialog = dialog_;
  ui_gateway::post([dialog] {
    if (!dialog.isNull()) dialog->finish();
  });
}
