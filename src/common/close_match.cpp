/*
 * Ranks the names of a pool by likeness to a word and phrases a suggestion from a list of names.
 * Likeness is twice the number of matched characters over the total length of both texts, counted
 * in decoded code points. Matches are found by taking the longest common block, then searching on
 * each side of it. close_matches tries two cheap upper bounds before that search, and indexes the
 * word once to use it against each name.
 */
#include "common/close_match.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace tavrin {
namespace {

// Decodes UTF-8 into code points; a byte that does not start a valid sequence stands
// for itself, so every input decodes.
void decode_utf8_into(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = c;
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For 0xc3
    // 0xa9, cp starts as 3 and becomes 3 * 64 + 41 = 0xe9.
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
    // ASCII has no extra bytes and takes the else branch too. After a broken sequence only its
    // first byte is consumed, so the bytes behind it are decoded afresh.
    if (valid) {
      out.push_back(cp);
      i += extra + 1;
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  decode_utf8_into(text, out);
  return out;
}

// The number of characters decode_utf8 gives for `text`, without decoding it.
std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // These ranges and steps must match decode_utf8_into: close_matches uses the count as the
    // length of the decoded name, and a difference would skew the ratios.
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
    }
    std::size_t k = 1;
    while (k <= extra && i + k < text.size() &&
           (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80) {
      ++k;
    }
    i += (extra != 0 && k == extra + 1) ? extra + 1 : 1;
    ++count;
  }
  return count;
}

constexpr std::size_t ASCII_SIZE = 128;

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
  // Both row buffers must come in all zero, with one entry more than `b` has characters, and they
  // are zero again on return, so the next call can reuse them.
  std::size_t best_j = blo;
  std::size_t best_k = 0;
  std::vector<std::size_t> touched;
  std::vector<std::size_t> next_touched;
  for (std::size_t i = alo; i < ahi; ++i) {
    const auto found = b2j.find(a[i]);
    if (found != b2j.end()) {
      const std::vector<std::size_t>& positions = found->second;
      // Starting at `blo` means that no entry for b[blo - 1] is written in this call, so a block
      // cannot reach back past the start of the range.
      auto it = std::lower_bound(positions.begin(), positions.end(), blo);
      for (; it != positions.end() && *it < bhi; ++it) {
        const std::size_t j = *it;
        const std::size_t k = len[j] + 1;  // len[j] is the entry for b[j - 1]
        next_len[j + 1] = k;
        next_touched.push_back(j + 1);
        // The strict comparison keeps the first of equally long blocks, and i and j both rise,
        // which gives the tie order. With "ab" for both texts, the second row finds k = len[1] + 1
        // = 2 and best_i = 1 + 1 - 2 = 0.
        if (k > best_k) {
          best_i = i + 1 - k;
          best_j = j + 1 - k;
          best_k = k;
        }
      }
    }
    // The old row is cleared before the swap, so `next_len` is zero for the next row. Clearing
    // only touched entries ties the cost to the matches, not to the length of `b`.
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

// Pushing in rising j keeps each list sorted, which the binary search in longest_match relies on.
CharPositions positions_of(const std::u32string& b) {
  CharPositions b2j;
  for (std::size_t j = 0; j < b.size(); ++j) {
    b2j[b[j]].push_back(j);
  }
  return b2j;
}

// Sums the blocks with a stack of ranges instead of recursion; `b2j` must be built from `b`. For
// "abxcd" and "abcd", "ab" counts 2, then "xcd" against "cd" adds 2, giving 4.
std::size_t matching_characters(const std::u32string& a,
                                const std::u32string& b,
                                const CharPositions& b2j) {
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

// Two empty texts count as equal, which also avoids dividing by zero. With 4 matched in texts of 5
// and 4 characters the ratio is 8 / 9.
double ratio_of(std::size_t matched, std::size_t total) {
  return total == 0 ? 1.0
                    : 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

// Character counts of one text: a table for ASCII, a map for the rest.
struct CharCounts {
  std::array<std::uint32_t, ASCII_SIZE> ascii{};
  std::unordered_map<char32_t, std::uint32_t> other{};

  explicit CharCounts(const std::u32string& text) {
    for (const char32_t c : text) {
      if (c < ASCII_SIZE) {
        ++ascii[c];
      } else {
        ++other[c];
      }
    }
  }
};

// Characters `a` shares with the counted text as multisets: an upper bound of the
// matched count. `available` is scratch space.
std::size_t shared_characters(const std::u32string& a,
                              const CharCounts& b_counts,
                              CharCounts& available) {
  // The counts are used up below, so this works on a copy. The map is copied only at the first
  // non-ASCII character of `a`; until then `available.other` may hold an earlier call's counts and
  // is not read.
  available.ascii = b_counts.ascii;
  bool other_copied = false;
  std::size_t shared = 0;
  for (const char32_t c : a) {
    std::uint32_t* left = nullptr;
    if (c < ASCII_SIZE) {
      left = &available.ascii[c];
    } else {
      if (!other_copied) {
        available.other = b_counts.other;
        other_copied = true;
      }
      const auto found = available.other.find(c);
      left = found == available.other.end() ? nullptr : &found->second;
    }
    // Each counted character can be used once: "aab" against the counts of "abb" shares one a and
    // one b, so 2.
    if (left != nullptr && *left > 0) {
      --*left;
      ++shared;
    }
  }
  return shared;
}

}  // namespace

double similarity_ratio(std::string_view a, std::string_view b) {
  const std::u32string ua = decode_utf8(a);
  const std::u32string ub = decode_utf8(b);
  return ratio_of(matching_characters(ua, ub, positions_of(ub)), ua.size() + ub.size());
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
  const CharPositions word_positions = positions_of(uword);
  const CharCounts word_counts(uword);
  CharCounts available(std::u32string{});
  std::u32string uname;
  std::vector<std::pair<double, const std::string*>> scored;
  for (const std::string& name : pool) {
    // Cheap upper bounds first: the shorter length, then the shared characters.
    const std::size_t name_length = code_point_count(name);
    const std::size_t total = name_length + uword.size();
    // No more characters can match than the shorter text has, so a bound under the cutoff rules
    // the name out before it is decoded. Lengths 3 and 10 give at most 6 / 13, about 0.46.
    if (ratio_of(std::min(name_length, uword.size()), total) < cutoff) {
      continue;
    }
    decode_utf8_into(name, uname);
    if (ratio_of(shared_characters(uname, word_counts, available), total) < cutoff) {
      continue;
    }
    const double ratio =
        ratio_of(matching_characters(uname, uword, word_positions), total);
    if (ratio >= cutoff) {
      scored.emplace_back(ratio, &name);
    }
  }
  // Equal ratios are put in descending text order, so "--top" comes before "--tab".
  const auto better = [](const auto& x, const auto& y) {
    if (x.first != y.first) {
      return x.first > y.first;
    }
    return *x.second > *y.second;
  };
  // Capped at the number of scored names so that the middle iterator of partial_sort stays in
  // range; entries beyond `keep` are left unsorted.
  const std::size_t keep = std::min(count, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                    scored.end(), better);
  for (std::size_t i = 0; i < keep; ++i) {
    names.push_back(*scored[i].second);
  }
  return names;
}

// Returns an empty string for no names, which option_hint takes as no hint. Names "a" and "b" give
// "did you mean 'a', 'b'?".
std::string did_you_mean(std::span<const std::string> names) {
  if (names.empty()) {
    return {};
  }
  std::string text = "did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? "'" : ", '";
    text += names[i];
    text += '\'';
  }
  text += '?';
  return text;
}

}  // namespace tavrin
