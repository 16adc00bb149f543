#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Ratcliff/Obershelp similarity of two UTF-8 texts, compared character by character
// (code points): 2 * M / (len(a) + len(b)), where M is the number of characters in
// matching blocks found by taking the longest common block (the earliest in `a` among
// equally long ones, then the earliest in `b`) and repeating on the parts to its left
// and to its right. Two empty texts give 1.0.
double similarity_ratio(std::string_view a, std::string_view b);

// Default limits of close_matches.
inline constexpr std::size_t CLOSE_MATCH_COUNT = 3;
inline constexpr double CLOSE_MATCH_CUTOFF = 0.6;

// The names of `pool` most similar to `word`: similarity_ratio(name, word) at least
// `cutoff`, at most `count` of them, highest ratio first, equal ratios ordered by name in
// descending character-code order. A name listed twice in the pool is listed twice.
std::vector<std::string> close_matches(std::string_view word,
                                       std::span<const std::string> pool,
                                       std::size_t count = CLOSE_MATCH_COUNT,
                                       double cutoff = CLOSE_MATCH_CUTOFF);

// "did you mean 'a', 'b'?" for the names found by close_matches (each in single quotes,
// joined with ", "); empty when there are none.
std::string did_you_mean(std::span<const std::string> names);

}  // namespace tavrin
