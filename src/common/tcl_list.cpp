#include "common/tcl_list.h"

#include "common/text.h"

namespace tavrin {

std::size_t white_space_length(std::string_view text, std::size_t pos) {
  // Reads past the end give 0, so a multi-byte space cut off by the end of the text does not
  // match, and a position at or past the end gives length 0.
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned char c = byte(pos);
  if (c < 0x80) {
    return is_space_char(static_cast<char>(c)) ? 1 : 0;
  }
  if (c == 0xc2) {  // U+0085, U+00A0
    return (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xa0) ? 2 : 0;
  }
  if (c == 0xe1) {  // U+1680
    return (byte(pos + 1) == 0x9a && byte(pos + 2) == 0x80) ? 3 : 0;
  }
  if (c == 0xe2) {
    const unsigned char c1 = byte(pos + 1);
    const unsigned char c2 = byte(pos + 2);
    if (c1 == 0x80) {  // U+2000-U+200A, U+2028, U+2029, U+202F
      return ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf) ? 3
                                                                                    : 0;
    }
    if (c1 == 0x81) {  // U+205F
      return c2 == 0x9f ? 3 : 0;
    }
    return 0;
  }
  if (c == 0xe3) {  // U+3000
    return (byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80) ? 3 : 0;
  }
  return 0;
}

bool is_plain_tcl_word(std::string_view item) {
  if (item.empty() || item.front() == '#') {
    return false;
  }
  for (std::size_t i = 0; i < item.size(); ++i) {
    switch (item[i]) {
      case '{':
      case '}':
      case '[':
      case ']':
      case '$':
      case '"':
      case '\\':
      case ';':
        return false;
      default:
        if (white_space_length(item, i) != 0) {
          return false;
        }
    }
  }
  return true;
}

namespace {

// Whether "{" + text + "}" is read back as text: braces balance (a brace after a
// backslash does not count), and no backslash stands before a line end (Tcl replaces
// that pair even in braces) or at the end (it would hide the closing brace).
bool braces_can_hold(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 == text.size() || text[i + 1] == '\n') {
        return false;
      }
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

// Appends the word tcl_quoted_word describes to `out`.
void append_quoted_word(std::string& out, std::string_view text) {
  if (text.empty() || braces_can_hold(text)) {
    out += '{';
    out += text;
    out += '}';
    return;
  }
  // Characters written after a backslash as they are, and control characters written
  // as their letters.
  constexpr std::string_view ESCAPED = " {}[]$\";\\#";
  constexpr std::string_view CONTROLS = "\n\r\t\v\f";
  constexpr std::string_view CONTROL_LETTERS = "nrtvf";
  for (const char c : text) {
    if (ESCAPED.find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else if (const std::size_t control = CONTROLS.find(c);
               control != std::string_view::npos) {
      out += '\\';
      out += CONTROL_LETTERS[control];
    } else {
      out += c;
    }
  }
}

// Appends the item as tcl_list_element writes it to `out`.
void append_element(std::string& out, std::string_view item) {
  if (is_plain_tcl_word(item)) {
    out += item;
  } else {
    append_quoted_word(out, item);
  }
}

}  // namespace

std::string tcl_quoted_word(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted_word(out, text);
  return out;
}

void append_tcl_list_item(std::string& out, std::string_view item) {
  if (!out.empty()) {
    out += ' ';
  }
  append_element(out, item);
}

std::string tcl_list_element(std::string_view item) {
  std::string out;
  out.reserve(item.size() + 2);
  append_element(out, item);
  return out;
}

namespace {

template <typename T>
std::string join_items(std::span<const T> items) {
  std::size_t size = 0;
  for (const auto& item : items) {
    size += item.size() + 3;
  }
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& item : items) {
    if (!first) {
      out += ' ';
    }
    first = false;
    append_element(out, std::string_view(item));
  }
  return out;
}

}  // namespace

std::string tcl_list_join(std::span<const std::string> items) {
  return join_items(items);
}

std::string tcl_list_join(std::span<const std::string_view> items) {
  return join_items(items);
}

std::vector<std::string_view> tcl_list_split(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t space = white_space_length(text, pos); space != 0) {
      pos += space;
      continue;
    }
    if (text[pos] == '{') {
      // The next brace of either kind decides: in "{a b} c" it is a closing one, giving "a b" and
      // then "c". In "{a{b}}" it is an opening one, so the text is taken as a run below and loses
      // its outer braces to give "a{b}".
      const std::size_t brace = text.find_first_of("{}", pos + 1);
      if (brace != std::string_view::npos && text[brace] == '}') {
        items.push_back(text.substr(pos + 1, brace - pos - 1));
        pos = brace + 1;
        continue;
      }
    }
    std::size_t end = pos;
    while (end < text.size() && white_space_length(text, end) == 0) {
      ++end;
    }
    std::string_view token = text.substr(pos, end - pos);
    if (token.size() >= 2 && token.front() == '{' && token.back() == '}') {
      token = token.substr(1, token.size() - 2);
    }
    items.push_back(token);
    pos = end;
  }
  return items;
}

std::string_view strip_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t space = white_space_length(text, begin);
    if (space == 0) {
      break;
    }
    begin += space;
  }
  // Trailing: find the end of the last non-space character scanning forward, since
  // multi-byte spaces can only be recognised from their first byte.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const std::size_t space = white_space_length(text, pos);
    // `end` moves only past non-space text, so inner spaces are kept when more text follows: for
    // "a b " it stops at 3, giving "a b".
    if (space == 0) {
      ++pos;
      end = pos;
    } else {
      pos += space;
    }
  }
  return text.substr(begin, end - begin);
}

}  // namespace tavrin
