// The settings serializer: one load-or-store call per value type.
#include "toolkit/tk_serializer.h"

#include <memory>

tk_serializer::tk_serializer(const char* key_path) : key_path_(key_path != nullptr ? key_path : "") {}

bool tk_serializer::serialize_bool(const char* name, bool* value, bool store) {
  if (!key_.is_open()) return false;
  if (store) return key_.set_value(static_cast<std::uint32_t>(*value ? 1 : 0), name) == 0;
  std::uint32_t stored = 0;
  if (key_.get_value(&stored, name) != 0) return false;
  *value = stored != 0;
  return true;
}

bool tk_serializer::serialize_int(const char* name, std::int32_t* value, bool store) {
  if (!key_.is_open()) return false;
  if (store) return key_.set_value(static_cast<std::uint32_t>(*value), name) == 0;
  std::uint32_t stored = 0;
  if (key_.get_value(&stored, name) != 0) return false;
  *value = static_cast<std::int32_t>(stored);
  return true;
}

bool tk_serializer::serialize_string(const char* name, std::string* value, bool store) {
  if (!key_.is_open()) return false;
  if (store) return key_.set_value(value->c_str(), name) == 0;
  std::uint32_t size = 0;
  if (key_.get_value(static_cast<char*>(nullptr), name, &size) != 0 || size == 0) return false;
  auto buffer = std::make_unique<char[]>(size);
  if (key_.get_value(buffer.get(), name, &size) != 0) return false;
  // Up to the first NUL, never beyond the size the store reported.
  std::size_t length = 0;
  while (length < size && buffer[length] != '\0') ++length;
  value->assign(buffer.get(), length);
  return true;
}

bool tk_serializer::serialize_wstring(const char16_t* name, std::u16string* value, bool store) {
  if (!key_.is_open()) return false;
  if (store) return key_.set_value(value->c_str(), name) == 0;
  std::uint32_t size = 0;
  if (key_.get_value(static_cast<char16_t*>(nullptr), name, &size) != 0 || size == 0) return false;
  const std::size_t units = size / sizeof(char16_t);
  auto buffer = std::make_unique<char16_t[]>(units + 1);
  if (key_.get_value(buffer.get(), name, &size) != 0) return false;
  std::size_t length = 0;
  while (length < units && buffer[length] != u'\0') ++length;
  value->assign(buffer.get(), length);
  return true;
}
