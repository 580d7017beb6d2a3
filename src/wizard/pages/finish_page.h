// The program's finish page: the framework's finish page over the converter, with the program's texts.
#pragma once

#include "converter/brevik_convertor.h"
#include "wizard/framework/gui_finish_page.h"

class finish_page : public gui_finish_page_t<brevik_convertor> {
 public:
  finish_page(const std::u16string& success_text, const std::u16string& error_text)
      : gui_finish_page_t<brevik_convertor>(success_text, error_text) {}
};
