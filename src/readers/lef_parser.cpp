#include "readers/lef_parser.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/text.h"
#include "readers/read_error.h"
#include "readers/read_file.h"

namespace tavrin {

namespace {

// The tokens of LEF text: runs of non-blank characters, a quoted string ("..." with
// backslash escapes) as one token, '#' to the end of the line a comment. ';' is a token
// of its own only where it stands apart, as LEF writes it; a ';' stuck to a word ends
// that word and is returned next.
class LefTokens {
 public:
  LefTokens(std::string_view text, const std::string& path) : s_(text), path_(path) {}

  // The next token, or an empty view at the end of the text.
  std::string_view next() {
    if (pending_semicolon_) {
      pending_semicolon_ = false;
      return ";";
    }
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (is_space_char(c)) {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    if (pos_ >= s_.size())
      return {};
    token_line_ = line_;
    const std::size_t start = pos_;
    if (s_[pos_] == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        if (s_[pos_] == '\n')
          ++line_;
        pos_ += s_[pos_] == '\\' && pos_ + 1 < s_.size() ? 2 : 1;
      }
      if (pos_ >= s_.size())
        fail("a quoted string does not end");
      ++pos_;
      return s_.substr(start, pos_ - start);
    }
    while (pos_ < s_.size() && !is_space_char(s_[pos_])) ++pos_;
    std::string_view token = s_.substr(start, pos_ - start);
    if (token.size() > 1 && token.back() == ';') {
      token.remove_suffix(1);
      pending_semicolon_ = true;
    }
    return token;
  }

  // Skips to the end of the current statement (its ';'), or to the end of the text.
  void skip_statement() {
    for (std::string_view t = next(); !t.empty() && t != ";"; t = next()) {
    }
  }

  // Skips past the token pair END `name`; false when the text ends first.
  bool skip_block(std::string_view name) {
    bool after_end = false;
    for (std::string_view t = next(); !t.empty(); t = next()) {
      if (after_end && t == name)
        return true;
      after_end = t == "END";
    }
    return false;
  }

  // Skips past the next END token (the end of an OBS block); false when the text ends
  // first.
  bool skip_block_end() {
    for (std::string_view t = next(); !t.empty(); t = next()) {
      if (t == "END")
        return true;
    }
    return false;
  }

  [[noreturn]] void fail(const std::string& what) const { fail_at(token_line_, what); }
  [[noreturn]] void fail_at(std::size_t line, const std::string& what) const {
    throw ReadError(path_ + ": line " + std::to_string(line) + ": " + what);
  }
  std::size_t line() const { return token_line_; }

 private:
  std::string_view s_;
  const std::string& path_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t token_line_ = 1;
  bool pending_semicolon_ = false;
};

// A positive real number (LEF writes "0.76", "4.320000", "1e1"), or false.
bool to_length(std::string_view token, double& out) {
  const char* end = token.data() + token.size();
  const auto [p, ec] = std::from_chars(token.data(), end, out);
  return ec == std::errc{} && p == end && std::isfinite(out) && out > 0.0;
}

// The body of MACRO `name`, after its name, through its END line.
LefMacro read_macro(LefTokens& t, std::string_view name) {
  LefMacro macro{.name = std::string(name)};
  const std::size_t start_line = t.line();
  const auto no_end = [&] {
    t.fail("MACRO " + macro.name + " (from line " + std::to_string(start_line) +
           ") has no END " + macro.name);
  };
  for (std::string_view word = t.next();; word = t.next()) {
    if (word.empty())
      no_end();
    // END of the macro, or of a block inside it (PORT, OBS, DENSITY): then the word
    // after it starts the next statement, which may be another END.
    while (word == "END") {
      const std::string_view what = t.next();
      if (what == name)
        return macro;
      if (what.empty())
        no_end();
      word = what;
    }
    if (word == "CLASS") {
      std::string cls;
      for (std::string_view w = t.next(); !w.empty() && w != ";"; w = t.next()) {
        if (!cls.empty())
          cls += ' ';
        cls += w;
      }
      macro.cell_class = std::move(cls);
    } else if (word == "SIZE") {
      const std::size_t size_line = t.line();
      const std::string_view w = t.next();
      const std::string_view by = t.next();
      const std::string_view h = t.next();
      const std::string_view semi = t.next();
      if (!(to_length(w, macro.width_um) && by == "BY" && to_length(h, macro.height_um) &&
            semi == ";"))
        t.fail_at(size_line,
                  "MACRO " + macro.name +
                      ": SIZE is not 'width BY height ;' of two positive numbers");
      macro.has_size = true;
    } else if (word == "PIN") {
      const std::string_view pin = t.next();
      if (pin.empty() || !t.skip_block(pin))
        t.fail("MACRO " + macro.name + ": PIN " + std::string(pin) + " has no END " +
               std::string(pin));
    } else if (word == "OBS") {
      if (!t.skip_block_end())
        no_end();
    } else if (word != ";") {
      t.skip_statement();
    }
  }
}

}  // namespace

void read_lef_text(std::string_view text, const std::string& path, LefLibrary& library) {
  LefTokens t(text, path);
  bool lef = false;
  for (std::string_view word = t.next(); !word.empty(); word = t.next()) {
    if (word == "MACRO") {
      const std::string_view name = t.next();
      if (name.empty() || name == ";")
        t.fail("MACRO without a name");
      library.insert_or_assign(read_macro(t, name));
      lef = true;
    } else if (word == "PROPERTYDEFINITIONS") {
      // Holds "MACRO name type ;" definitions, which are no macros.
      if (!t.skip_block("PROPERTYDEFINITIONS"))
        t.fail("PROPERTYDEFINITIONS has no END PROPERTYDEFINITIONS");
      lef = true;
    } else if (word == "BEGINEXT") {
      for (std::string_view w = t.next(); w != "ENDEXT"; w = t.next()) {
        if (w.empty())
          t.fail("BEGINEXT has no ENDEXT");
      }
    } else if (word == "DESIGN") {
      t.fail("a DESIGN statement: this is a DEF file, not a LEF file");
    } else if (word == "LAYER" || word == "SITE") {
      lef = true;
    }
  }
  if (!lef)
    throw ReadError(path + ": no MACRO, SITE or LAYER statement: not a LEF file");
}

void read_lef_file(const std::string& path, LefLibrary& library) {
  const std::string text = read_file(path);
  read_lef_text(text, path, library);
}

}  // namespace tavrin
