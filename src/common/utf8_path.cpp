/*
 * Converts between UTF-8 and UTF-16 on Windows and adds no functions elsewhere. Each conversion
 * calls the system twice: once without a buffer to learn the length, then to fill a string of that
 * size.
 */
#include "common/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin {

#ifdef _WIN32

std::wstring widen_utf8(std::string_view text) {
  // The system call treats a zero length as an error, so empty text returns early.
  if (text.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      size);
  return wide;
}

std::string narrow_utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                          0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      narrow.data(), size, nullptr, nullptr);
  return narrow;
}

#endif

}  // namespace tavrin
