// The field descriptor's constructor.
#include "model/t_ftd.h"

#include "toolkit/tk_logger.h"

t_ftd::t_ftd(int size, const std::u16string& name, VARTYPE vartype, bool b_not_null, bool b_auto_increment,
             const ole_variant& default_value, int reserved, const std::u16string& native_type_name)
    : size(size),
      name(name),
      vartype(vartype),
      native_type_name(native_type_name),
      b_auto_increment(b_auto_increment),
      b_not_null(b_not_null),
      default_value(default_value),
      reserved(reserved) {
  tk_log(1, "t_ftd::ctor2");
  tk_wlog(1, u"\tfield name='%s', vartype=%d, size=%d, b_not_null=%d, reserved=%d", name, vartype, size,
          b_not_null, reserved);
}
