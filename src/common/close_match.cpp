#include "common/close_match.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace tavrin {
namespace {

// Decodes UTF-8 into code points; a byte that does not start a valid sequence stands
// for itself, so every input decodes.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = c;
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      cp = c & 0x07;
    }
    bool valid = extra != 0;
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      if (i + k >= text.size()) {
        valid = false;
        break;
      }
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xc0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (cont & 0x3f);
    }
    if (valid) {
      out.push_back(cp);
      i += extra + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// Positions of each character in `b`, ascending.
using CharPositions = std::unordered_map<char32_t, std::vector<std::size_t>>;

// The longest block a[i, i+k) == b[j, j+k) inside the given ranges; among equally long
// blocks the one with the smallest i, then the smallest j.
std::tuple<std::size_t, std::size_t, std::size_t> longest_match(
    const std::u32string& a,
    const CharPositions& b2j,
    std::size_t alo,
    std::size_t ahi,
    std::size_t blo,
    std::size_t bhi,
    std::vector<std::size_t>& len,
    std::vector<std::size_t>& next_len) {
  // len[j + 1] is the length of the block ending at a[i - 1], b[j]; only the entries
  // written for the previous row are non-zero, and they are reset afterwards.
  std::size_t best_i = alo;
  std::size_t best_j = blo;
  std::size_t best_k = 0;
  std::vector<std::size_t> touched;
  std::vector<std::size_t> next_touched;
  for (std::size_t i = alo; i < ahi; ++i) {
    const auto found = b2j.find(a[i]);
    if (found != b2j.end()) {
      const std::vector<std::size_t>& positions = found->second;
      auto it = std::lower_bound(positions.begin(), positions.end(), blo);
      for (; it != positions.end() && *it < bhi; ++it) {
        const std::size_t j = *it;
        const std::size_t k = len[j] + 1;  // len[j] is the entry for b[j - 1]
        next_len[j + 1] = k;
        next_touched.push_back(j + 1);
        if (k > best_k) {
          best_i = i + 1 - k;
          best_j = j + 1 - k;
          best_k = k;
        }
      }
    }
    for (const std::size_t t : touched) {
      len[t] = 0;
    }
    std::swap(len, next_len);
    std::swap(touched, next_touched);
    next_touched.clear();
  }
  for (const std::size_t t : touched) {
    len[t] = 0;
  }
  return {best_i, best_j, best_k};
}

std::size_t matching_characters(const std::u32string& a, const std::u32string& b) {
  CharPositions b2j;
  for (std::size_t j = 0; j < b.size(); ++j) {
    b2j[b[j]].push_back(j);
  }
  std::vector<std::size_t> len(b.size() + 1, 0);
  std::vector<std::size_t> next_len(b.size() + 1, 0);
  std::size_t matched = 0;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue{
      {0, a.size(), 0, b.size()}};
  while (!queue.empty()) {
    const auto [alo, ahi, blo, bhi] = queue.back();
    queue.pop_back();
    const auto [i, j, k] = longest_match(a, b2j, alo, ahi, blo, bhi, len, next_len);
    if (k == 0) {
      continue;
    }
    matched += k;
    if (alo < i && blo < j) {
      queue.emplace_back(alo, i, blo, j);
    }
    if (i + k < ahi && j + k < bhi) {
      queue.emplace_back(i + k, ahi, j + k, bhi);
    }
  }
  return matched;
}

double ratio_of(std::size_t matched, std::size_t total) {
  return total == 0 ? 1.0
                    : 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

// Characters the two texts share as multisets: an upper bound of the matched count.
std::size_t shared_characters(const std::u32string& a,
                              const std::unordered_map<char32_t, std::size_t>& b_counts) {
  std::unordered_map<char32_t, std::size_t> available;
  std::size_t shared = 0;
  for (const char32_t c : a) {
    auto [it, inserted] = available.try_emplace(c, 0);
    if (inserted) {
      const auto found = b_counts.find(c);
      it->second = found == b_counts.end() ? 0 : found->second;
    }
    if (it->second > 0) {
      --it->second;
      ++shared;
    }
  }
  return shared;
}

}  // namespace

double similarity_ratio(std::string_view a, std::string_view b) {
  const std::u32string ua = decode_utf8(a);
  const std::u32string ub = decode_utf8(b);
  return ratio_of(matching_characters(ua, ub), ua.size() + ub.size());
}

std::vector<std::string> close_matches(std::string_view word,
                                       std::span<const std::string> pool,
                                       std::size_t count,
                                       double cutoff) {
  std::vector<std::string> names;
  if (count == 0) {
    return names;
  }
  const std::u32string uword = decode_utf8(word);
  std::unordered_map<char32_t, std::size_t> word_counts;
  for (const char32_t c : uword) {
    ++word_counts[c];
  }
  std::vector<std::pair<double, const std::string*>> scored;
  for (const std::string& name : pool) {
    const std::u32string uname = decode_utf8(name);
    const std::size_t total = uname.size() + uword.size();
    // Cheap upper bounds first: the shorter length, then the shared characters.
    if (ratio_of(std::min(uname.size(), uword.size()), total) < cutoff) {
      continue;
    }
    if (ratio_of(shared_characters(uname, word_counts), total) < cutoff) {
      continue;
    }
    const double ratio = ratio_of(matching_characters(uname, uword), total);
    if (ratio >= cutoff) {
      scored.emplace_back(ratio, &name);
    }
  }
  const auto better = [](const auto& x, const auto& y) {
    if (x.first != y.first) {
      return x.first > y.first;
    }
    return *x.second > *y.second;
  };
  const std::size_t keep = std::min(count, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                    scored.end(), better);
  for (std::size_t i = 0; i < keep; ++i) {
    names.push_back(*scored[i].second);
  }
  return names;
}

}  // namespace tavrin
