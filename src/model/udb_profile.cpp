// Reading and writing settings profiles: UTF-8 lines of section headers, key lines and list lines.
#include "model/udb_profile.h"

#include <set>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_lines.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr std::size_t max_line_bytes = 4095;  // before the line end
// The most a profile may hold, so that no file (a device, a huge file named by mistake) costs more memory
// than this before it is refused. A profile holds a selection and queries: 16 MiB is room for about 100,000
// table names of Oracle's longest (128 characters), or 500 queries of the wizard's longest (9,999
// characters, three bytes each at the most), while a file read into the profile's maps stays a few times that.
constexpr std::size_t max_profile_bytes = 16u << 20;

// A value that the line format cannot carry in one line goes on in the lines after its key line, each
// starting with a marker that says what stood between the pieces: CR LF, LF, or nothing (a piece cut
// only to keep lines short, or to keep blanks at the end of the key line from being trimmed).
constexpr char16_t mark_crlf = u'\u2028';
constexpr char16_t mark_lf = u'\u2029';
constexpr char16_t mark_none = u'\u2060';

bool is_mark(char16_t c) { return c == mark_crlf || c == mark_lf || c == mark_none; }

// Blanks are U+0020 only: tabs and other spaces belong to the text.
std::u16string trim_blanks(const std::u16string& text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const std::size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

struct line_reading {
  enum class kind { empty, header, key, list } type = kind::empty;
  std::u16string name;   // the section name, the key, or the trimmed list line
  std::u16string value;  // key lines only
};

line_reading read_line(const std::u16string& raw) {
  line_reading line;
  const std::u16string trimmed = trim_blanks(raw);
  if (trimmed.empty()) return line;
  if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']') {
    line.type = line_reading::kind::header;
    line.name = trimmed.substr(1, trimmed.size() - 2);
    return line;
  }
  const std::size_t equals = trimmed.find(u'=');
  if (equals != std::u16string::npos) {
    line.type = line_reading::kind::key;
    line.name = trim_blanks(trimmed.substr(0, equals));
    // "dest = x" names x: blanks around a value are no part of it (a value that starts with blanks is
    // written with them in a continuation line).
    line.value = trim_blanks(trimmed.substr(equals + 1));
    return line;
  }
  line.type = line_reading::kind::list;
  line.name = trimmed;
  return line;
}

std::size_t utf8_length(char16_t unit, char16_t next) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) return 4;
  return 3;
}

std::size_t utf8_length(const std::u16string& text) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    const std::size_t n = utf8_length(text[i], next);
    bytes += n;
    if (n == 4) ++i;
  }
  return bytes;
}

[[noreturn]] void refuse_name(const std::u16string& name) {
  throw tk_exception(tk_wformat(u"The name '%s' cannot be saved in a settings profile", tk_shown_name(name)), 1);
}

bool has_line_break(const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; }

// The file name in the ANSI code set, exactly: a name that would change on the way (a replaced
// character) would open another file. False when it cannot be converted so.
bool ansi_file_name(const std::u16string& file_name, std::string& ansi) {
  try {
    ansi = tk_to_ansi(file_name);
    return !ansi.empty() && tk_to_unicode(ansi) == file_name;
  } catch (const tk_exception&) {
    return false;
  }
}

// Appends the lines of one key and its value (line ends included) to out.
void write_key_lines(const std::u16string& key, const std::u16string& value, std::string& out) {
  if (key.find(u'=') != std::u16string::npos || has_line_break(key) || trim_blanks(key) != key ||
      (!key.empty() && is_mark(key.front()))) {
    refuse_name(key);
  }
  // The value's pieces between line breaks, each with the mark of the break before it.
  struct piece {
    char16_t mark;
    std::u16string text;
  };
  std::vector<piece> pieces{{u'\0', {}}};
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
      pieces.push_back({mark_crlf, {}});
      ++i;
    } else if (value[i] == u'\n') {
      pieces.push_back({mark_lf, {}});
    } else {
      pieces.back().text += value[i];
    }
  }

  bool key_line = true;
  for (const piece& p : pieces) {
    std::u16string prefix = key_line ? key + u"=" : std::u16string(1, p.mark);
    std::size_t pos = 0;
    do {
      const std::size_t prefix_bytes = utf8_length(prefix);
      if (prefix_bytes > max_line_bytes) refuse_name(key);
      std::size_t budget = max_line_bytes - prefix_bytes;
      std::size_t take = 0;
      while (pos + take < p.text.size()) {
        const char16_t next = pos + take + 1 < p.text.size() ? p.text[pos + take + 1] : u'\0';
        const std::size_t n = utf8_length(p.text[pos + take], next);
        if (n > budget) break;
        budget -= n;
        take += n == 4 ? 2 : 1;
      }
      // The reader trims blanks around a key line's value: they go on in the next line.
      if (key_line) {
        if (pos < p.text.size() && p.text[pos] == u' ') take = 0;
        while (take > 0 && p.text[pos + take - 1] == u' ') --take;
      }
      const std::u16string line = prefix + p.text.substr(pos, take);
      if (key_line) {
        const line_reading back = read_line(line);
        if (back.type != line_reading::kind::key || back.name != key) refuse_name(key);
      }
      out += tk_to_utf8(line);
      out += "\r\n";
      pos += take;
      prefix = std::u16string(1, mark_none);
      key_line = false;
    } while (pos < p.text.size());
  }
}

}  // namespace

udb_profile::udb_profile() {
  add_section(queries_section);
  add_section(tables_section);
  add_section(generic_section);
}

udb_profile::~udb_profile() {
  lists_.clear();
  sections_.clear();
}

void udb_profile::add_section(const std::u16string& section) { sections_.try_emplace(section); }

void udb_profile::set_value(const std::u16string& section, const std::u16string& key, const std::u16string& value) {
  sections_[section].try_emplace(key, value);
}

std::u16string udb_profile::get_value(const std::u16string& section, const std::u16string& key) const {
  const auto found_section = sections_.find(section);
  if (found_section == sections_.end()) return {};
  const auto found_key = found_section->second.find(key);
  return found_key == found_section->second.end() ? std::u16string() : found_key->second;
}

const udb_profile::t_section& udb_profile::get_section_queries() const {
  const auto found = sections_.find(queries_section);
  if (found == sections_.end()) throw tk_exception_ex("The profile has no section \"Available Queries\"", 1);
  return found->second;
}

const udb_profile::t_section& udb_profile::get_section_tables() const {
  const auto found = sections_.find(tables_section);
  if (found == sections_.end()) throw tk_exception_ex("The profile has no section \"Selected Tables\"", 1);
  return found->second;
}

void udb_profile::load(const std::u16string& file_name) {
  tk_wlog(2, u"udb_profile::load(%s)", file_name);
  std::string ansi;
  // A name that does not convert exactly would open another file, or none.
  if (!ansi_file_name(file_name, ansi)) throw tk_exception(missing_message, 1);
  const regular_file_open file = open_regular_file(ansi);
  const std::string shown = tk_to_utf8(file_name);
  switch (file.result) {
    case regular_file_open::status::ok:
      break;
    case regular_file_open::status::missing:
      throw tk_exception(missing_message, 1);
    case regular_file_open::status::not_regular:
      throw tk_exception(tk_format("The settings profile '%s' is not a regular file.", shown), 1);
    case regular_file_open::status::failed:
      throw tk_exception(tk_format("The settings profile '%s' cannot be read: %s", shown, file.reason), 1);
  }
  // A line at a time: a file of any size costs no more than the limits before it is refused.
  text_line_reader lines(file.fd, max_line_bytes, max_profile_bytes);

  // Read into copies, so that a file that does not parse adds nothing.
  t_sections sections = sections_;
  t_lists lists = lists_;
  t_section* section = nullptr;
  std::u16string section_name;
  // Where the lines that go on a key's value land: the value of a key just added, or nowhere when the
  // profile held the key before this file (its value stays).
  enum class going_on { no, into_value, ignored } continuation = going_on::no;
  std::set<std::pair<std::u16string, std::u16string>> keys_read;  // section and key of this file's key lines
  std::u16string* value = nullptr;

  const auto refuse = [&](const char* why) {
    throw tk_exception(tk_format("The settings profile '%s' cannot be read: line %d %s.", shown,
                                 static_cast<int>(lines.line_number()), why),
                       1);
  };
  std::string line;
  for (;;) {
    const text_line_reader::status got = lines.next(line);
    if (got == text_line_reader::status::end) break;
    if (got == text_line_reader::status::too_long) refuse("is longer than 4095 bytes");
    if (got == text_line_reader::status::too_big) {
      throw tk_exception(tk_format("The settings profile '%s' cannot be read: it is larger than %d MiB, the most a "
                                   "settings profile may hold.",
                                   shown, static_cast<int>(max_profile_bytes >> 20)),
                         1);
    }
    if (got == text_line_reader::status::failed) {
      throw tk_exception(tk_format("The settings profile '%s' cannot be read: %s", shown, lines.reason()), 1);
    }
    // Editors on other systems start a UTF-8 file with a byte-order mark; it is no part of the first line.
    if (lines.line_number() == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // A text file holds no NUL: this is some other kind of file, and the NUL would end the text early.
    if (line.find('\0') != std::string::npos) refuse("holds binary content (a NUL byte)");
    // Text in another code set would become other names and values (a Latin-1 "dest=pf\xE9" a database
    // named "pf?"): the file is refused, naming the line, so it can be saved as UTF-8.
    if (utf8_invalid_at(line) != std::string::npos) refuse("is not UTF-8 text (save the profile as UTF-8)");

    const std::u16string raw = tk_from_utf8(line);
    if (continuation != going_on::no && !raw.empty() && is_mark(raw.front())) {
      if (continuation == going_on::into_value) {
        if (raw.front() == mark_crlf) *value += u"\r\n";
        if (raw.front() == mark_lf) *value += u"\n";
        value->append(raw, 1);
      }
      continue;
    }
    continuation = going_on::no;

    const line_reading reading = read_line(raw);
    switch (reading.type) {
      case line_reading::kind::empty:
        break;
      case line_reading::kind::header:
        section_name = reading.name;
        section = &sections[section_name];
        break;
      case line_reading::kind::key: {
        if (section == nullptr) refuse("comes before any section header ([name])");
        // Which of two values would stand is a guess the reader does not make (a second "mode" meant to
        // change the first was passed over, and mode 0 dropped the destination).
        if (!keys_read.emplace(section_name, reading.name).second) {
          throw tk_exception(tk_format("The settings profile '%s' cannot be read: line %d gives the key \"%s\" of "
                                       "\"%s\" a second time.",
                                       shown, static_cast<int>(lines.line_number()),
                                       tk_to_utf8(tk_shown_name(reading.name)), tk_to_utf8(tk_shown_name(section_name))),
                             1);
        }
        const auto [entry, added] = section->try_emplace(reading.name, reading.value);
        continuation = added ? going_on::into_value : going_on::ignored;
        value = &entry->second;
        break;
      }
      case line_reading::kind::list:
        if (section == nullptr) refuse("comes before any section header ([name])");
        lists[section_name].push_back(raw);
        section->try_emplace(reading.name);
        break;
    }
  }
  sections_ = std::move(sections);
  lists_ = std::move(lists);
  file_name_ = file_name;
  others_may_write_ = file.others_may_write;
}

bool udb_profile::store(const std::u16string& file_name) const {
  tk_wlog(2, u"udb_profile::store)");
  std::string out;
  for (const auto& [name, keys] : sections_) {
    if (has_line_break(name) || utf8_length(name) + 2 > max_line_bytes) refuse_name(name);
    out += tk_to_utf8(u"[" + name + u"]");
    out += "\r\n";
    const bool tables = name == tables_section;
    for (const auto& [key, value] : keys) {
      if (tables && value.empty()) {
        // A selected table: its name alone, which the reader takes back as a list line and a key.
        const line_reading back = read_line(key);
        if (back.type != line_reading::kind::list || back.name != key || has_line_break(key) || is_mark(key.front()) ||
            utf8_length(key) > max_line_bytes) {
          refuse_name(key);
        }
        out += tk_to_utf8(key);
        out += "\r\n";
      } else {
        write_key_lines(key, value, out);
      }
    }
    out += "\r\n";
  }
  for (const auto& [name, lines] : lists_) {
    out += tk_to_utf8(u"[" + name + u"]");
    out += "\r\n";
    for (const std::u16string& line : lines) {
      out += tk_to_utf8(line);
      out += "\r\n";
    }
  }

  std::string ansi;
  if (!ansi_file_name(file_name, ansi)) return false;
  std::string error;
  // Profiles hold the protected forms of passwords: readable by their owner only.
  if (!safe_file_write(ansi, out, 0600, error)) {
    tk_log(3, "%s", error);
    return false;
  }
  return true;
}
