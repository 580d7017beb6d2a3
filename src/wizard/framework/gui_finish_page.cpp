// The finish page: the result or the run's messages, and the focus handed on to Finish.
#include "wizard/framework/gui_finish_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizard>

#include <cstdint>
#include <vector>

#include "toolkit/tk_strings.h"

namespace {

// The headline by how the run ended; "Conversion is Completed" only for a run that carried everything whole.
QString headline(const run_outcome* outcome, bool has_messages) {
  const run_end end = outcome == nullptr ? run_end::not_run : outcome->end;
  switch (end) {
    case run_end::aborted:
      return QStringLiteral("Conversion was Aborted");
    case run_end::stopped:
      return QStringLiteral("Conversion was Cancelled");
    case run_end::failed:
    case run_end::internal_error:
      return QStringLiteral("Conversion Failed");
    case run_end::completed:
      if (!outcome->clean()) return QStringLiteral("Conversion Ended with Errors");
      if (outcome->entries == 0) return QStringLiteral("Nothing was Converted");
      break;
    case run_end::not_run:
      break;
  }
  return has_messages ? QStringLiteral("Conversion Ended with Errors") : QStringLiteral("Conversion is Completed");
}

// The outcome's lists in the engine's words, each under its caption, the entries cut short that a rerun of the
// mode completes, and the tables to complete with a run in mode 1; every name shown with its control characters
// escaped.
QString entry_list(const run_outcome& outcome) {
  QString text;
  for (const outcome_list& list : outcome_lists(outcome)) {
    if (!text.isEmpty()) text += QStringLiteral("\n");
    text += QString::fromStdString(list.caption);
    if (!list.meaning.empty()) text += QStringLiteral(" (") + QString::fromStdString(list.meaning) + QStringLiteral(")");
    text += QStringLiteral(":\n");
    for (const outcome_list::entry& entry : list.entries) {
      text += to_qstring(entry.name);
      if (!entry.detail.empty()) text += QStringLiteral(" (") + QString::fromStdString(entry.detail) + QStringLiteral(")");
      text += QStringLiteral("\n");
    }
  }
  if (const std::vector<std::u16string> rerun = completed_by_rerun(outcome); !rerun.empty()) {
    if (!text.isEmpty()) text += QStringLiteral("\n");
    text += QStringLiteral("To complete with ") + QString::fromStdString(rerun_words(outcome)) + QStringLiteral(":\n");
    for (const std::u16string& name : rerun) text += to_qstring(tk_shown_name(name)) + QStringLiteral("\n");
  }
  if (!outcome.unfinished.empty()) {
    if (!text.isEmpty()) text += QStringLiteral("\n");
    text += QStringLiteral("To complete with a run in mode 1 (overwrite existing tables only):\n");
    for (const unfinished_table& table : outcome.unfinished) {
      text += to_qstring(tk_shown_name(table.name)) + QStringLiteral(" (") +
              QString::fromStdString(unfinished_words(table)) + QStringLiteral(")\n");
    }
  }
  return text;
}

// How many errors the run reported, how many of them the list shows, and how many rows were refused:
// "240 errors were reported; the first 20 are listed. 240 rows were refused."
QString error_counts(std::size_t total, std::size_t listed, const run_outcome* outcome) {
  QString text = total == 1 ? QStringLiteral("1 error was reported")
                            : QStringLiteral("%1 errors were reported").arg(total);
  if (listed < total) {
    text += QStringLiteral("; the first %1 are listed.").arg(listed);
  } else {
    text += total == 1 ? QStringLiteral("; it is listed.") : QStringLiteral("; all are listed.");
  }
  if (outcome != nullptr && outcome->failed_rows != 0) {
    text += outcome->failed_rows == 1 ? QStringLiteral(" 1 row was refused.")
                                      : QStringLiteral(" %1 rows were refused.").arg(outcome->failed_rows);
  }
  return text;
}

}  // namespace

gui_finish_page::gui_finish_page(const std::u16string& success_text, const std::u16string& error_text)
    : success_(success_text), error_(error_text) {
  tk_log(2, "gui_finish_page::ctor");
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(QStringLiteral("Conversion is Completed"), this);
  heading_->setObjectName(QStringLiteral("1313"));
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("1314"));
  result_->setWordWrap(true);
  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("1018"));
  counts_->setWordWrap(true);
  counts_->hide();
  messages_ = new QPlainTextEdit(this);
  messages_->setObjectName(QStringLiteral("1016"));
  messages_->hide();
  messages_->installEventFilter(this);
  save_ = new QPushButton(QStringLiteral("&Save Settings..."), this);
  save_->setObjectName(QStringLiteral("1116"));
  save_->setAutoDefault(false);  // after its file dialog Return presses Finish, not Save again
  save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(heading_);
  layout->addSpacing(12);
  layout->addWidget(result_);
  layout->addWidget(counts_);
  entries_ = new QPlainTextEdit(this);
  entries_->setObjectName(QStringLiteral("1017"));
  entries_->setReadOnly(true);
  entries_->hide();
  auto* boxes = new QHBoxLayout();
  boxes->addWidget(messages_, 2);
  boxes->addWidget(entries_, 1);
  layout->addLayout(boxes, 1);
  layout->addStretch(0);
  layout->addWidget(save_);
}

bool gui_finish_page::page_init() {
  tk_log(2, "gui_finish_page::page_init");
  set_title_font(heading_);
  if (wizard_shell* shell = sheet(); shell != nullptr) {
    for (auto which : {QWizard::CancelButton, QWizard::HelpButton}) {
      QAbstractButton* button = shell->button(which);
      tk_log(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(button)));
      button->setEnabled(false);
    }
  }
  const std::vector<std::string> empty;
  const auto& list = sheet() != nullptr ? sheet()->run_messages() : empty;
  const run_outcome* run = outcome();
  counts_->hide();
  heading_->setText(headline(run, !list.empty()));
  const QString entries = run == nullptr ? QString() : entry_list(*run);
  entries_->setPlainText(entries);
  entries_->setVisible(!entries.isEmpty());
  const bool whole = run == nullptr || run->end == run_end::not_run || run->clean();
  if (list.empty() && whole && run != nullptr && run->end == run_end::completed && run->entries == 0) {
    // A run that had nothing to convert migrated nothing: no success to claim.
    result_->setText(QStringLiteral("No table or query was chosen: nothing was converted.\n\nClick 'Finish' to "
                                    "exit the wizard."));
    return true;
  }
  if (list.empty() && whole) {
    tk_log(2, "Display success-message");
    result_->setText(to_qstring(success_));
    return true;
  }
  if (list.empty()) {
    // Nothing went wrong that was reported (a cancelled run): the headline and the names tell the rest.
    result_->setText(QStringLiteral("Click 'Finish' to exit the wizard."));
    return true;
  }
  tk_log(2, "Display errors");
  const std::size_t total = sheet() != nullptr ? sheet()->run_message_total() : list.size();
  result_->setText(to_qstring(error_));
  counts_->setText(error_counts(total, list.size(), run));
  counts_->show();
  messages_->show();
  messages_->clear();
  QString text;
  for (const std::string& message : list) {
    std::string line = message;
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    text += to_qstring(tk_from_utf8(line)) + QStringLiteral("\n\n");
  }
  messages_->setPlainText(text);
  messages_->setReadOnly(true);
  return true;
}

void gui_finish_page::on_eb_focus() {
  tk_log(1, "gui_finish_page::on_eb_focus");
  if (!first_focus_) return;
  first_focus_ = false;
  QTextCursor cursor = messages_->textCursor();
  cursor.clearSelection();
  messages_->setTextCursor(cursor);
  messages_->ensureCursorVisible();
  if (wizard_shell* shell = sheet(); shell != nullptr) shell->button(QWizard::FinishButton)->setFocus();
}

bool gui_finish_page::eventFilter(QObject* watched, QEvent* event) {
  if (watched == messages_ && event->type() == QEvent::FocusIn) on_eb_focus();
  return wizard_page_base::eventFilter(watched, event);
}
