#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/syntax_mode.h"
#include "readers/liberty_model.h"
#include "readers/netlist_model.h"

namespace tavrin {

// Reads the structural Verilog file at `path` (module blocks, one-name port and wire
// declarations, instances with named connections, `assign a = b;`) into a NetlistFile.
// `top_name` picks the top module when it names one; otherwise (empty or unknown) the
// top is chosen automatically. The cells of the Liberty files `lib_paths` are merged in,
// in order, as leaf modules that do not override modules of the same name, and the
// libraries' notes are added to `notes` ("note: ..." lines, after the netlist's own).
// The libraries are taken after the netlist (with `jobs` of 2 or more they are read on a
// thread of their own meanwhile). Throws ReadError when the file cannot be read, holds no
// module block ("{path}: no 'module NAME (...); ... endmodule' blocks found"), or then a
// library fails.
//
// With Syntax::full, Verilog is read statement by statement instead: escaped names
// (`\a[1] `: kept without the backslash when the name needs no escape, with it
// otherwise), several names per declaration, net types (`wire`, `reg`, `logic`, ...)
// and ranges, ANSI port headers, `(* ... *)` attributes, assigns of any expression
// (constants such as `1'b0` name no net), selects and concatenations anywhere, several
// instances per statement and parameterised instances. What it still passes over is
// counted in `notes`; a text that ends inside a module throws ReadError. Such a model
// has `syntax` full, and the checks then treat each bit of a bus as a net of its own.
// `jobs` is the number of threads the read may use; the model is the same whatever it
// is.
NetlistFile parse_netlist_file(const std::string& path,
                               std::string_view top_name = {},
                               std::span<const std::string> lib_paths = {},
                               Syntax syntax = Syntax::subset,
                               unsigned jobs = 1);

// Same as parse_netlist_file for a netlist text already in memory; `path` is used in
// messages only. Libraries are still read from `lib_paths`.
NetlistFile parse_netlist_text(std::string text,
                               std::string_view path,
                               std::string_view top_name = {},
                               std::span<const std::string> lib_paths = {},
                               Syntax syntax = Syntax::subset,
                               unsigned jobs = 1);

// Same as parse_netlist_file with libraries already read: their cells and notes are
// merged in the same way, and the result shares ownership of them, so that a caller can
// read each library once for both the merge and cell classification. `syntax` comes
// before `libraries`, so that calls passing `{}` for `lib_paths` above stay unambiguous.
NetlistFile parse_netlist_file(const std::string& path,
                               std::string_view top_name,
                               Syntax syntax,
                               std::span<const std::shared_ptr<const Library>> libraries);

// Same as the above for a netlist text already in memory.
NetlistFile parse_netlist_text(std::string text,
                               std::string_view path,
                               std::string_view top_name,
                               Syntax syntax,
                               std::span<const std::shared_ptr<const Library>> libraries);

// A netlist and the libraries merged into it, each library read once.
struct NetlistRead {
  NetlistFile nf{};
  std::vector<std::shared_ptr<const Library>> libraries{};  // in the order of lib_paths
};

// Same as parse_netlist_file, also handing back the libraries it read, for a caller that
// classifies cells with them. Fails as parse_netlist_file does, in the same order.
NetlistRead read_netlist_with_libraries(const std::string& path,
                                        std::string_view top_name,
                                        std::span<const std::string> lib_paths,
                                        Syntax syntax = Syntax::subset,
                                        unsigned jobs = 1);

// Removes `//` line comments (the line end stays) and `/* */` block comments (replaced
// by the line ends they held), in one left-to-right pass: whichever opener comes first
// wins. An unterminated block comment is left as it stands. Line numbers are unchanged.
std::string strip_netlist_comments(std::string_view text);

// A bit number of a range or bit select beyond the range of long long: never read as some
// other number. The reader turns it into a ReadError with the path and `line`.
struct BitNumberOutOfRange {
  std::string digits{};
  int line = 0;
};

// The connection value of the trimmed text inside a pin's parentheses: empty text is
// floating; `{...}` a segment list; otherwise one term (a plain name, or a one-segment
// list when it has a bit range). The result views into `raw`. Throws
// BitNumberOutOfRange.
ConnValue parse_conn_value(std::string_view raw);

// One connection term `name`, `name[3]` or `name[5:0]` (surrounding blanks trimmed); any
// other text gives the whole trimmed term as a net with no range. Views into `term`.
// Throws BitNumberOutOfRange.
ConnSegment parse_conn_term(std::string_view term);

}  // namespace tavrin
