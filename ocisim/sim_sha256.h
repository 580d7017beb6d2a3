// SHA-256, so that service files keep password digests, never the passwords themselves.
#pragma once

#include <string>

namespace ocisim {

// The lower-case hex digest of `data`.
std::string sha256_hex(const std::string& data);

}  // namespace ocisim
