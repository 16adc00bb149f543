#include "readers/netlist_parser.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/large_block.h"
#include "common/syntax_mode.h"
#include "readers/liberty_parser.h"
#include "readers/netlist_builder.h"
#include "readers/netlist_readers.h"
#include "readers/read_error.h"
#include "readers/read_file.h"
#include "readers/text_cursor.h"

namespace tavrin {

namespace {

// Adds the cells of `libraries`, in order, as leaf modules that do not override modules
// of the same name, and appends each library's notes to the file's notes as "note: ..."
// lines (a line already there is not repeated).
void merge_libraries(NetlistFile& nf,
                     std::span<const std::shared_ptr<const Library>> libraries) {
  for (const std::shared_ptr<const Library>& lib : libraries) {
    for (auto& [name, model] : liberty_cells_to_modules(*lib)) {
      if (!nf.modules.contains(name))
        nf.modules.insert_or_assign(name, std::move(model));
    }
    for (const std::string& note : lib->notes) {
      std::string line = "note: " + note;
      if (std::find(nf.notes.begin(), nf.notes.end(), line) == nf.notes.end())
        nf.notes.push_back(std::move(line));
    }
    nf.storage.push_back(lib);
  }
}

// The modules of the comment-free netlist `text`, whose characters `owner` keeps alive
// for the read: without libraries, before the top is chosen. With `give_back`, the
// memory of the text may be given back to the system as it is read (`owner` is a
// buffer of its own).
NetlistFile read_netlist_modules([[maybe_unused]] std::shared_ptr<const void> owner,
                                 std::string_view text,
                                 std::string_view path,
                                 Syntax syntax,
                                 bool give_back,
                                 unsigned jobs) {
  // The model keeps copies of its names: the text goes with `owner` at the end.
  NetlistBuilder builder(syntax, text.size(), jobs);
  if (syntax == Syntax::full)
    detail::read_modules_full(text, path, give_back, builder);
  else
    detail::read_modules_subset(text, path, give_back, builder);
  NetlistFile nf = std::move(builder).finish();
  if (nf.modules.empty()) {
    throw ReadError(std::string(path) +
                    ": no 'module NAME (...); ... endmodule' blocks found");
  }
  return nf;
}

// The modules of a netlist text held in memory.
NetlistFile read_text_modules(std::string text,
                              std::string_view path,
                              Syntax syntax,
                              unsigned jobs = 1) {
  auto owned = std::make_shared<std::string>(std::move(text));
  strip_comments_in_place(*owned, true, syntax == Syntax::full);
  const std::string_view view(*owned);
  return read_netlist_modules(std::move(owned), view, path, syntax, false, jobs);
}

// The modules of the netlist file at `path`, read into a buffer that is not zero-filled
// first and stripped of comments where it lies.
NetlistFile read_file_modules(const std::string& path, Syntax syntax, unsigned jobs = 1) {
  auto owned = std::make_shared<LargeText>(read_large_file(path));
  std::string_view view = strip_comments_in_buffer(owned->data(), owned->size(), true,
                                                   syntax == Syntax::full);
  // A NUL follows the text, as it would a std::string.
  const auto at = static_cast<std::size_t>(view.data() - owned->data());
  if (at + view.size() == owned->size())
    owned->push_back('\0');
  owned->data()[at + view.size()] = '\0';
  view = std::string_view(owned->data() + at, view.size());
  return read_netlist_modules(std::move(owned), view, path, syntax, true, jobs);
}

std::string_view choose_top(const NetlistFile& nf, std::string_view requested) {
  if (!requested.empty() && nf.modules.contains(requested)) {
    return nf.modules.entry(nf.modules.position(requested)).first;
  }
  std::unordered_set<std::string_view> instantiated;
  for (const auto& [name, model] : nf.modules) {
    for (const Instance& inst : model.instances) instantiated.insert(inst.inst_type);
  }
  // The module with the most instances among those `eligible`; the earliest on a tie.
  auto most_instances = [&](auto eligible) {
    std::string_view best;
    std::size_t best_count = 0;
    bool found = false;
    for (const auto& [name, model] : nf.modules) {
      if (!eligible(name))
        continue;
      if (!found || model.instances.size() > best_count) {
        best = name;
        best_count = model.instances.size();
        found = true;
      }
    }
    return std::pair(found, best);
  };
  const auto [found, best] =
      most_instances([&](std::string_view name) { return !instantiated.contains(name); });
  if (found)
    return best;
  return most_instances([](std::string_view) { return true; }).second;
}

}  // namespace

std::string strip_netlist_comments(std::string_view text) {
  std::string out(text);
  strip_comments_in_place(out, true);
  return out;
}

namespace {

NetlistFile with_libraries(NetlistFile nf,
                           std::string_view top_name,
                           std::span<const std::shared_ptr<const Library>> libraries) {
  merge_libraries(nf, libraries);
  nf.top_name = choose_top(nf, top_name);
  return nf;
}

// Reads the modules with `read_modules` and then takes the libraries of `lib_paths` in
// order and merges them into the modules: a netlist failure comes before any library
// failure. With `jobs` of 2 or more the libraries are read on a thread of their own
// meanwhile, as the netlist and the libraries are independent until they are merged.
template <class ReadModules>
NetlistRead read_with_library_paths(ReadModules read_modules,
                                    std::string_view top_name,
                                    std::span<const std::string> lib_paths,
                                    Syntax syntax,
                                    unsigned jobs) {
  LibertyReadAhead libraries(lib_paths, syntax, jobs);
  NetlistFile nf = read_modules();
  NetlistRead read;
  read.libraries.reserve(lib_paths.size());
  for (std::size_t i = 0; i < lib_paths.size(); ++i) {
    read.libraries.push_back(std::make_shared<const Library>(libraries.take(i)));
  }
  read.nf = with_libraries(std::move(nf), top_name, read.libraries);
  return read;
}

}  // namespace

NetlistRead read_netlist_with_libraries(const std::string& path,
                                        std::string_view top_name,
                                        std::span<const std::string> lib_paths,
                                        Syntax syntax,
                                        unsigned jobs) {
  return read_with_library_paths([&] { return read_file_modules(path, syntax, jobs); },
                                 top_name, lib_paths, syntax, jobs);
}

NetlistFile parse_netlist_text(std::string text,
                               std::string_view path,
                               std::string_view top_name,
                               std::span<const std::string> lib_paths,
                               Syntax syntax,
                               unsigned jobs) {
  return read_with_library_paths(
             [&] { return read_text_modules(std::move(text), path, syntax, jobs); },
             top_name, lib_paths, syntax, jobs)
      .nf;
}

NetlistFile parse_netlist_text(
    std::string text,
    std::string_view path,
    std::string_view top_name,
    Syntax syntax,
    std::span<const std::shared_ptr<const Library>> libraries) {
  return with_libraries(read_text_modules(std::move(text), path, syntax), top_name,
                        libraries);
}

NetlistFile parse_netlist_file(const std::string& path,
                               std::string_view top_name,
                               std::span<const std::string> lib_paths,
                               Syntax syntax,
                               unsigned jobs) {
  return read_with_library_paths([&] { return read_file_modules(path, syntax, jobs); },
                                 top_name, lib_paths, syntax, jobs)
      .nf;
}

NetlistFile parse_netlist_file(
    const std::string& path,
    std::string_view top_name,
    Syntax syntax,
    std::span<const std::shared_ptr<const Library>> libraries) {
  return with_libraries(read_file_modules(path, syntax), top_name, libraries);
}

}  // namespace tavrin
