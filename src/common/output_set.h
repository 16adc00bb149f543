#pragma once

// The files one tool run writes, as one set. How a tool uses it (a new output file of a
// tool, such as another report format or an image, joins its tool's set the same way):
//
//   OutputSet outputs(prefix);  // two runs on one prefix put their sets in place in turn
//   outputs.add_input(netlist, "the netlist");
//   const std::size_t json = outputs.add_output(prefix + ".json", "the JSON report");
//   if (const std::optional<std::string> clash = outputs.find_clash())
//     return report_usage_error(spec, *clash, err);  // before anything is read
//   ... read, check, print ...
//   AtomicFile& file = outputs.open(json);  // a temporary file beside the target
//   file.write(text);
//   outputs.commit();  // every opened file in place, or none (old files kept)
//
// Roles name the file in the clash message: "the netlist", "the library", "the placed
// DEF", "the routed DEF", "the JSON report", "the CSV report", "the viewer file", ...

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"

namespace tavrin {

class OutputSet {
 public:
  // `lock_prefix` names the lock "{lock_prefix}.lock" taken while the set is put in
  // place; "" takes none.
  explicit OutputSet(std::string lock_prefix = "");
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Declares a file the run reads.
  void add_input(std::string path, std::string role);
  // Declares a file the run writes; `noun` names it in write failures as for AtomicFile.
  // Returns its number for open().
  std::size_t add_output(std::string path, std::string role, std::string noun = "");

  // "{path}: is also {role} of this run -- not overwritten" for the first output that is
  // the same file as an input or an earlier output, else nullopt. Files are the same when
  // they exist and are one file (after symbolic links, as device and inode), or when
  // neither exists and their absolute paths, links resolved, are equal. An output that
  // exists and is not a regular file (a device, a FIFO) is written in place and never
  // clashes.
  std::optional<std::string> find_clash() const;

  // Starts writing output `index`: its AtomicFile, whose text is put in place by the
  // next commit(). Throws FileWriteError as AtomicFile does. Not for several threads at
  // once; the file returned may be written from any one thread.
  AtomicFile& open(std::size_t index);

  // Puts every file opened since the last commit in place together (commit_together),
  // holding the lock meanwhile: when one fails, the others are undone and the files
  // they replaced restored. A second run on the same lock waits for this one. With
  // `jobs` 2 or more, the files replaced are removed side by side (commit_together).
  // Throws FileWriteError.
  void commit(unsigned jobs = 1);

  // The path given for output `index`.
  const std::string& path(std::size_t index) const { return outputs_[index].path; }

 private:
  struct Declared {
    std::string path{};
    std::string role{};
    std::string noun{};
  };

  std::string lock_prefix_{};
  std::vector<Declared> inputs_{};
  std::vector<Declared> outputs_{};
  std::vector<std::unique_ptr<AtomicFile>> opened_{};
};

}  // namespace tavrin
