#include "readers/liberty_parser.h"

#include "readers/liberty_builder.h"
#include "readers/liberty_readers.h"
#include "readers/read_file.h"
#include "readers/text_cursor.h"

namespace tavrin {

std::string strip_liberty_comments(std::string_view text) {
  std::string out(text);
  strip_comments_in_place(out, false);
  return out;
}

Library parse_liberty_text(std::string_view raw, std::string_view path, Syntax syntax) {
  const std::string text = strip_liberty_comments(raw);
  LibertyBuilder builder(path);
  if (syntax == Syntax::full) {
    detail::read_liberty_full(text, path, builder);
  } else {
    detail::read_liberty_subset(text, path, builder);
  }
  return builder.finish();
}

Library parse_liberty_file(const std::string& path, Syntax syntax) {
  return parse_liberty_text(read_file(path), path, syntax);
}

OrderedMap<std::string_view, NetlistModel> liberty_cells_to_modules(const Library& lib) {
  static constexpr std::string_view DIRECTIONS[] = {"input", "output", "inout"};
  OrderedMap<std::string_view, NetlistModel> modules;
  modules.reserve(lib.cells.size());
  for (const auto& [name, cell] : lib.cells) {
    NetlistModel model{.module_name = name};
    for (const auto& [pin_name, pin] : cell.pins) {
      if (!pin.direction)
        continue;
      for (std::string_view dir : DIRECTIONS) {
        if (*pin.direction == dir) {
          model.ports.insert_or_assign(
              pin_name, Port{.name = pin_name, .direction = dir, .width = pin.width});
        }
      }
    }
    modules.insert_or_assign(name, std::move(model));
  }
  return modules;
}

}  // namespace tavrin
