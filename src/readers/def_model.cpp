#include "readers/def_model.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace tavrin {

// Literal names are few (tests, constants): a locked map that never forgets is enough.
const char* DefName::kept_literal(std::string_view text) {
  static std::mutex lock;
  static std::unordered_map<std::string, std::string> kept;
  const std::lock_guard<std::mutex> hold(lock);
  auto [it, added] = kept.try_emplace(std::string(text));
  if (added) {
    const auto size = static_cast<std::uint32_t>(text.size());
    if (text.size() < LONG) {
      it->second.push_back(static_cast<char>(size));
    } else {
      it->second.append(reinterpret_cast<const char*>(&size), sizeof size);
      it->second.push_back(static_cast<char>(LONG));
    }
    it->second.append(text);
  }
  return it->second.data() + it->second.size() - text.size();
}

}  // namespace tavrin
