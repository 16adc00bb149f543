#pragma once

namespace tavrin {

// Readies the process for the tools, before any output. On Windows: standard output and
// error are written unchanged (LF stays LF, as on every platform), a console shows
// UTF-8 text, and `argc`/`argv` are replaced by the arguments of the wide command line
// in UTF-8, so file names in any script reach the readers and reports as given. The
// replacement strings live until the process ends. Does nothing on other platforms.
void prepare_process(int& argc, char**& argv);

}  // namespace tavrin
