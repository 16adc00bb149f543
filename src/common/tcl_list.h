#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Tcl list strings as the design consoles build and display them. Lists are built by
// plain string joining (never one interpreter call per item), so a result of 10^5 names
// costs one pass over its text.

// The byte length of the white-space character that starts at `pos` of UTF-8 `text`, or
// 0 when the character there is not white space. White space is what Python's `\s`
// matches in text: ASCII space, \t \n \v \f \r, the separators \x1c-\x1f and the Unicode
// spaces (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
std::size_t white_space_length(std::string_view text, std::size_t pos);

// True when `item` can stand in a Tcl list unquoted: it is not empty, does not start
// with "#", and holds no white space and none of { } [ ] $ " \ ;.
bool is_plain_tcl_word(std::string_view item);

// Appends `item` to the list text `out`: a separating space when `out` is not empty,
// then the item as tcl_list_element writes it.
void append_tcl_list_item(std::string& out, std::string_view item);

// A word that Tcl reads back as exactly `text` where it stands as a command's argument:
// "{text}" when braces can hold it (its braces balance, and no backslash stands before
// a line end or at the end), else every character Tcl treats specially written with a
// backslash ("a\{b"); the empty text gives "{}".
std::string tcl_quoted_word(std::string_view text);

// One item that Tcl's own list parser reads back as exactly `item`, whatever it holds
// (unbalanced braces, backslashes, blanks): a plain word unchanged, any other item as
// tcl_quoted_word writes it.
std::string tcl_list_element(std::string_view item);

// The items written as a Tcl list that Tcl's own list commands read back item by item:
// each item as tcl_list_element writes it (plain words unchanged, others in braces where
// braces can hold them, else with backslashes), joined with single spaces; the empty
// list gives "".
std::string tcl_list_join(std::span<const std::string> items);
std::string tcl_list_join(std::span<const std::string_view> items);

// Splits a list text for display, left to right: each token is a brace group (an
// opening brace, characters other than braces, a closing brace) or else a maximal run
// of non-white-space characters; a token that starts with "{" and ends with "}" gives
// its contents, any other token itself. The items are views into `text`.
std::vector<std::string_view> tcl_list_split(std::string_view text);

// `text` without leading and trailing white space (as white_space_length defines it).
std::string_view strip_white_space(std::string_view text);

}  // namespace tavrin
