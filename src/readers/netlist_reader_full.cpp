#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/large_block.h"
#include "common/text.h"
#include "readers/netlist_readers.h"
#include "readers/read_error.h"

namespace tavrin::detail {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

enum class Tok : std::uint8_t { End, Ident, Number, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string_view text{};  // an escaped name without its backslash when it needs none
  int line = 0;
  std::size_t begin = 0;  // offsets of the token as written
  std::size_t end = 0;
};

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) { return is_word_char(c) || c == '$'; }

bool is_simple_name(std::string_view s) {
  return !s.empty() && is_ident_start(s[0]) &&
         std::all_of(s.begin(), s.end(), is_ident_char);
}

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

constexpr std::string_view DIRECTIONS[] = {"input", "output", "inout"};
constexpr std::string_view NET_TYPES[] = {"wire",  "reg",    "logic",   "tri",    "tri0",
                                          "tri1",  "wand",   "wor",     "triand", "trior",
                                          "uwire", "trireg", "supply0", "supply1"};
constexpr std::string_view QUALIFIERS[] = {"signed", "unsigned", "vectored", "scalared",
                                           "var"};
constexpr std::string_view SKIP_TO_SEMICOLON[] = {
    "parameter", "localparam",    "defparam", "genvar", "integer",
    "real",      "realtime",      "time",     "event",  "specparam",
    "timeunit",  "timeprecision", "import",   "typedef"};
constexpr std::string_view PROCEDURAL[] = {"always",       "always_ff", "always_comb",
                                           "always_latch", "initial",   "final"};
constexpr std::string_view GATE_PRIMITIVES[] = {
    "and",   "or",      "nand",    "nor",    "xor",      "xnor",     "not",
    "buf",   "bufif0",  "bufif1",  "notif0", "notif1",   "pullup",   "pulldown",
    "tran",  "tranif0", "tranif1", "rtran",  "rtranif0", "rtranif1", "cmos",
    "rcmos", "nmos",    "pmos",    "rnmos",  "rpmos"};
// Blocks that run to a closing word: (opening word, closing word).
constexpr std::pair<std::string_view, std::string_view> BLOCKS[] = {
    {"generate", "endgenerate"},
    {"specify", "endspecify"},
    {"function", "endfunction"},
    {"task", "endtask"},
    {"begin", "end"},
    {"fork", "join"},
    {"case", "endcase"},
    {"casex", "endcase"},
    {"casez", "endcase"},
    {"primitive", "endprimitive"},
    {"table", "endtable"},
    {"interface", "endinterface"},
    {"package", "endpackage"},
    {"class", "endclass"},
    {"program", "endprogram"},
    {"config", "endconfig"}};
// Directives that do not change what a structural netlist connects.
constexpr std::string_view HARMLESS_DIRECTIVES[] = {
    "timescale",         "celldefine",        "endcelldefine",         "default_nettype",
    "resetall",          "unconnected_drive", "nounconnected_drive",   "suppress_faults",
    "nosuppress_faults", "enable_portfaults", "disable_portfaults",    "delay_mode_path",
    "delay_mode_unit",   "delay_mode_zero",   "delay_mode_distributed"};

// The first character and length of every word above that starts a statement or
// qualifies a declaration, so that a name that is none of them (a cell type, a net) is
// told apart without comparing it with each: a word that `may_be` none is none.
struct KeywordShapes {
  static constexpr std::size_t MAX_SIZE = 32;
  std::uint32_t lengths[256] = {};  // bit n of lengths[c]: a word of n characters from c

  constexpr void add(std::string_view w) {
    lengths[static_cast<unsigned char>(w[0])] |= std::uint32_t{1} << w.size();
  }
  template <std::size_t N>
  constexpr void add_all(const std::string_view (&words)[N]) {
    for (const std::string_view w : words) add(w);
  }
  bool may_be(std::string_view word) const {
    return !word.empty() && word.size() < MAX_SIZE &&
           (lengths[static_cast<unsigned char>(word[0])] >> word.size() & 1) != 0;
  }
};

constexpr KeywordShapes keyword_shapes() {
  KeywordShapes shapes;
  shapes.add_all(DIRECTIONS);
  shapes.add_all(NET_TYPES);
  shapes.add_all(QUALIFIERS);
  shapes.add_all(SKIP_TO_SEMICOLON);
  shapes.add_all(PROCEDURAL);
  shapes.add_all(GATE_PRIMITIVES);
  for (const auto& block : BLOCKS) shapes.add(block.first);
  shapes.add("assign");
  return shapes;
}
constexpr KeywordShapes KEYWORD_SHAPES = keyword_shapes();

std::string_view closing_word(std::string_view word) {
  for (const auto& [open, close] : BLOCKS) {
    if (open == word)
      return close;
  }
  return {};
}

// Tokens of comment-free Verilog text. White space, `(* ... *)` attributes and
// compiler-directive lines are passed over; directives other than harmless ones are
// collected for the caller to report.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) { advance(); }

  const Token& peek() const { return tok_; }
  Token take() {
    Token t = tok_;
    advance();
    return t;
  }
  bool at_end() const { return tok_.kind == Tok::End; }
  bool at(char c) const {
    return tok_.kind == Tok::Punct && tok_.text.size() == 1 && tok_.text[0] == c;
  }
  bool at_word(std::string_view w) const {
    return tok_.kind == Tok::Ident && tok_.text == w;
  }
  bool accept(char c) {
    if (!at(c))
      return false;
    advance();
    return true;
  }
  std::string_view text() const { return text_; }
  // Directives met so far that stand before offset `before`, by name (copies: the
  // text they were met in may be given back before they are taken).
  std::vector<std::string> take_directives(std::size_t before) {
    std::vector<std::string> out;
    std::size_t kept = 0;
    for (Directive& d : directives_) {
      if (d.at < before)
        out.push_back(std::move(d.name));
      else
        directives_[kept++] = std::move(d);
    }
    directives_.resize(kept);
    return out;
  }

 private:
  void skip_blanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (is_space_char(c)) {
        ++pos_;
      } else if (c == '(' && pos_ + 2 < text_.size() && text_[pos_ + 1] == '*' &&
                 text_[pos_ + 2] != ')') {
        const std::size_t close = text_.find("*)", pos_ + 2);
        const std::size_t stop = close == NPOS ? text_.size() : close + 2;
        line_ += static_cast<int>(
            std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       text_.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
        pos_ = stop;
      } else if (c == '`') {
        std::size_t e = pos_ + 1;
        while (e < text_.size() && is_ident_char(text_[e])) ++e;
        const std::string_view name = text_.substr(pos_ + 1, e - pos_ - 1);
        if (!one_of(name, HARMLESS_DIRECTIVES))
          directives_.push_back(
              {.at = pos_, .name = std::string(text_.substr(pos_, e - pos_))});
        const std::size_t nl = text_.find('\n', e);
        pos_ = nl == NPOS ? text_.size() : nl;
      } else {
        return;
      }
    }
  }

  void advance() {
    skip_blanks();
    tok_ = Token{.line = line_, .begin = pos_};
    if (pos_ >= text_.size()) {
      tok_.end = pos_;
      return;
    }
    const char c = text_[pos_];
    std::size_t e = pos_ + 1;
    if (is_ident_start(c) || c == '$') {
      while (e < text_.size() && is_ident_char(text_[e])) ++e;
      tok_.kind = Tok::Ident;
      tok_.text = text_.substr(pos_, e - pos_);
    } else if (c == '\\' && e < text_.size() && !is_space_char(text_[e])) {
      while (e < text_.size() && !is_space_char(text_[e])) ++e;
      tok_.kind = Tok::Ident;
      const std::string_view body = text_.substr(pos_ + 1, e - pos_ - 1);
      tok_.text = is_simple_name(body) ? body : text_.substr(pos_, e - pos_);
    } else if (is_digit_char(c) || c == '\'') {
      e = pos_;
      while (e < text_.size() && (is_digit_char(text_[e]) || text_[e] == '_')) ++e;
      if (e + 1 < text_.size() && text_[e] == '.' && is_digit_char(text_[e + 1])) {
        ++e;
        while (e < text_.size() && (is_digit_char(text_[e]) || text_[e] == '_')) ++e;
      }
      if (e < text_.size() && text_[e] == '\'') {
        ++e;
        if (e < text_.size() && (text_[e] == 's' || text_[e] == 'S'))
          ++e;
        while (e < text_.size() && (is_word_char(text_[e]) || text_[e] == '?')) ++e;
      }
      if (e == pos_)
        e = pos_ + 1;
      tok_.kind = Tok::Number;
      tok_.text = text_.substr(pos_, e - pos_);
    } else if (c == '"') {
      while (e < text_.size() && text_[e] != '"' && text_[e] != '\n') {
        e += text_[e] == '\\' ? 2 : 1;
      }
      e = std::min(e + 1, text_.size());
      tok_.kind = Tok::Number;  // a constant: names no net
      tok_.text = text_.substr(pos_, e - pos_);
    } else {
      tok_.kind = Tok::Punct;
      tok_.text = text_.substr(pos_, 1);
    }
    tok_.end = e;
    pos_ = e;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token tok_{};
  struct Directive {
    std::size_t at = 0;
    std::string name{};
  };
  std::vector<Directive> directives_{};
};

// A plain decimal number, `-` allowed: `7`, `1_000`.
std::optional<long long> decimal_value(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != '_')
      digits += c;
  }
  long long v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return v;
}

// The net terms of an expression and how it was written.
struct Expr {
  std::size_t begin = 0;  // offsets of the text as written
  std::size_t end = 0;
  std::size_t tokens = 0;
  // The first net term apart from the others: most expressions hold one, which then
  // needs no list of its own.
  std::size_t term_count = 0;
  ConnSegment first_term{};
  ConnSegments more_terms{};
  bool single_term = false;  // the whole expression is one name, with or without select

  void add_term(const ConnSegment& seg) {
    if (term_count++ == 0)
      first_term = seg;
    else
      more_terms.push_back(seg);
  }
  // Every net term, in the order written.
  ConnSegments terms() && {
    ConnSegments all;
    if (term_count == 0)
      return all;
    all.reserve(term_count);
    all.push_back(first_term);
    all.insert(all.end(), more_terms.begin(), more_terms.end());
    return all;
  }
};

// Per module (or outside modules): what was passed over, by kind, in first-seen order.
class SkipCounts {
 public:
  static constexpr std::size_t MAX_KINDS_SHOWN = 12;

  void add(std::string kind) {
    ++total_;
    const auto [it, added] = positions_.emplace(kind, kinds_.size());
    if (added)
      kinds_.emplace_back(std::move(kind), 1);
    else
      ++kinds_[it->second].second;
  }
  // "note: 3 statements skipped in {where}: unsupported 'always' (2), 'initial' (1)".
  std::optional<std::string> note(const std::string& where) const {
    if (total_ == 0)
      return std::nullopt;
    std::string out = "note: " + std::to_string(total_) +
                      (total_ == 1 ? " statement" : " statements") + " skipped in " +
                      where + ": unsupported ";
    const std::size_t shown = std::min(kinds_.size(), MAX_KINDS_SHOWN);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0)
        out += ", ";
      out += kinds_[i].first + " (" + std::to_string(kinds_[i].second) + ")";
    }
    if (shown < kinds_.size())
      out += " and " + std::to_string(kinds_.size() - shown) + " other kinds";
    return out;
  }

 private:
  std::vector<std::pair<std::string, std::size_t>> kinds_{};
  std::unordered_map<std::string, std::size_t> positions_{};
  std::size_t total_ = 0;
};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

class FullReader {
 public:
  FullReader(std::string_view text,
             std::string_view path,
             bool give_back,
             NetlistBuilder& builder)
      : lex_(text), path_(path), give_back_(give_back), builder_(builder) {}

  void read() {
    SkipCounts outside;
    while (!lex_.at_end()) {
      for (const std::string& d : lex_.take_directives(lex_.peek().begin))
        outside.add(quoted(d));
      if (lex_.at_word("module") || lex_.at_word("macromodule")) {
        read_module();
        continue;
      }
      outside.add(kind_of(lex_.peek()));
      skip_item();
      left_behind();
    }
    for (const std::string& d : lex_.take_directives(NPOS)) outside.add(quoted(d));
    if (auto note = outside.note("the file outside modules"))
      builder_.add_note(std::move(*note));
  }

 private:
  static std::string kind_of(const Token& t) {
    if (t.kind == Tok::Ident)
      return quoted(t.text);
    if (t.kind == Tok::Number)
      return "constant";
    return quoted(t.text);
  }

  std::string_view text_between(std::size_t begin, std::size_t end) const {
    return lex_.text().substr(begin, end - begin);
  }

  // Nothing before the current token is read again: with `give_back_`, the memory of
  // the text behind it goes back to the system (the model keeps copies of its names).
  void left_behind() {
    const std::size_t pos = lex_.peek().begin;
    if (give_back_ && pos >= given_back_ + GIVE_BACK_STEP)
      given_back_ += give_back_pages(lex_.text().data() + given_back_, pos - given_back_);
  }

  // Passes over one item that is not read: a block to its closing word, a procedural
  // statement, or anything else to its `;`.
  void skip_item() {
    const Token& t = lex_.peek();
    if (t.kind == Tok::Ident) {
      if (const std::string_view close = closing_word(t.text); !close.empty()) {
        skip_block();
        return;
      }
      if (one_of(t.text, PROCEDURAL)) {
        lex_.take();
        skip_procedural();
        return;
      }
    }
    skip_statement();
  }

  // From an opening word to its closing word, nested blocks included.
  void skip_block() {
    std::vector<std::string_view> open{closing_word(lex_.take().text)};
    while (!open.empty() && !lex_.at_end() && !lex_.at_word("endmodule")) {
      const Token t = lex_.take();
      if (t.kind != Tok::Ident)
        continue;
      if (t.text == open.back()) {
        open.pop_back();
      } else if (const std::string_view close = closing_word(t.text); !close.empty()) {
        open.push_back(close);
      }
    }
  }

  // The statement after `always`, `initial`, ...: event controls and delays, then a
  // block or one statement.
  void skip_procedural() {
    while (lex_.at('@') || lex_.at('#')) {
      lex_.take();
      if (lex_.at('('))
        skip_balanced('(', ')');
      else if (!lex_.at_end())
        lex_.take();
    }
    if (lex_.peek().kind == Tok::Ident && !closing_word(lex_.peek().text).empty()) {
      skip_block();
    } else {
      skip_statement();
    }
  }

  // To and including the next `;` outside brackets; never past `endmodule`. Always
  // takes at least one token.
  void skip_statement() {
    int depth = 0;
    bool first = true;
    while (!lex_.at_end()) {
      if (!first && depth == 0 && lex_.at_word("endmodule"))
        return;
      first = false;
      const Token t = lex_.take();
      if (t.kind != Tok::Punct)
        continue;
      const char c = t.text[0];
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        depth = std::max(0, depth - 1);
      } else if (c == ';' && depth == 0) {
        return;
      }
    }
  }

  // From `open` (the current token) to its matching `close`, both taken.
  void skip_balanced(char open, char close) {
    int depth = 0;
    while (!lex_.at_end()) {
      const Token t = lex_.take();
      if (t.kind != Tok::Punct)
        continue;
      if (t.text[0] == open) {
        ++depth;
      } else if (t.text[0] == close && --depth <= 0) {
        return;
      }
    }
  }

  // From the current `[` to its matching `]`, both taken; the text between them.
  std::string_view take_bracket() {
    const std::size_t begin = lex_.take().end;
    std::size_t end = begin;
    int depth = 1;
    while (!lex_.at_end()) {
      const Token t = lex_.take();
      end = t.begin;
      if (t.kind != Tok::Punct)
        continue;
      if (t.text[0] == '[') {
        ++depth;
      } else if (t.text[0] == ']' && --depth == 0) {
        return text_between(begin, end);
      }
    }
    return text_between(begin, lex_.text().size());
  }

  // The bounds of `hi` or `hi:lo` when both are plain decimal numbers, a leading minus
  // allowed (`[-1]`, `[3:-1]`); `[i-1]` and `[3+:2]` are not numbers.
  static std::optional<std::pair<long long, long long>> numeric_bounds(
      std::string_view body) {
    const std::size_t colon = body.find(':');
    const auto hi = decimal_value(trim_space(body.substr(0, colon)));
    const auto lo =
        colon == NPOS ? hi : decimal_value(trim_space(body.substr(colon + 1)));
    if (!hi || !lo ||
        (colon != NPOS && colon > 0 &&
         (body[colon - 1] == '+' || body[colon - 1] == '-')))
      return std::nullopt;
    return std::pair(*hi, *lo);
  }

  // `[msb:lsb]` with plain numbers gives the range; any other bracket is passed over
  // and `numeric` turns false.
  std::optional<BitRange> read_range(bool& numeric) {
    if (!lex_.at('['))
      return std::nullopt;
    const std::string_view body = take_bracket();
    const auto bounds = numeric_bounds(body);
    if (!bounds || body.find(':') == NPOS) {
      numeric = false;
      return std::nullopt;
    }
    return BitRange{.msb = bounds->first, .lsb = bounds->second};
  }

  // Terms of an expression up to (not including) one of `stops` outside brackets.
  Expr read_expr(std::string_view stops) {
    Expr e{.begin = lex_.peek().begin, .end = lex_.peek().begin};
    int depth = 0;
    while (!lex_.at_end()) {
      const Token& t = lex_.peek();
      if (t.kind == Tok::Punct && depth == 0 && stops.find(t.text[0]) != NPOS)
        break;
      if (t.kind == Tok::Ident && (t.text == "endmodule" || t.text == "module"))
        break;
      if (t.kind == Tok::Ident && t.text[0] != '$') {
        const Token name = lex_.take();
        e.end = name.end;
        const bool first = e.tokens == 0;
        ++e.tokens;
        if (lex_.at('(')) {  // a function call: its arguments are terms
          e.single_term = false;
          continue;
        }
        ConnSegment seg{.net = name.text};
        std::size_t selects = 0;
        while (lex_.at('[')) {
          const std::string_view body = take_bracket();
          e.end = trim_end(lex_.peek().begin);
          if (selects++ == 0) {
            if (const auto bounds = numeric_bounds(body)) {
              seg.hi = bounds->first;
              seg.lo = bounds->second;
            }
          }
        }
        e.single_term = first && selects <= 1;
        e.add_term(seg);
        continue;
      }
      const Token other = lex_.take();
      e.end = other.end;
      ++e.tokens;
      e.single_term = false;
      if (other.kind == Tok::Punct) {
        const char c = other.text[0];
        if (c == '(' || c == '[' || c == '{')
          ++depth;
        else if (c == ')' || c == ']' || c == '}')
          depth = std::max(0, depth - 1);
      }
    }
    return e;
  }

  std::size_t trim_end(std::size_t end) const {
    while (end > 0 && is_space_char(lex_.text()[end - 1])) --end;
    return end;
  }

  // The connection value of a pin expression.
  static ConnValue conn_value(Expr e) {
    if (e.tokens == 0)
      return std::monostate{};
    if (e.single_term && e.term_count == 1 && !e.first_term.hi)
      return e.first_term.net;
    return std::move(e).terms();
  }

  void skip_qualifiers() {
    while (
        lex_.peek().kind == Tok::Ident && KEYWORD_SHAPES.may_be(lex_.peek().text) &&
        (one_of(lex_.peek().text, QUALIFIERS) || one_of(lex_.peek().text, NET_TYPES))) {
      lex_.take();
    }
  }

  // The direction word of the current token, as a constant of its own.
  std::string_view take_direction() {
    const std::string_view word = lex_.take().text;
    return *std::find(std::begin(DIRECTIONS), std::end(DIRECTIONS), word);
  }

  // Unpacked dimensions after a declared name: arrays are not nets of this model.
  void skip_dimensions(SkipCounts& skipped) {
    if (!lex_.at('['))
      return;
    skipped.add("array declarations");
    while (lex_.at('[')) skip_balanced('[', ']');
  }

  // After a `(`, to and including its matching `)`; with `before_endmodule`, never past
  // `endmodule`.
  void skip_to_closing_paren(bool before_endmodule) {
    int depth = 1;
    while (!lex_.at_end() && depth > 0 &&
           !(before_endmodule && lex_.at_word("endmodule"))) {
      const Token t = lex_.take();
      if (t.kind == Tok::Punct && t.text[0] == '(')
        ++depth;
      else if (t.kind == Tok::Punct && t.text[0] == ')')
        --depth;
    }
  }

  // `(input [3:0] a, b, output y)` or a plain name list, which declares nothing.
  void read_header(SkipCounts& skipped) {
    lex_.take();  // (
    if (!(lex_.peek().kind == Tok::Ident && one_of(lex_.peek().text, DIRECTIONS))) {
      skip_to_closing_paren(false);
      return;
    }
    std::string_view direction;
    std::optional<BitRange> range;
    while (!lex_.at_end()) {
      if (lex_.peek().kind == Tok::Ident && one_of(lex_.peek().text, DIRECTIONS)) {
        direction = take_direction();
        range.reset();
      }
      skip_qualifiers();
      if (lex_.at('[')) {
        bool numeric = true;
        range = read_range(numeric);
        if (!numeric)
          skipped.add("non-numeric ranges");
      }
      if (lex_.peek().kind == Tok::Ident && !lex_.at_word("endmodule")) {
        builder_.add_port(lex_.take().text, direction, range);
        skip_dimensions(skipped);
        if (lex_.accept('='))
          read_expr(",)");
      }
      if (lex_.accept(','))
        continue;
      if (lex_.accept(')'))
        return;
      skipped.add("port list entries");
      read_expr(",)");
      if (lex_.accept(')'))
        return;
      if (!lex_.accept(','))
        return;
    }
  }

  // input|output|inout [net type] [signed] [range] name {, name} ;
  void read_port_decl(SkipCounts& skipped) {
    const std::string_view direction = take_direction();
    skip_qualifiers();
    bool numeric = true;
    const std::optional<BitRange> range = read_range(numeric);
    if (!numeric)
      skipped.add("non-numeric ranges");
    read_names(skipped,
               [&](std::string_view name) { builder_.add_port(name, direction, range); });
  }

  // wire|reg|logic|... [signed] [range] name [= expr] {, name [= expr]} ;
  void read_net_decl(SkipCounts& skipped) {
    const Token kw = lex_.take();
    const bool supply = kw.text == "supply0" || kw.text == "supply1";
    skip_qualifiers();
    if (lex_.at('('))  // drive strength
      skip_balanced('(', ')');
    skip_qualifiers();
    bool numeric = true;
    const std::optional<BitRange> range = read_range(numeric);
    if (!numeric)
      skipped.add("non-numeric ranges");
    if (lex_.accept('#')) {  // delay
      if (lex_.at('('))
        skip_balanced('(', ')');
      else if (!lex_.at_end())
        lex_.take();
    }
    read_names(
        skipped,
        [&](std::string_view name) {
          builder_.add_wire(name, range);
          if (supply)
            builder_.add_net_assign(name, kw.text == "supply0" ? "1'b0" : "1'b1", kw.line,
                                    {});
        },
        true, kw.line);
  }

  // name [dims] [= expr] {, ...} ; calling declare(name) for each. With `assigns`, an
  // initial value becomes an assign of that line.
  template <class Declare>
  void read_names(SkipCounts& skipped,
                  Declare declare,
                  bool assigns = false,
                  int line = 0) {
    while (lex_.peek().kind == Tok::Ident && !lex_.at_word("endmodule")) {
      const Token name = lex_.take();
      declare(name.text);
      skip_dimensions(skipped);
      if (lex_.accept('=')) {
        Expr rhs = read_expr(",;");
        if (assigns) {
          builder_.add_net_assign(name.text, text_between(rhs.begin, rhs.end), line,
                                  std::move(rhs).terms());
        }
      }
      if (!lex_.accept(','))
        break;
    }
    if (!lex_.accept(';')) {
      skipped.add("malformed declarations");
      if (!lex_.at_word("endmodule"))
        skip_statement();
    }
  }

  // assign [strength] [#delay] lhs = rhs {, lhs = rhs} ;
  void read_assign(SkipCounts& skipped) {
    const Token kw = lex_.take();
    if (lex_.at('('))
      skip_balanced('(', ')');
    if (lex_.accept('#')) {
      if (lex_.at('('))
        skip_balanced('(', ')');
      else if (!lex_.at_end())
        lex_.take();
    }
    while (!lex_.at_end()) {
      Expr lhs = read_expr("=;,");
      if (!lex_.accept('=')) {
        skipped.add("'assign'");
        if (!lex_.at_word("endmodule"))
          skip_statement();
        return;
      }
      Expr rhs = read_expr(",;");
      builder_.add_assign(text_between(lhs.begin, lhs.end),
                          text_between(rhs.begin, rhs.end), kw.line,
                          std::move(lhs).terms(), std::move(rhs).terms());
      if (!lex_.accept(','))
        break;
    }
    if (!lex_.accept(';') && !lex_.at_word("endmodule"))
      skip_statement();
  }

  // TYPE [#(...)] NAME [range] ( connections ) {, NAME ( connections )} ;
  void read_instances(SkipCounts& skipped) {
    const Token type = lex_.take();
    if (lex_.accept('#')) {
      if (lex_.at('('))
        skip_balanced('(', ')');
      else if (!lex_.at_end())
        lex_.take();
    }
    while (true) {
      if (lex_.peek().kind != Tok::Ident || lex_.at_word("endmodule")) {
        skipped.add(quoted(type.text));
        if (!lex_.at_word("endmodule"))
          skip_statement();
        return;
      }
      const Token name = lex_.take();
      while (lex_.at('[')) skip_balanced('[', ']');
      if (!lex_.at('(')) {
        skipped.add(quoted(type.text));
        if (!lex_.at_word("endmodule"))
          skip_statement();
        return;
      }
      lex_.take();
      builder_.start_instance(type.text, name.text, type.line);
      read_connections(skipped);
      if (!lex_.accept(','))
        break;
    }
    if (!lex_.accept(';') && !lex_.at_word("endmodule"))
      skip_statement();
  }

  // After the instance's `(`, up to and including its `)`.
  void read_connections(SkipCounts& skipped) {
    if (lex_.accept(')'))
      return;
    if (!lex_.at('.')) {
      skipped.add("instances with positional connections");
      skip_to_closing_paren(true);
      return;
    }
    while (lex_.accept('.')) {
      if (lex_.accept('*')) {
        skipped.add("'.*' connections");
      } else if (lex_.peek().kind == Tok::Ident) {
        const Token pin = lex_.take();
        if (lex_.accept('(')) {
          const ConnValue value = conn_value(read_expr(")"));
          lex_.accept(')');
          builder_.add_pin(pin.text, value);
        } else {
          builder_.add_pin(pin.text, pin.text);  // `.name`
        }
      }
      if (!lex_.accept(','))
        break;
    }
    if (lex_.accept(')'))
      return;
    skipped.add("malformed connection lists");
    read_expr(")");
    lex_.accept(')');
  }

  void read_item(SkipCounts& skipped) {
    const Token& t = lex_.peek();
    if (lex_.accept(';'))
      return;
    if (t.kind != Tok::Ident) {
      skipped.add(kind_of(t));
      skip_statement();
      return;
    }
    const std::string_view word = t.text;
    if (word[0] != '$' && !KEYWORD_SHAPES.may_be(word)) {
      read_instances(skipped);
    } else if (one_of(word, DIRECTIONS)) {
      read_port_decl(skipped);
    } else if (one_of(word, NET_TYPES)) {
      read_net_decl(skipped);
    } else if (word == "assign") {
      read_assign(skipped);
    } else if (one_of(word, SKIP_TO_SEMICOLON) || one_of(word, GATE_PRIMITIVES) ||
               one_of(word, PROCEDURAL) || !closing_word(word).empty() ||
               word[0] == '$') {
      skipped.add(quoted(word));
      skip_item();
    } else {
      read_instances(skipped);
    }
  }

  void read_module() {
    const Token kw = lex_.take();
    if (lex_.peek().kind != Tok::Ident) {
      throw ReadError(std::string(path_) + ": module without a name (line " +
                      std::to_string(kw.line) + ")");
    }
    const std::string_view name = builder_.start_module(lex_.take().text);
    SkipCounts skipped;
    if (lex_.accept('#') && lex_.at('('))
      skip_balanced('(', ')');
    if (lex_.at('('))
      read_header(skipped);
    lex_.accept(';');
    reserve_for_body();
    while (true) {
      if (lex_.at_end()) {
        throw ReadError(std::string(path_) + ": the file ends inside module " +
                        quoted(name) + " (line " + std::to_string(kw.line) +
                        "): no 'endmodule'");
      }
      if (lex_.at_word("module") || lex_.at_word("macromodule")) {
        throw ReadError(std::string(path_) + ": module " + quoted(name) + " (line " +
                        std::to_string(kw.line) + ") has no 'endmodule' before line " +
                        std::to_string(lex_.peek().line));
      }
      if (lex_.at_word("endmodule")) {
        for (const std::string& d : lex_.take_directives(lex_.peek().begin))
          skipped.add(quoted(d));
        lex_.take();
        break;
      }
      read_item(skipped);
      left_behind();
    }
    if (auto note = skipped.note("module " + quoted(name)))
      builder_.add_note(std::move(*note));
    builder_.end_module();
  }

  // Sizes the model's stores once for the body that starts at the current token, from
  // counts that bound what it holds (the body is taken to end at the next `endmodule`;
  // a store that needs more grows): one `;` ends each instance statement, one `.` starts
  // each named connection, and each `wire` declaration holds one name more than its
  // commas. The part of a store that is never filled costs no memory.
  void reserve_for_body() {
    const std::string_view text = lex_.text();
    const std::size_t begin = lex_.peek().begin;
    const std::size_t end = std::min(text.find("endmodule", begin), text.size());
    const std::string_view body = text.substr(begin, end - begin);
    std::size_t wires = 0;
    std::size_t i = 0;
    while ((i = body.find("wire", i)) != NPOS) {
      const std::size_t stop = std::min(body.find(';', i), body.size());
      wires += 1 + count_char(body.substr(i, stop - i), ',');
      i = stop;
    }
    builder_.reserve_module(count_char(body, ';'), count_char(body, '.'), wires);
  }

  static constexpr std::size_t GIVE_BACK_STEP = std::size_t{2} << 20;

  Lexer lex_;
  std::string_view path_;
  bool give_back_;
  std::size_t given_back_ = 0;
  NetlistBuilder& builder_;
};

}  // namespace

void read_modules_full(std::string_view text,
                       std::string_view path,
                       bool give_back,
                       NetlistBuilder& builder) {
  FullReader(text, path, give_back, builder).read();
}

}  // namespace tavrin::detail
