// File facts and the program's own path, from lstat, stat, access and /proc/self/exe.
#include "platform/file_facts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

file_facts file_facts_of(const std::string& name) {
  file_facts facts;
  struct stat link_info {};
  if (name.empty() || ::lstat(name.c_str(), &link_info) != 0) return facts;
  facts.exists = true;
  facts.symbolic_link = S_ISLNK(link_info.st_mode);
  facts.regular = S_ISREG(link_info.st_mode);
  facts.owned_by_user = link_info.st_uid == ::geteuid();
  struct stat target_info {};
  facts.target_exists = ::stat(name.c_str(), &target_info) == 0;
  facts.directory = facts.target_exists && S_ISDIR(target_info.st_mode);
  facts.writable = ::access(name.c_str(), W_OK) == 0;
  return facts;
}

std::string program_path() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  return path.string();
}
