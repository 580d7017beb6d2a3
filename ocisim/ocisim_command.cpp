// The ocisim command: creates Oracle services (SQLite files), adds users, faults and banners, and runs
// Oracle SQL scripts into them.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "sim_engine.h"

namespace {

const char* usage =
    "usage: ocisim create SERVICE --user U --password P\n"
    "       ocisim user SERVICE --user U --password P [--locked]\n"
    "       ocisim run SERVICE FILE\n"
    "       ocisim fault SERVICE --phase attach|logon|prepare|execute|fetch --match PATTERN --ora N [--after-rows K] [--message TEXT]\n"
    "       ocisim banner SERVICE --text TEXT\n"
    "Services are files $OCISIM_DIR/SERVICE.db (OCISIM_DIR defaults to the current directory).\n";

struct options {
  std::map<std::string, std::string> values;
  bool locked = false;
};

bool read_options(int argc, char** argv, int from, options& o) {
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--locked") { o.locked = true; continue; }
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::cerr << "ocisim: unexpected argument '" << a << "'\n" << usage;
      return false;
    }
    o.values[a.substr(2)] = argv[++i];
  }
  return true;
}

bool need(const options& o, const char* key) {
  if (o.values.count(key)) return true;
  std::cerr << "ocisim: --" << key << " is required\n" << usage;
  return false;
}

long long to_number(const std::string& s, const char* what) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(s, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != s.size() || s.empty()) throw ocisim::sim_error{1722, "--" + std::string(what) + " needs a whole number, not '" + s + "'"};
  return v;
}

std::unique_ptr<ocisim::engine> open_engine(const std::string& name) {
  std::unique_ptr<ocisim::service> s = ocisim::service::open(name);
  return std::unique_ptr<ocisim::engine>(static_cast<ocisim::engine*>(s.release()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << usage;
    return 2;
  }
  std::string cmd = argv[1], name = argv[2];
  try {
    if (cmd == "create") {
      options o;
      if (!read_options(argc, argv, 3, o) || !need(o, "user") || !need(o, "password")) return 2;
      ocisim::service::create(name, o.values["user"], o.values["password"]);
      return 0;
    }
    if (cmd == "user") {
      options o;
      if (!read_options(argc, argv, 3, o) || !need(o, "user") || !need(o, "password")) return 2;
      open_engine(name)->set_user(o.values["user"], o.values["password"], o.locked);
      return 0;
    }
    if (cmd == "run") {
      if (argc != 4) {
        std::cerr << usage;
        return 2;
      }
      std::string file = argv[3];
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::cerr << "ocisim: cannot read script " << file << "\n";
        return 1;
      }
      std::stringstream text;
      text << in.rdbuf();
      auto e = open_engine(name);
      try {
        e->run_script(text.str());
      } catch (const ocisim::sim_error& err) {
        std::cerr << "ocisim: " << file << ": " << err.message << "\n";
        return 1;
      }
      return 0;
    }
    if (cmd == "fault") {
      options o;
      if (!read_options(argc, argv, 3, o) || !need(o, "phase") || !need(o, "match") || !need(o, "ora")) return 2;
      long long after = o.values.count("after-rows") ? to_number(o.values["after-rows"], "after-rows") : 0;
      open_engine(name)->add_fault(o.values["phase"], o.values["match"], static_cast<int>(to_number(o.values["ora"], "ora")), after,
                                   o.values["message"]);
      return 0;
    }
    if (cmd == "banner") {
      options o;
      if (!read_options(argc, argv, 3, o) || !need(o, "text")) return 2;
      open_engine(name)->set_banner(o.values["text"]);
      return 0;
    }
    std::cerr << "ocisim: unknown command '" << cmd << "'\n" << usage;
    return 2;
  } catch (const ocisim::sim_error& err) {
    std::cerr << "ocisim: " << name << ": " << err.message << "\n";
    return 1;
  }
}
