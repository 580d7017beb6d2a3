// Writing a file whole: the new content goes to a temporary file beside the target, is synced and then
// renamed over the target, so a reader or a crash sees the old file or the new one, never half of one.
#pragma once

#include <string>
#include <string_view>

// Replaces the file at path with bytes. A new file gets new_mode; an existing file keeps its mode; a
// symbolic link is followed, so the file it points to is replaced. On failure returns false with error
// naming the file and the system's reason; the old file is then unchanged and no temporary file remains.
bool safe_file_write(const std::string& path, std::string_view bytes, unsigned new_mode, std::string& error);
