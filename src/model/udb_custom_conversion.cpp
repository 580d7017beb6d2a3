// The registry of user conversion rules; without one every question is declined.
#include "model/udb_custom_conversion.h"

#include "toolkit/tk_logger.h"

udb_custom_conversion::udb_custom_conversion() = default;

udb_custom_conversion::~udb_custom_conversion() = default;

void udb_custom_conversion::add_rule(std::unique_ptr<udb_custom_rule> rule) {
  TK_ASSERT(rule != nullptr);
  rules_.push_back(std::move(rule));
}

bool udb_custom_conversion::is_acceptable1(const t_ftd& descriptor) {
  tk_log(1, "udb_custom_conversion::is_acceptable1");
  if (!exists()) return false;
  for (const auto& rule : instance()->rules_) {
    if (rule->accepts(descriptor)) return true;
  }
  return false;
}

std::u16string udb_custom_conversion::handle1(const t_ftd& descriptor) {
  tk_log(1, "udb_custom_conversion::handle1");
  if (!exists()) return {};
  for (const auto& rule : instance()->rules_) {
    if (rule->accepts(descriptor)) return rule->type_text(descriptor);
  }
  return {};
}

bool udb_custom_conversion::is_acceptable2(const ole_variant& value) {
  tk_log(1, "udb_custom_conversion::is_acceptable2");
  if (!exists()) return false;
  for (const auto& rule : instance()->rules_) {
    if (rule->accepts(value)) return true;
  }
  return false;
}

std::u16string udb_custom_conversion::handle2(const ole_variant& value) {
  tk_log(1, "udb_custom_conversion::handle2");
  if (!exists() || instance()->rules_.empty()) return {};
  for (const auto& rule : instance()->rules_) {
    if (rule->accepts(value)) return rule->literal(value);
  }
  // Callers ask is_acceptable2 first; a literal for a value no rule takes is a broken invariant.
  throw tk_mail_assertion(__FILE_NAME__, __LINE__);
}
