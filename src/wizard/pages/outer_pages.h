// The program's welcome and finish pages: the framework's outer pages over the converter, with the
// program's texts, help topic and link.
#pragma once

#include "converter/brevik_convertor.h"
#include "wizard/framework/outer_pages.h"

class welcome_page : public welcome_page_t<brevik_convertor, page_welcome> {
 public:
  static constexpr int help_topic = 1012;
  welcome_page();
  bool page_init() override;
  void on_help() override;
};

class finish_page : public gui_finish_page_t<brevik_convertor, page_finish> {
 public:
  finish_page(const std::u16string& success_text, const std::u16string& error_text)
      : gui_finish_page_t<brevik_convertor, page_finish>(success_text, error_text) {}
};

// The maker's name and web address on the welcome page.
extern const char* const brevik_link_caption;
extern const char* const brevik_link_address;
