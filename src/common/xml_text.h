#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Appends `text` as XML character data or an attribute value: & < > " and ' as entity
// references, and the control characters XML 1.0 cannot hold (all below 0x20 but tab,
// line feed and carriage return) as "?".
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace tavrin
