// The connection animation: eight pictures in turn every half second until the worker ends.
#include "wizard/framework/dlg_animation.h"

#include <QHBoxLayout>
#include <QLabel>

#include "toolkit/tk_logger.h"
#include "wizard/framework/artwork.h"
#include "wizard/framework/ui_gateway.h"

dlg_animation::dlg_animation(const QString& text, const std::atomic<bool>& ended, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ended_(ended) {
  setObjectName(QString::number(dialog_id));
  // The worker it waits for asks its questions over it.
  setProperty(ui_gateway::progress_only_property, true);
  if (owner != nullptr) {
    setWindowTitle(owner->windowTitle());
    setWindowModality(Qt::WindowModal);
  }
  for (int i = 0; i < icon_count; ++i) icons_.push_back(artwork_pixmap(first_icon + i));
  auto* layout = new QHBoxLayout(this);
  image_ = new QLabel(this);
  image_->setObjectName(QString::number(image_control));
  image_->setPixmap(icons_.front());
  auto* label = new QLabel(text, this);
  layout->addWidget(image_);
  layout->addSpacing(10);
  layout->addWidget(label, 1);
  connect(&timer_, &QTimer::timeout, this, &dlg_animation::tick);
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
