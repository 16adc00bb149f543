#pragma once

#include <string>

namespace tavrin {

// `value` with `decimals` decimals, as the reports write numbers: a finite value as
// printf's "%.*f" writes it (exact, with its sign: "-0.0"), the infinities "inf" and
// "-inf", and every NaN "nan", whatever its sign bit (printf may write "-nan").
void append_fixed_number(std::string& out, double value, int decimals);

// The same as a new string.
std::string fixed_number(double value, int decimals);

}  // namespace tavrin
