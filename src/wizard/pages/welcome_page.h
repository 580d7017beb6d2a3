// The program's welcome page: the framework's welcome page over the converter, with the program's texts,
// help topic and link.
#pragma once

#include "converter/brevik_convertor.h"
#include "wizard/framework/welcome_page_t.h"

class welcome_page : public welcome_page_t<brevik_convertor> {
 public:
  static constexpr int help_topic = 1012;
  welcome_page();
  bool page_init() override;
  void on_help() override;
  // A stored password of the profile that cannot be opened here is said in a box; the connection page then
  // shows its field empty, with the focus in it.
  void after_load(bool loaded) override;
};

// The maker's name and web address on the welcome page.
extern const char* const brevik_link_caption;
extern const char* const brevik_link_address;
