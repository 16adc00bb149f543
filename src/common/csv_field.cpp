#include "common/csv_field.h"

namespace tavrin {

void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  // Runs without a double quote are copied whole; each double quote is doubled.
  std::size_t start = 0;
  for (std::size_t q = field.find('"'); q != std::string_view::npos;
       q = field.find('"', start)) {
    out.append(field.data() + start, q + 1 - start);
    out += '"';
    start = q + 1;
  }
  out.append(field.data() + start, field.size() - start);
  out += '"';
}

}  // namespace tavrin
