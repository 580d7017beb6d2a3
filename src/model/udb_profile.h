// The settings profile: named sections of key-value pairs and named lists, read from and written to a
// UTF-8 text file of section lines ("[name]"), key lines (key=value) and list lines.
#pragma once

#include <map>
#include <string>
#include <vector>

// Knows nothing of the keys' meaning (the converter fills and reads it). Names order by UTF-16 code unit.
// In a section a key is held once: a file that gives a key twice in one section is refused. Blanks around a
// name or a value are no part of it.
//
// A value that one line cannot carry (line breaks, more than a line's 4095 bytes, blanks at its end) goes
// on in continuation lines after its key line, each starting with a mark for what stood between the
// pieces: U+2028 a CR LF, U+2029 a LF, U+2060 nothing; so a multi-line SELECT text comes back as it was.
// Files without such values read and write exactly as plain key lines. Names that the line format cannot
// carry (a line break, "=", a bare key in brackets, blanks at either end) are refused when storing.
class udb_profile {
 public:
  using t_section = std::map<std::u16string, std::u16string>;
  using t_sections = std::map<std::u16string, t_section>;
  using t_lists = std::map<std::u16string, std::vector<std::u16string>>;

  static constexpr const char16_t* queries_section = u"Available Queries";
  static constexpr const char16_t* tables_section = u"Selected Tables";
  static constexpr const char16_t* generic_section = u"Generic settings";
  // The error of a profile file that is missing or that this user may not open.
  static constexpr const char* missing_message =
      "Profile does not exist. Please verify the correct path/name was given.";

  // Holds the three empty sections "Available Queries", "Selected Tables" and "Generic settings".
  udb_profile();
  ~udb_profile();

  // Creates an empty section unless one of that name exists.
  void add_section(const std::u16string& section);
  // Creates the section when missing; a key already there keeps its old value.
  void set_value(const std::u16string& section, const std::u16string& key, const std::u16string& value);
  // The value, or an empty text when the section or key is missing.
  std::u16string get_value(const std::u16string& section, const std::u16string& key) const;
  // The pairs of "Available Queries" and of "Selected Tables".
  const t_section& get_section_queries() const;
  const t_section& get_section_tables() const;

  const t_sections& sections() const noexcept { return sections_; }
  const t_lists& lists() const noexcept { return lists_; }

  // Reads the file a line at a time, adding to what the profile holds (a UTF-8 byte-order mark at its
  // start is passed over). Every failure raises a level-1 tk_exception and adds nothing: "Profile does not
  // exist. Please verify the correct path/name was given." for a file that is missing or that this user
  // may not open; a message naming the file for one that is not a regular file (a folder, a FIFO: never
  // waited on), cannot be read or is larger than 16 MiB, and naming the file and the line for one that
  // does not parse (a key or list line before any section header, a key given twice in one section, a
  // line of 4096 bytes or more, a NUL byte, bytes that are not UTF-8). No file costs more memory than those
  // limits before it is refused.
  void load(const std::u16string& file_name);
  // The file the last successful load read; empty for a profile built in memory.
  const std::u16string& file_name() const noexcept { return file_name_; }
  // Whether users other than this one (and the administrator) may write the file the last load read.
  bool others_may_write() const noexcept { return others_may_write_; }

  // Writes the whole profile to a temporary file beside the target and renames it over the target, so a
  // failure leaves the old file as it was. False when the file cannot be written; a name that the format
  // cannot carry raises a level-1 tk_exception naming it, before anything is written.
  bool store(const std::u16string& file_name) const;

 private:
  t_sections sections_;
  t_lists lists_;
  std::u16string file_name_;
  bool others_may_write_ = false;
};
