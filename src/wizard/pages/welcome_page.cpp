// The program's welcome page: its texts, link and help topic.
#include "wizard/pages/welcome_page.h"

#include <string>

const char* const brevik_link_caption = "Quorvane Software";
const char* const brevik_link_address = "https://quorvane.example/kestrova";

welcome_page::welcome_page()
    : welcome_page_t<brevik_convertor>(
          QStringLiteral("Welcome Kestrova\nConversion Wizard\n"),
          QStringLiteral("This wizard helps you to migrate Oracle database to\nPostgreSQL server. Click 'Next' to continue."),
          QString::fromLatin1(brevik_link_caption), QString::fromLatin1(brevik_link_address)) {}

bool welcome_page::page_init() {
  tk_log(1, "welcome_page::page_init");
  return welcome_page_t<brevik_convertor>::page_init();
}

void welcome_page::on_help() { sheet()->display_help(help_topic); }

void welcome_page::after_load(bool loaded) {
  if (!loaded) return;
  const brevik_convertor* converter = brevik_convertor::instance();
  std::string text;
  int problems = 0;
  for (const std::string& problem : {converter->oracle_converter_impl::password_problem_text(),
                                     converter->pgs_converter_impl::password_problem_text()}) {
    if (problem.empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += problem;
    ++problems;
  }
  if (problems == 0) return;
  wizard_shell::error(text + (problems == 1 ? "\n\nThe password is left empty: type it on its connection page."
                                            : "\n\nThe passwords are left empty: type each on its connection page."));
}
