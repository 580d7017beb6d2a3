// The connection animation: eight pictures in turn every half second until the worker ends.
#include "wizard/framework/dlg_animation.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolkit/tk_logger.h"
#include "wizard/framework/artwork.h"
#include "wizard/framework/ui_gateway.h"

dlg_animation::dlg_animation(const QString& text, const std::atomic<bool>& ended, QWidget* owner, bool cancellable)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         (cancellable ? Qt::WindowCloseButtonHint : Qt::WindowType(0))),
      ended_(ended),
      cancellable_(cancellable) {
  setObjectName(QString::number(dialog_id));
  // The worker it waits for asks its questions over it.
  setProperty(ui_gateway::progress_only_property, true);
  if (owner != nullptr) {
    setWindowTitle(owner->windowTitle());
    setWindowModality(Qt::WindowModal);
  }
  for (int i = 0; i < icon_count; ++i) icons_.push_back(artwork_pixmap(first_icon + i));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  image_ = new QLabel(this);
  image_->setObjectName(QString::number(image_control));
  image_->setPixmap(icons_.front());
  auto* label = new QLabel(text, this);
  row->addWidget(image_);
  row->addSpacing(10);
  row->addWidget(label, 1);
  layout->addLayout(row);
  if (cancellable_) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::rejected, this, &dlg_animation::reject);
    layout->addWidget(buttons);
  }
  connect(&timer_, &QTimer::timeout, this, &dlg_animation::tick);
}

void dlg_animation::reject() {
  // Once the worker has ended its result stands: the dialog closes with it (finish).
  if (!cancellable_ || ended_.load(std::memory_order_acquire)) return;
  tk_log(2, "dlg_animation: the wait was cancelled");
  timer_.stop();
  QDialog::reject();
}

void dlg_animation::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  timer_.start(period_ms);
  // Closed from the event loop, never from inside show(): a dialog closed before exec() has its loop
  // would leave that loop running with nothing to end it.
  if (ended_.load(std::memory_order_acquire)) QTimer::singleShot(0, this, &dlg_animation::finish);
}

void dlg_animation::tick() {
  if (ended_.load(std::memory_order_acquire)) {
    finish();
    return;
  }
  index_ = (index_ + 1) % icon_count;
  image_->setPixmap(icons_[static_cast<std::size_t>(index_)]);
}

void dlg_animation::finish() {
  timer_.stop();
  done(0);
}
