#include "common/glob_match.h"

#include <algorithm>
#include <cstddef>

namespace tavrin {

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A byte that does not start a valid, shortest-form sequence decodes to a code point
// of its own in the low surrogate range, which no valid character decodes to, so an
// invalid byte only ever matches the same invalid byte, "?" or a negated set.
constexpr char32_t INVALID_BYTE_BASE = 0xDC00;

// Decodes UTF-8 into code points; every input has a decoding.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min_cp = 0;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
      min_cp = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
      min_cp = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
      min_cp = 0x10000;
    }
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (b & 0x3F);
      }
    }
    if (ok && cp >= min_cp && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(INVALID_BYTE_BASE + b0);
      ++i;
    }
  }
  return out;
}

using Token = GlobPattern::Token;

bool token_matches(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.ch == c;
    case Token::Kind::AnyChar:
      return true;
    case Token::Kind::Set: {
      bool in_set = false;
      for (const auto& [lo, hi] : token.ranges) {
        if (lo <= c && c <= hi) {
          in_set = true;
          break;
        }
      }
      return in_set != token.negated;
    }
    case Token::Kind::Star:
      break;
  }
  return false;
}

// Greedy match with one backtrack point (the last star): every other token consumes
// exactly one character, so retrying from the last star with one more character
// swallowed is complete, and the work is bounded by len(tokens) * len(name).
template <typename Str>
bool match_tokens(const std::vector<Token>& tokens, const Str& name) {
  std::size_t t = 0;
  std::size_t n = 0;
  std::size_t star_t = tokens.size();  // no star seen yet
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
      star_t = t++;
      star_n = n;
    } else if (t < tokens.size() &&
               token_matches(
                   tokens[t],
                   static_cast<char32_t>(
                       static_cast<std::make_unsigned_t<typename Str::value_type>>(
                           name[n])))) {
      ++t;
      ++n;
    } else if (star_t != tokens.size()) {
      t = star_t + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
    ++t;
  }
  return t == tokens.size();
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern_text) {
  ascii_ = is_ascii(pattern_text);
  const std::u32string pat = decode_utf8(pattern_text);
  const std::size_t n = pat.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = pat[i++];
    Token token;
    if (c == U'*') {
      if (!tokens_.empty() && tokens_.back().kind == Token::Kind::Star) {
        continue;  // consecutive stars are one star
      }
      token.kind = Token::Kind::Star;
    } else if (c == U'?') {
      token.kind = Token::Kind::AnyChar;
    } else if (c == U'[') {
      // The set runs to the next "]", except that a "]" right after "[" or "[!" is a
      // member of the set.
      std::size_t j = i;
      if (j < n && pat[j] == U'!') {
        ++j;
      }
      if (j < n && pat[j] == U']') {
        ++j;
      }
      while (j < n && pat[j] != U']') {
        ++j;
      }
      if (j >= n) {
        token.kind = Token::Kind::Literal;  // no closing "]": a plain "["
        token.ch = U'[';
      } else {
        token.kind = Token::Kind::Set;
        std::size_t k = i;
        if (pat[k] == U'!') {
          token.negated = true;
          ++k;
        }
        // Members left to right: "a-b" is a range when a character follows the
        // hyphen; a reversed range matches nothing; anything else is one character.
        while (k < j) {
          if (k + 2 < j && pat[k + 1] == U'-') {
            if (pat[k] <= pat[k + 2]) {
              token.ranges.emplace_back(pat[k], pat[k + 2]);
            }
            k += 3;
          } else {
            token.ranges.emplace_back(pat[k], pat[k]);
            ++k;
          }
        }
        i = j + 1;
      }
    } else {
      token.kind = Token::Kind::Literal;
      token.ch = c;
    }
    tokens_.push_back(std::move(token));
  }
}

bool GlobPattern::matches(std::string_view name) const {
  if (ascii_ && is_ascii(name)) {
    return match_tokens(tokens_, name);
  }
  return match_tokens(tokens_, decode_utf8(name));
}

bool glob_match(std::string_view name, std::string_view pattern) {
  return GlobPattern(pattern).matches(name);
}

}  // namespace tavrin
