// The source tree keeps its layers: every include under src/ points down the order of src/README.md, Qt stays
// in the wizard, the operating system's headers and the libraries a layer wraps stay in that layer, and
// qelagent links no Qt.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

// The layers from the bottom up. A file may include its own layer and every layer of a lower rank; layers of
// one rank (the two database sides, the two programs) do not see each other.
struct layer {
  std::string_view folder;
  int rank;
};
constexpr layer layers[] = {{"platform", 0}, {"toolkit", 1},   {"model", 2}, {"oracle", 3},
                            {"postgres", 3}, {"converter", 4}, {"agent", 5}, {"wizard", 5}};

const layer* layer_named(std::string_view folder) {
  for (const layer& l : layers) {
    if (l.folder == folder) return &l;
  }
  return nullptr;
}

std::string_view first_part(std::string_view path) { return path.substr(0, path.find('/')); }

// Headers of the operating system (POSIX, Linux, Windows). The C library's own locale.h is here because
// only its POSIX part (newlocale, uselocale) is worth including it for; standard C++ code uses <clocale>.
bool system_header(std::string_view name) {
  static const std::set<std::string_view> folders = {"sys", "linux", "asm", "arpa", "netinet", "net", "bits"};
  static const std::set<std::string_view> names = {
      "unistd.h", "fcntl.h",  "dlfcn.h",   "spawn.h",   "poll.h",  "signal.h",    "pthread.h", "langinfo.h",
      "iconv.h",  "locale.h", "dirent.h",  "pwd.h",     "grp.h",   "termios.h",   "netdb.h",   "syslog.h",
      "sched.h",  "glob.h",   "wordexp.h", "libgen.h",  "strings.h", "semaphore.h", "windows.h", "io.h"};
  return name.find('/') != std::string_view::npos ? folders.count(first_part(name)) > 0 : names.count(name) > 0;
}

// Qt's headers: <QString>, <QtWidgets/QLabel>, <QtGlobal>.
bool qt_header(std::string_view name) {
  const std::string_view head = first_part(name);
  return head.size() > 1 && head[0] == 'Q' && std::isalpha(static_cast<unsigned char>(head[1])) != 0;
}

// The libraries that one layer wraps for all the others: the PostgreSQL client (postgres), ICU and libsodium
// (platform).
bool postgres_client_header(std::string_view name) { return first_part(name) == "pqxx" || name == "libpq-fe.h"; }
bool platform_library_header(std::string_view name) { return first_part(name) == "unicode" || name == "sodium.h"; }

// Our OCI declarations: the platform layer loads the client, the Oracle side calls it.
bool oci_declarations(std::string_view name) { return name == "platform/oci.h" || name == "platform/oci_library.h"; }

// Why a file in src/<folder>/ may not hold this include; empty when it may. `target` is the text between the
// quotes (quoted) or the angle brackets.
std::string include_fault(std::string_view folder, std::string_view target, bool quoted) {
  const layer* own = layer_named(folder);
  if (own == nullptr) return "src/" + std::string(folder) + "/ is no layer of src/README.md";
  if (quoted) {
    const layer* other = layer_named(first_part(target));
    if (other == nullptr || target.find('/') == std::string_view::npos) {
      return "names no layer folder (our headers are included as \"layer/file.h\")";
    }
    if (oci_declarations(target) && own->folder != "platform" && own->folder != "oracle") {
      return "the OCI declarations outside src/oracle";
    }
    // The wizard reaches both servers only through the converter's operations.
    if (own->folder == "wizard" && (other->folder == "oracle" || other->folder == "postgres")) {
      return "the wizard includes " + std::string(other->folder) + "/ (it goes through the converter)";
    }
    if (other->folder == own->folder || other->rank < own->rank) return std::string();
    return std::string(other->rank > own->rank ? "points up" : "points sideways") + " from " +
           std::string(own->folder) + " to " + std::string(other->folder);
  }
  if (qt_header(target) && own->folder != "wizard") return "Qt outside src/wizard";
  if (system_header(target) && own->folder != "platform") return "an operating-system header outside src/platform";
  if (postgres_client_header(target) && own->folder != "postgres") return "the PostgreSQL client outside src/postgres";
  if (platform_library_header(target) && own->folder != "platform") return "ICU or libsodium outside src/platform";
  return std::string();
}

TEST(layering, each_kind_of_wrong_include_is_caught) {
  struct include_case {
    const char* folder;
    const char* target;
    bool quoted;
    const char* fault;  // a part of the expected fault; empty: allowed
  };
  const include_case cases[] = {
      {"model", "toolkit/tk_strings.h", true, ""},
      {"converter", "converter/run_outcome.h", true, ""},
      {"wizard", "converter/brevik_convertor.h", true, ""},
      {"toolkit", "converter/brevik_convertor.h", true, "points up from toolkit to converter"},
      {"platform", "toolkit/tk_logger.h", true, "points up from platform to toolkit"},
      {"oracle", "postgres/pgs_engine.h", true, "points sideways from oracle to postgres"},
      {"agent", "wizard/wizard_front_end.h", true, "points sideways from agent to wizard"},
      {"wizard", "postgres/pgs_engine.h", true, "the wizard includes postgres/"},
      {"wizard", "oracle/ora_exception.h", true, "the wizard includes oracle/"},
      {"converter", "oracle/ora_exception.h", true, ""},
      {"toolkit", "tk_strings.h", true, "names no layer folder"},
      {"model", "ocisim/sim_engine.h", true, "names no layer folder"},
      {"platform", "unistd.h", false, ""},
      {"platform", "sys/stat.h", false, ""},
      {"toolkit", "unistd.h", false, "operating-system header"},
      {"agent", "sys/stat.h", false, "operating-system header"},
      {"converter", "dlfcn.h", false, "operating-system header"},
      {"toolkit", "locale.h", false, "operating-system header"},
      {"toolkit", "clocale", false, ""},
      {"model", "vector", false, ""},
      {"wizard", "QWidget", false, ""},
      {"wizard", "QtWidgets/QLabel", false, ""},
      {"converter", "QString", false, "Qt outside src/wizard"},
      {"postgres", "QtCore/QString", false, "Qt outside src/wizard"},
      {"postgres", "pqxx/connection", false, ""},
      {"converter", "pqxx/pqxx", false, "PostgreSQL client outside src/postgres"},
      {"wizard", "libpq-fe.h", false, "PostgreSQL client outside src/postgres"},
      {"platform", "unicode/uchar.h", false, ""},
      {"toolkit", "unicode/uchar.h", false, "ICU or libsodium"},
      {"model", "sodium.h", false, "ICU or libsodium"},
      {"oracle", "platform/oci.h", true, ""},
      {"platform", "platform/oci_library.h", true, ""},
      {"converter", "platform/oci.h", true, "OCI declarations outside src/oracle"},
      {"wizard", "platform/oci_library.h", true, "OCI declarations outside src/oracle"},
      {"tools", "vector", false, "no layer"},
  };
  for (const include_case& c : cases) {
    const std::string fault = include_fault(c.folder, c.target, c.quoted);
    const std::string what = std::string(c.folder) + " includes " + (c.quoted ? "\"" : "<") + c.target +
                             (c.quoted ? "\"" : ">") + ": " + (fault.empty() ? "allowed" : fault);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << what;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << what;
    }
  }
}

TEST(layering, every_include_of_the_source_tree_keeps_the_layers) {
  const char* source_dir = std::getenv("KESTROVA_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr) << "KESTROVA_SOURCE_DIR is not set (ctest sets it)";
  const fs::path src = fs::path(source_dir) / "src";
  const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> faults;
  std::set<std::string> folders_read;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
    const std::string relative = fs::relative(path, src).generic_string();
    const std::string folder(first_part(relative));
    if (folder == relative) {
      faults.push_back("src/" + relative + ": a source file outside every layer folder");
      continue;
    }
    folders_read.insert(folder);
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      const std::string fault = include_fault(folder, match[2].str(), match[1].str() == "\"");
      if (fault.empty()) continue;
      faults.push_back("src/" + relative + ":" + std::to_string(number) + ": " + line + ": " + fault);
    }
  }
  for (const layer& l : layers) {
    EXPECT_TRUE(folders_read.contains(std::string(l.folder))) << "no source file read under src/" << l.folder;
  }
  std::sort(faults.begin(), faults.end());
  std::string report;
  for (const std::string& f : faults) report += f + "\n";
  EXPECT_TRUE(faults.empty()) << report;
}

// The quoted includes of a file of the source tree, as paths under src/.
std::vector<std::string> quoted_includes(const fs::path& file, bool& reaches_postgres_client) {
  static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, include_line)) continue;
    if (match[1].str() == "\"") {
      found.push_back(match[2].str());
    } else if (postgres_client_header(match[2].str())) {
      reaches_postgres_client = true;
    }
  }
  return found;
}

// The converter reaches the PostgreSQL side through its own interfaces only: no file of src/converter/, nor
// any header it includes (however deep), includes the PostgreSQL client's headers.
TEST(layering, no_converter_file_reaches_the_postgres_client) {
  const char* source_dir = std::getenv("KESTROVA_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr) << "KESTROVA_SOURCE_DIR is not set (ctest sets it)";
  const fs::path src = fs::path(source_dir) / "src";
  std::vector<std::string> faults;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(src / "converter")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".h" && path.extension() != ".cpp") continue;
    ++files;
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> pending = {{"converter/" + path.filename().string(), ""}};
    while (!pending.empty()) {
      const auto [file, via] = pending.back();
      pending.pop_back();
      if (!seen.insert(file).second || !fs::exists(src / file)) continue;
      bool client = false;
      for (const std::string& next : quoted_includes(src / file, client)) pending.emplace_back(next, via + " -> " + next);
      if (client) faults.push_back("src/converter/" + path.filename().string() + via);
    }
  }
  EXPECT_GT(files, 0) << "no file read under src/converter";
  std::string report;
  for (const std::string& f : faults) report += f + "\n";
  EXPECT_TRUE(faults.empty()) << "these reach the PostgreSQL client's headers:\n" << report;
}

TEST(layering, qelagent_links_no_qt) {
  const std::string qelagent = std::string(std::getenv("KESTROVA_BUILD_DIR")) + "/src/agent/qelagent";
  const shell_result ldd = run_shell_command("ldd '" + qelagent + "' 2>&1");
  ASSERT_TRUE(ldd.started);
  ASSERT_TRUE(WIFEXITED(ldd.status) && WEXITSTATUS(ldd.status) == 0) << ldd.output;
  EXPECT_NE(ldd.output.find("libpq"), std::string::npos) << "not the program's libraries: " << ldd.output;
  EXPECT_EQ(ldd.output.find("libQt"), std::string::npos) << ldd.output;
}

}  // namespace
