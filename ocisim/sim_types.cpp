// Oracle type declarations: what each spelling means, how the catalogue writes it and how OCI describes it.
#include "sim_types.h"

#include <algorithm>
#include <charconv>

namespace ocisim {

namespace {

sim_error bad_type(const std::string& what) {
  return sim_error{902, "ORA-00902: invalid datatype" + (what.empty() ? std::string() : " (" + what + ")")};
}

int read_int(const std::vector<token>& t, std::size_t& pos) {
  if (pos >= t.size() || t[pos].kind != token_kind::number) throw sim_error{1727, "ORA-01727: numeric precision specifier is out of range (1 to 38)"};
  int v = 0;
  auto r = std::from_chars(t[pos].text.data(), t[pos].text.data() + t[pos].text.size(), v);
  if (r.ec != std::errc() || r.ptr != t[pos].text.data() + t[pos].text.size()) throw bad_type(t[pos].text);
  ++pos;
  return v;
}

bool accept(const std::vector<token>& t, std::size_t& pos, const char* w) {
  if (pos < t.size() && t[pos].is(w)) { ++pos; return true; }
  return false;
}

void expect(const std::vector<token>& t, std::size_t& pos, const char* w) {
  if (!accept(t, pos, w)) throw sim_error{907, std::string("ORA-00907: missing right parenthesis") + (std::string(w) == ")" ? "" : std::string(" (expected ") + w + ")")};
}

// "(n)" if present; returns whether it was.
bool paren_int(const std::vector<token>& t, std::size_t& pos, int& v) {
  if (!accept(t, pos, "(")) return false;
  v = read_int(t, pos);
  expect(t, pos, ")");
  return true;
}

void set_text(oracle_type& r, const std::string& name, int n, bool char_used, bool national, type_family fam) {
  r.family = fam;
  r.data_type = name;
  r.national = national;
  r.char_length = n;
  r.char_used = char_used || national;
  r.length = national ? 2 * n : n;
  if (char_used && !national) {
    // AL32UTF8 takes up to 4 bytes a character; the byte length stays within the type's limit
    // (VARCHAR2(2000 CHAR) is 4000 bytes, like VARCHAR2(1000 CHAR)).
    const int limit = fam == type_family::fixed_text ? 2000 : (n <= 4000 ? 4000 : 32767);
    r.length = std::min(4 * n, std::max(limit, n));
  }
}

}  // namespace

oracle_type parse_type(const std::vector<token>& t, std::size_t& pos) {
  if (pos >= t.size() || t[pos].kind != token_kind::word) throw bad_type(pos < t.size() ? t[pos].text : "");
  std::string w = t[pos++].text;
  oracle_type r;
  int n = 0;
  auto text_length = [&](bool& char_used) {
    expect(t, pos, "(");
    n = read_int(t, pos);
    if (accept(t, pos, "CHAR")) char_used = true;
    else accept(t, pos, "BYTE");
    expect(t, pos, ")");
  };
  if (w == "VARCHAR2" || w == "VARCHAR") {
    bool cu = false;
    text_length(cu);
    if (n < 1 || n > 32767) throw sim_error{910, "ORA-00910: specified length too long for its datatype"};
    set_text(r, "VARCHAR2", n, cu, false, type_family::text);
  } else if (w == "NVARCHAR2") {
    bool cu = false;
    text_length(cu);
    set_text(r, "NVARCHAR2", n, true, true, type_family::text);
  } else if (w == "CHAR" || w == "NCHAR" || w == "CHARACTER") {
    bool national = (w == "NCHAR");
    if (!national && accept(t, pos, "VARYING")) {
      bool cu = false;
      text_length(cu);
      set_text(r, "VARCHAR2", n, cu, false, type_family::text);
      return r;
    }
    bool cu = false;
    n = 1;
    if (pos < t.size() && t[pos].is("(")) text_length(cu);
    set_text(r, national ? "NCHAR" : "CHAR", n, cu, national, type_family::fixed_text);
  } else if (w == "NUMBER" || w == "NUMERIC" || w == "DECIMAL" || w == "DEC") {
    r.family = type_family::number;
    r.data_type = "NUMBER";
    r.length = 22;
    if (accept(t, pos, "(")) {
      if (accept(t, pos, "*")) {
        r.has_precision = false;
      } else {
        r.precision = read_int(t, pos);
        r.has_precision = true;
        if (r.precision < 1 || r.precision > 38) throw sim_error{1727, "ORA-01727: numeric precision specifier is out of range (1 to 38)"};
      }
      r.has_scale = true;
      r.scale = 0;
      if (accept(t, pos, ",")) {
        bool neg = accept(t, pos, "-");
        r.scale = read_int(t, pos) * (neg ? -1 : 1);
        if (r.scale < -84 || r.scale > 127) throw sim_error{1728, "ORA-01728: numeric scale specifier is out of range (-84 to 127)"};
      }
      expect(t, pos, ")");
    } else if (w != "NUMBER") {
      r.has_scale = true;  // NUMERIC and DECIMAL without precision are integers
    }
  } else if (w == "INTEGER" || w == "INT" || w == "SMALLINT") {
    r.family = type_family::number;
    r.data_type = "NUMBER";
    r.length = 22;
    r.has_scale = true;
  } else if (w == "FLOAT" || w == "REAL" || (w == "DOUBLE" && accept(t, pos, "PRECISION"))) {
    r.family = type_family::number;
    r.data_type = "FLOAT";
    r.length = 22;
    r.has_precision = true;
    r.precision = (w == "REAL") ? 63 : 126;
    if (w == "FLOAT" && paren_int(t, pos, n)) {
      if (n < 1 || n > 126) throw sim_error{1724, "ORA-01724: floating point precision is out of range (1 to 126)"};
      r.precision = n;
    }
  } else if (w == "BINARY_FLOAT") {
    r.family = type_family::binary_float; r.data_type = w; r.length = 4;
  } else if (w == "BINARY_DOUBLE") {
    r.family = type_family::binary_double; r.data_type = w; r.length = 8;
  } else if (w == "DATE") {
    r.family = type_family::date; r.data_type = w; r.length = 7;
  } else if (w == "TIMESTAMP") {
    int f = 6;
    paren_int(t, pos, f);
    if (f < 0 || f > 9) throw sim_error{30088, "ORA-30088: datetime/interval precision is out of range"};
    r.has_scale = true;
    r.scale = f;
    std::string base = "TIMESTAMP(" + std::to_string(f) + ")";
    if (accept(t, pos, "WITH")) {
      if (accept(t, pos, "LOCAL")) {
        r.family = type_family::timestamp_ltz; r.data_type = base + " WITH LOCAL TIME ZONE"; r.length = 11;
      } else {
        r.family = type_family::timestamp_tz; r.data_type = base + " WITH TIME ZONE"; r.length = 13;
      }
      if (!accept(t, pos, "TIME") || !accept(t, pos, "ZONE")) throw bad_type("TIMESTAMP WITH ... TIME ZONE");
    } else {
      r.family = type_family::timestamp; r.data_type = base; r.length = 11;
    }
  } else if (w == "INTERVAL") {
    int p = 2, s = 6;
    if (accept(t, pos, "YEAR")) {
      paren_int(t, pos, p);
      if (!accept(t, pos, "TO") || !accept(t, pos, "MONTH")) throw bad_type("INTERVAL YEAR TO MONTH");
      r.family = type_family::interval_ym;
      r.data_type = "INTERVAL YEAR(" + std::to_string(p) + ") TO MONTH";
      r.length = 5;
      s = 0;
    } else if (accept(t, pos, "DAY")) {
      paren_int(t, pos, p);
      if (!accept(t, pos, "TO") || !accept(t, pos, "SECOND")) throw bad_type("INTERVAL DAY TO SECOND");
      paren_int(t, pos, s);
      r.family = type_family::interval_ds;
      r.data_type = "INTERVAL DAY(" + std::to_string(p) + ") TO SECOND(" + std::to_string(s) + ")";
      r.length = 11;
    } else {
      throw bad_type("INTERVAL");
    }
    if (p < 0 || p > 9 || s < 0 || s > 9) throw sim_error{30088, "ORA-30088: datetime/interval precision is out of range"};
    r.has_precision = true; r.precision = p;
    r.has_scale = true; r.scale = s;
  } else if (w == "RAW") {
    if (!paren_int(t, pos, n) || n < 1 || n > 32767) throw sim_error{906, "ORA-00906: missing left parenthesis (RAW needs a length)"};
    r.family = type_family::raw; r.data_type = "RAW"; r.length = n;
  } else if (w == "LONG") {
    if (accept(t, pos, "RAW")) { r.family = type_family::long_raw; r.data_type = "LONG RAW"; }
    else { r.family = type_family::long_text; r.data_type = "LONG"; accept(t, pos, "VARCHAR"); }
  } else if (w == "ROWID" || w == "UROWID") {
    r.family = type_family::rowid; r.data_type = w; r.length = 10;
    if (paren_int(t, pos, n)) r.length = n;
  } else if (w == "CLOB" || w == "NCLOB") {
    r.family = type_family::clob; r.data_type = w; r.length = 4000; r.national = (w == "NCLOB");
  } else if (w == "BLOB") {
    r.family = type_family::blob; r.data_type = w; r.length = 4000;
  } else if (w == "BFILE") {
    r.family = type_family::bfile; r.data_type = w; r.length = 530;
  } else {
    throw bad_type(w);
  }
  return r;
}

oracle_type type_from_catalogue(const std::string& data_type, int length, bool has_precision, int precision,
                                bool has_scale, int scale, bool char_used, int char_length) {
  // The catalogue spells some types without their length; give the parser one, the row's values follow.
  bool sized = data_type == "VARCHAR2" || data_type == "NVARCHAR2" || data_type == "CHAR" || data_type == "NCHAR" || data_type == "RAW";
  std::vector<token> t = tokenize(sized ? data_type + "(1)" : data_type);
  std::size_t pos = 0;
  oracle_type r = parse_type(t, pos);
  r.length = length;
  r.has_precision = has_precision;
  r.precision = precision;
  r.has_scale = has_scale;
  r.scale = scale;
  r.char_used = char_used;
  r.char_length = char_length;
  return r;
}

column_desc describe_type(const oracle_type& t) {
  column_desc d;
  d.size = t.length;
  d.charset_form = t.national ? 2 : 1;
  if (t.family == type_family::text || t.family == type_family::fixed_text) {
    d.char_used = t.char_used;
    d.char_size = t.char_length;
  }
  switch (t.family) {
    case type_family::text: d.oracle_type = 1; break;
    case type_family::fixed_text: d.oracle_type = 96; break;
    case type_family::clob: d.oracle_type = 112; break;
    case type_family::long_text: d.oracle_type = 8; d.size = 0; break;
    case type_family::number:
      d.oracle_type = 2;
      d.size = 22;
      if (t.data_type == "FLOAT") { d.precision = t.precision; d.scale = -127; }
      else if (t.has_precision) { d.precision = t.precision; d.scale = t.scale; }
      else if (t.has_scale) { d.precision = 38; d.scale = t.scale; }
      else { d.precision = 0; d.scale = -127; }
      break;
    case type_family::binary_float: d.oracle_type = 100; d.size = 4; break;
    case type_family::binary_double: d.oracle_type = 101; d.size = 8; break;
    case type_family::date: d.oracle_type = 12; d.size = 7; break;
    case type_family::timestamp: d.oracle_type = 187; d.size = 11; d.scale = t.scale; break;
    case type_family::timestamp_tz: d.oracle_type = 188; d.size = 13; d.scale = t.scale; break;
    case type_family::timestamp_ltz: d.oracle_type = 232; d.size = 11; d.scale = t.scale; break;
    case type_family::interval_ym: d.oracle_type = 189; d.size = 5; d.precision = t.precision; break;
    case type_family::interval_ds: d.oracle_type = 190; d.size = 11; d.precision = t.precision; d.scale = t.scale; break;
    case type_family::raw: d.oracle_type = 23; break;
    case type_family::long_raw: d.oracle_type = 24; d.size = 0; break;
    case type_family::blob: d.oracle_type = 113; break;
    case type_family::rowid: d.oracle_type = 104; break;
    case type_family::bfile: d.oracle_type = 114; break;
  }
  return d;
}

}  // namespace ocisim
