// The selection page: the two lists, moving entries between them, and what Next takes from them.
#include "wizard/framework/sel_tables_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"
#include "wizard/framework/wizard_shell.h"

namespace {

QPushButton* button(const QString& text, int id, QWidget* parent) {
  auto* result = new QPushButton(text, parent);
  result->setObjectName(QString::number(id));
  result->setAutoDefault(false);
  return result;
}

QListWidget* list(int id, QWidget* parent) {
  auto* result = new QListWidget(parent);
  result->setObjectName(QString::number(id));
  result->setSelectionMode(QAbstractItemView::SingleSelection);
  result->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return result;
}

// Letter case ignored first, so that "alpha" and "Beta" sort as a person reads them; the exact text
// breaks ties, so the order is total and the same on every run.
bool sorts_before(const std::u16string& a, const std::u16string& b) {
  const int folded = tk_compare_nocase(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

sel_tables_page::sel_tables_page(const std::u16string& question) : question_(question) {
  tk_log(2, "sel_tables_page::ctor");
  auto* layout = new QVBoxLayout(this);
  page_text_ = new QLabel(this);
  page_text_->setObjectName(QStringLiteral("1337"));
  page_text_->setWordWrap(true);
  layout->addWidget(page_text_);

  auto* row = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  available_caption_ = new QLabel(this);
  available_caption_->setObjectName(QStringLiteral("1334"));
  available_ = list(1317, this);
  available_caption_->setBuddy(available_);
  left->addWidget(available_caption_);
  left->addWidget(available_, 1);

  auto* middle = new QVBoxLayout();
  auto* add = button(QStringLiteral("A&dd >"), 1101, this);
  auto* add_all = button(QStringLiteral("Add a&ll >"), 1102, this);
  auto* remove = button(QStringLiteral("< &Remove"), 1111, this);
  auto* remove_all = button(QStringLiteral("< Re&move all"), 1110, this);
  add_query_ = button(QStringLiteral("Add &Query"), 1114, this);
  add_query_->hide();
  middle->addStretch(1);
  for (QPushButton* b : {add, add_all, remove, remove_all}) middle->addWidget(b);
  middle->addSpacing(16);
  middle->addWidget(add_query_);
  middle->addStretch(1);

  auto* right = new QVBoxLayout();
  selected_caption_ = new QLabel(this);
  selected_caption_->setObjectName(QStringLiteral("1312"));
  selected_ = list(1318, this);
  selected_caption_->setBuddy(selected_);
  right->addWidget(selected_caption_);
  right->addWidget(selected_, 1);

  row->addLayout(left, 1);
  row->addLayout(middle);
  row->addLayout(right, 1);
  layout->addLayout(row, 1);

  connect(add, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_add(); }); });
  connect(add_all, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_add_all(); }); });
  connect(remove, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_delete(); }); });
  connect(remove_all, &QPushButton::clicked, this, [this] { wizard_shell::guarded([this] { on_del_all(); }); });
  connect(available_, &QListWidget::itemDoubleClicked, this,
          [this] { wizard_shell::guarded([this] { on_add(); }); });
}

void sel_tables_page::set_texts(const QString& page_text, const QString& available_caption,
                                const QString& selected_caption) {
  page_text_->setText(page_text);
  available_caption_->setText(available_caption);
  selected_caption_->setText(selected_caption);
}

int sel_tables_page::add_sorted(QListWidget& list, const QString& text) {
  // The list is in order: a binary search keeps Add all over thousands of tables quick.
  const std::u16string wanted = from_qstring(text);
  int low = 0;
  int high = list.count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (sorts_before(wanted, from_qstring(list.item(middle)->text()))) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  list.insertItem(low, text);
  return low;
}

int sel_tables_page::current_entry(const QListWidget& list) {
  const int row = list.currentRow();
  return row >= 0 && list.item(row)->isSelected() ? row : -1;
}

void sel_tables_page::select_names(const udb_query_map& names) {
  for (const auto& entry : names) {
    const int row = find_available(entry.first);
    if (row != -1) move_to_selected(row);
  }
}

bool sel_tables_page::is_query(const std::u16string&) const { return false; }

void sel_tables_page::on_selected(const std::u16string&) {}

void sel_tables_page::on_deselected(const std::u16string&) {}

void sel_tables_page::do_page_init() {
  tk_log(2, "sel_tables_page::do_page_init");
  available_->clear();
  selected_->clear();
  for (const std::u16string& name : names_) add_sorted(*available_, to_qstring(name));
  if (available_->count() > 0) available_->setCurrentRow(0);
}

void sel_tables_page::move_to_selected(int index) {
  QListWidgetItem* item = available_->item(index);
  if (item == nullptr) return;
  const QString text = item->text();
  add_sorted(*selected_, text);
  delete available_->takeItem(index);
  const std::u16string name = from_qstring(text);
  if (is_query(name)) on_selected(name);
}

void sel_tables_page::move_to_available(int index) {
  QListWidgetItem* item = selected_->item(index);
  if (item == nullptr) return;
  const QString text = item->text();
  add_sorted(*available_, text);
  delete selected_->takeItem(index);
  const std::u16string name = from_qstring(text);
  if (is_query(name)) on_deselected(name);
}

int sel_tables_page::find_available(const std::u16string& name) const {
  const QString wanted = to_qstring(name);
  for (int i = 0; i < available_->count(); ++i) {
    if (available_->item(i)->text() == wanted) return i;
  }
  return -1;
}

void sel_tables_page::on_add() {
  tk_log(2, "sel_tables_page::on_add");
  const int row = current_entry(*available_);
  if (row < 0) return;
  move_to_selected(row);
  if (available_->count() > 0) {
    available_->setCurrentRow(std::min(row, available_->count() - 1));
  } else {
    selected_->setFocus();
    selected_->setCurrentRow(0);
  }
}

void sel_tables_page::on_add_all() {
  tk_log(2, "sel_tables_page::on_add_all");
  while (available_->count() > 0) move_to_selected(0);
  selected_->setFocus();
  selected_->setCurrentRow(0);
}

void sel_tables_page::on_delete() {
  tk_log(2, "sel_tables_page::on_delete");
  const int row = current_entry(*selected_);
  if (row < 0) return;
  move_to_available(row);
  if (selected_->count() > 0) {
    selected_->setCurrentRow(std::min(row, selected_->count() - 1));
  } else {
    available_->setFocus();
    available_->setCurrentRow(0);
  }
}

void sel_tables_page::on_del_all() {
  tk_log(2, "sel_tables_page::on_del_all");
  while (selected_->count() > 0) move_to_available(0);
  available_->setFocus();
  available_->setCurrentRow(0);
}

bool sel_tables_page::store_selection() {
  if (available_->count() > 0 && selected_->count() == 0 && !question_.empty()) {
    if (!wizard_shell::question(question_, true)) return false;
  }
  names_.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    const std::u16string name = from_qstring(selected_->item(i)->text());
    if (!is_query(name)) names_.push_back(name);
  }
  return true;
}
