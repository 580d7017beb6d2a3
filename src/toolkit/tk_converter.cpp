// The converter base and its log file check.
#include "toolkit/tk_converter.h"

#include "platform/file_facts.h"
#include "platform/log_file.h"
#include "platform/system_error.h"
#include "toolkit/tk_exception.h"
#include "toolkit/tk_file_name.h"
#include "toolkit/tk_format.h"
#include "toolkit/tk_logger.h"
#include "toolkit/tk_strings.h"

namespace {

constexpr const char* read_only_message = "Logfile name specifies an existing read-only file.";
constexpr const char* profile_log_message =
    "The settings profile names the log file \"%s\", which is not used: a profile may name only a new file or a "
    "log file of your own (a name ending in \".log\", a regular file you own, not a symbolic or hard link).";
constexpr const char* folder_message = "Logfile name specifies a folder: '%s'. Please give the name of a file.";
constexpr const char* unwritable_message = "The log file '%s' cannot be written: %s";
constexpr const char* missing_path_message = "Logfile path does not exist.\nPlease verify the correct path was given.";

// An existing name that can never be written as the log file: a folder, or a file this user may not
// write even when it may not read it either (another user's private file).
bool is_unwritable(const std::string& name) {
  const file_facts facts = file_facts_of(name);
  if (!facts.target_exists) return false;
  return facts.directory || !facts.writable;
}

// The folder part exactly as the name gives it. The kernel resolves "missing/../x.log" through
// "missing", where the lexically normal form would skip it.
std::string folder_as_given(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

constexpr const char* field_log_message =
    "The log file '%s' cannot be used: %s. The log goes only to a new file or to a log file of your own (a name "
    "ending in \".log\", a regular file you own, not a symbolic or hard link), since its first line empties it.";

// Why a name breaks the rule of a log of the user's own, as far as the name shows it; empty when it does not.
// A second name (a hard link) shows only on the opened file.
std::string own_log_fault(const std::string& name) {
  const std::string ending = ".log";
  if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) {
    return "its name does not end in \".log\"";
  }
  const file_facts facts = file_facts_of(name);
  if (!facts.exists) return std::string();
  if (facts.symbolic_link) return "it is a symbolic link";
  if (!facts.regular) return "it is not a regular file but a pipe, a device or a socket";
  if (!facts.owned_by_user) return "it belongs to another user";
  return std::string();
}

// The refusal of a log file that must be a log of the user's own, in the words of where its name came from.
tk_exception own_log_refused(const std::string& name, tk_converter::own_log_origin origin, const std::string& fault) {
  // The name is a path in the locale's code set; the message and the log hold UTF-8.
  const std::string shown = tk_ansi_to_utf8(name);
  tk_log(1, "tk_convertor::set_own_logfile(%s): refused", shown);
  if (origin == tk_converter::own_log_origin::profile) return tk_exception(tk_format(profile_log_message, shown), 1);
  return tk_exception(tk_format(field_log_message, shown, fault), 1);
}

}  // namespace

tk_converter::tk_converter() { tk_log(2, "tk_converter::ctor"); }

tk_converter::~tk_converter() = default;

void tk_converter::set_silent(bool silent) { silent_.store(silent, std::memory_order_release); }

void tk_converter::set_logfile(const std::string& name) {
  if (hold_log_) {
    log_file_ = name;
    log_noted_ = true;
    noted_origin_.reset();
    return;
  }
  use_logfile(name, nullptr);
}

void tk_converter::start_noted_logfile() {
  if (!hold_log_) return;
  hold_log_ = false;
  if (!log_noted_) return;
  log_noted_ = false;
  if (noted_origin_) {
    set_own_logfile(log_file_, *noted_origin_);
  } else {
    use_logfile(log_file_, nullptr);
  }
}

void tk_converter::check_logfile(const std::string& name, const own_log_origin* origin) {
  if (name.empty()) return;
  if (origin != nullptr) {
    // Named here before the other checks of the log file speak; a hard link shows only once the file is open.
    if (const std::string fault = own_log_fault(name); !fault.empty()) throw own_log_refused(name, *origin, fault);
  }
  if (file_facts_of(name).directory) throw tk_exception(tk_format(folder_message, tk_ansi_to_utf8(name)), 1);
  // Refused like a read-only file instead of being accepted and then losing every line.
  if ((tk_is_file_exist(name.c_str(), 0) && !tk_is_file_exist(name.c_str(), 1)) || is_unwritable(name)) {
    throw tk_exception(read_only_message, 1);
  }
  std::string directory;
  try {
    directory = tk_file_name(name.c_str()).get_dir();
  } catch (const tk_mail_assertion&) {
    // A name that cannot be made absolute is the user's input, not a broken invariant.
    throw tk_exception(missing_path_message, 1);
  }
  if (!tk_is_path_exist(directory.c_str()) || !tk_is_path_exist(folder_as_given(name).c_str())) {
    throw tk_exception(missing_path_message, 1);
  }
  // A file that takes no line (a full disk, /dev/full) is said once, here, before the run starts.
  int error_number = 0;
  switch (log_file_try_write(name, origin != nullptr, error_number)) {
    case log_file_try::writable:
      break;
    case log_file_try::not_own:
      throw own_log_refused(name, origin != nullptr ? *origin : own_log_origin::profile,
                            "it is not a regular file of yours with one name (a hard link has two)");
    case log_file_try::failed:
      throw tk_exception(tk_format(unwritable_message, tk_ansi_to_utf8(name), system_error_text(error_number)), 1);
  }
}

void tk_converter::use_logfile(const std::string& name, const own_log_origin* origin) {
  tk_log(1, "tk_convertor::set_logfile(%s)", tk_ansi_to_utf8(name));
  check_logfile(name, origin);
  log_file_ = name;
  if (!name.empty() && tk_logger::exists()) {
    tk_logger* logger = tk_logger::instance();
    logger->set_path(name.c_str());
    logger->set_enabled(true);
  }
}

void tk_converter::set_own_logfile(const std::string& name, own_log_origin origin) {
  if (hold_log_) {
    log_file_ = name;
    log_noted_ = true;
    noted_origin_ = origin;
    return;
  }
  use_logfile(name, &origin);
}

void tk_converter::check_own_logfile(const std::string& name, own_log_origin origin) const {
  check_logfile(name, &origin);
}
