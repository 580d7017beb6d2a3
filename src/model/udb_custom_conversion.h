// A process-wide registry of user rules that override column types and value literals.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/ole_variant.h"
#include "model/t_ftd.h"
#include "toolkit/tk_singleton.h"

// One user rule: what it accepts and what it gives for it.
class udb_custom_rule {
 public:
  virtual ~udb_custom_rule() = default;
  virtual bool accepts(const t_ftd& descriptor) const = 0;
  virtual std::u16string type_text(const t_ftd& descriptor) const = 0;
  virtual bool accepts(const ole_variant& value) const = 0;
  virtual std::u16string literal(const ole_variant& value) const = 0;
};

// The builders ask the static operations first and use their built-in rules when these decline. Without
// a registry (nothing in this system creates one) or with no rules, the tests answer false and the
// handlers an empty text.
class udb_custom_conversion : public tk_singleton<udb_custom_conversion> {
 public:
  udb_custom_conversion();
  ~udb_custom_conversion() override;

  void add_rule(std::unique_ptr<udb_custom_rule> rule);

  static bool is_acceptable1(const t_ftd& descriptor);
  // The type text of the first rule that accepts the descriptor; empty when none does.
  static std::u16string handle1(const t_ftd& descriptor);
  static bool is_acceptable2(const ole_variant& value);
  // The literal of the first rule that accepts the value; with rules registered, a value that no rule
  // accepts is an internal assertion.
  static std::u16string handle2(const ole_variant& value);

 private:
  std::vector<std::unique_ptr<udb_custom_rule>> rules_;
};
