#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Appends one CSV field: as it is, unless it holds a comma, a double quote or a line end
// (CR or LF); then in double quotes, each double quote doubled (RFC 4180).
void append_csv_field(std::string& out, std::string_view field);

}  // namespace tavrin
