#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin {

// Paths are handled as UTF-8 text everywhere (command line, messages, reports). On
// Windows the system's file calls take UTF-16 and std::filesystem reads plain strings
// in the process's code page, so paths cross over through these; on other platforms
// the bytes pass unchanged.

// The path named by the UTF-8 text `text`.
inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
  return std::filesystem::path(text);
#endif
}

// `path` as UTF-8 text.
inline std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
  return path.string();
#endif
}

#ifdef _WIN32
// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring widen_utf8(std::string_view text);
std::string narrow_utf8(std::wstring_view text);
#endif

}  // namespace tavrin
