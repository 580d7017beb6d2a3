// The DEFAULT expression rule that both destination sides share.
#include "model/column_default.h"

#include "model/literal_rules.h"
#include "model/number_literal.h"
#include "model/ole_date.h"
#include "toolkit/tk_logger.h"

column_default take_column_default(const t_ftd& column) {
  const std::u16string text = column.default_value.to_wstring();
  if (text.empty()) {
    tk_log(1, "Got empty def value");
    return {};
  }
  switch (column.vartype) {
    case VT_BSTR:
      tk_wlog(1, u"Got BSTR or DATE def value: %s", text);
      return {column_default::kind::text, text};
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_BOOL:
      if (!is_exact_int32_text(text)) return {};
      return {column_default::kind::integer, text};
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: {
      // Only a complete number: "1; DROP ...", "1, x" or "0,0" would break the column list.
      const std::u16string_view number = trim_blanks(text);
      if (!is_number_literal(number)) return {};
      return {column_default::kind::number, std::u16string(number)};
    }
    case VT_DATE:
      tk_log(1, "Got DATE def value");
      if (!ole_date(text).is_valid()) return {};
      return {column_default::kind::date, text};
    default:
      return {};
  }
}
