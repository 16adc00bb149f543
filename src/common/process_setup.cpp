/*
 * On Windows, sets the standard streams to raw bytes and UTF-8, then rebuilds the argument vector
 * from the wide command line; elsewhere it is an empty function.
 */
#include "common/process_setup.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#endif

namespace tavrin {

#ifdef _WIN32

void prepare_process(int& argc, char**& argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);

  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return;  // the narrow arguments stay
  }
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < count; ++i) {
    texts.push_back(narrow_utf8(wide[i]));
  }
  LocalFree(wide);
  // Pointers are taken only once texts has stopped growing: a reallocation would move the strings
  // and could leave earlier data() pointers dangling.
  pointers.clear();
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

#else

void prepare_process(int& /*argc*/, char**& /*argv*/) {}

#endif

}  // namespace tavrin
