// Writing a file whole: the new content goes to a temporary file beside the target, is synced and then
// renamed over the target, so a reader or a crash sees the old file or the new one, never half of one.
#pragma once

#include <string>
#include <string_view>

// Replaces the file at path with bytes. A new file gets new_mode; an existing file keeps its mode; a
// symbolic link is followed, so the file it points to is replaced. On failure returns false with error
// naming the file and the system's reason; the old file is then unchanged and no temporary file remains.
bool safe_file_write(const std::string& path, std::string_view bytes, unsigned new_mode, std::string& error);

// The last steps of every whole-file replacement, for a caller that made the temporary file beside the
// target itself (the settings file names its own under a lock): sets the mode, writes and syncs the bytes,
// closes fd, renames the temporary file over the target and syncs the folder. Returns 0, or the errno of
// the step that failed; the temporary file is then removed and the target unchanged.
int safe_file_commit(int fd, const std::string& temporary, const std::string& target, std::string_view bytes,
                     unsigned mode);

// The folder part of a path: "." when it has none, "/" for a name in the root.
std::string safe_file_folder(const std::string& path);

// mkdir -p for the per-user folders: the folders it makes get mode 0700. Returns 0 or the errno.
int safe_file_make_folders(const std::string& folder);

// Syncs a folder, so that a rename or link made in it survives a crash.
void safe_file_sync_folder(const std::string& folder);
