// Builds the sheet and the program's pages in order, runs the sheet, and takes it all down in reverse.
#include "wizard/pages/brevik_pages.h"

#include "converter/brevik_convertor.h"
#include "wizard/framework/wizard_page.h"
#include "wizard/framework/wizard_shell.h"

template <class Page, class... Args>
Page* brevik_program::make_page(Args&&... args) {
  auto page = std::make_unique<Page>(std::forward<Args>(args)...);
  Page* raw = page.get();
  pages_.push_back(std::move(page));
  return raw;
}

brevik_program::brevik_program(const std::u16string& command_line) {
  (void)command_line;
  sheet_ = std::make_unique<wizard_shell>(brevik_convertor::get_title(), wizard_shell::icon_id,
                                          wizard_shell::watermark_id, wizard_shell::header_id);
}

brevik_program::~brevik_program() {
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
    if (sheet_) sheet_->remove_sheet_page(it->get());
    it->reset();
  }
  pages_.clear();
  sheet_.reset();
}

int brevik_program::run() { return sheet_->exec(); }
