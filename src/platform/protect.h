// Passwords kept in settings files in a protected form: sealed (libsodium secretbox) with a random key of
// the user that lives in its own file beside the settings file, never in the program or the settings.
#pragma once

#include <string>
#include <string_view>

// The protected form is this ASCII prefix followed by base64 (standard alphabet, no padding) of the
// 24-byte nonce and the sealed box. It is plain ASCII, so it fits a narrow or wide registry value and a
// UTF-8 profile line. A stored text without the prefix is a password written in clear (by hand or by an
// older program) and is taken as it is.
inline constexpr std::string_view protect_prefix = "{kestrova-protected:1}";

enum class protect_result {
  clear,   // the text has no prefix: it is the password itself
  opened,  // the text was protected and is opened
  failed,  // the text has the prefix but cannot be opened; it must not be used as a password
};

// $XDG_CONFIG_HOME/kestrova/secret.key (XDG_CONFIG_HOME unset, empty or relative: $HOME/.config), beside
// the settings file. Empty when neither gives a folder.
std::string protect_key_path();

// Whether a stored text is in the protected form.
bool protect_is_protected(std::string_view stored);

// Seals clear bytes into the protected form. The key file is made on first use (mode 0600, its folder
// 0700), published whole so that a program reading at the same time never sees half a key, and never
// replaced once it exists. A key file that other users can read or write, that another user owns, or that
// is not a regular file of the key's size is refused. On failure returns false with error naming the key
// file and the reason; the clear bytes never appear in error.
bool protect_seal(std::string_view clear, std::string& sealed, std::string& error);

// Opens a stored text. Without the prefix clear := stored (protect_result::clear). With it, the key file is
// read (never made here) and the box opened; a missing or refused key, a damaged text or a text sealed
// with another key gives protect_result::failed with error saying why, and clear is left empty.
protect_result protect_open(std::string_view stored, std::string& clear, std::string& error);
