// A windowed (GUI-subsystem) program, as the window's build of tavrin.exe is: it attaches
// to its parent's console and readies its streams the way tavrin does at start, then
// writes one line to each of standard output and error. Started with both redirected (to
// pipes), the lines must reach those pipes, not a console. Exits 3, so the caller also
// sees the status pass.
#include <cstdio>

#include "common/process_setup.h"
#include "common/run_cli.h"

int main(int argc, char** argv) {
  tavrin::attach_parent_console();
  tavrin::prepare_process(argc, argv);
  std::fputs("windowed program: standard output kept\n", stdout);
  std::fputs("windowed program: standard error kept\n", stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return 3;
}
