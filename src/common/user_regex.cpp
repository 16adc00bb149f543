/*
 * Compiles one pattern with PCRE2 and answers whether it occurs in a text. The constructor checks
 * the pattern's bytes to choose character or byte matching, compiles it and sizes a match block
 * for it; search then reuses both. A pattern that fails to compile throws, so search needs no
 * check for missing code.
 */
#include "common/user_regex.h"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tavrin {
namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned code = 0;
    unsigned minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1FU, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0FU, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07U, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U)
        return false;
      code = (code << 6) | (next & 0x3FU);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
    // the minimum 0x800, while E2 82 AC gives 0x20AC and passes.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

struct UserRegex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_data* match_data = nullptr;

  ~Impl() {
    // Both calls accept null, which is what they get when compilation fails and the constructor
    // throws.
    pcre2_match_data_free(match_data);
    pcre2_code_free(code);
  }
};

UserRegex::UserRegex(std::string_view pattern) : pattern_(pattern), impl_(new Impl) {
  // Invalid UTF-8 in a searched text is skipped over rather than failing the match.
  const uint32_t options =
      valid_utf8(pattern) ? (PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF) : 0;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()),
                              pattern_.size(), options, &error, &offset, nullptr);
  if (impl_->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw UserRegexError(std::string(reinterpret_cast<const char*>(message)) +
                         " at offset " + std::to_string(offset));
  }
  impl_->match_data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
}

UserRegex::~UserRegex() = default;
UserRegex::UserRegex(UserRegex&&) noexcept = default;
UserRegex& UserRegex::operator=(UserRegex&&) noexcept = default;

bool UserRegex::search(std::string_view text) const {
  // Writes into the shared match block even though search is const, so one object must not be
  // searched from two threads at once.
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                             text.size(), 0, 0, impl_->match_data, nullptr);
  // Negative codes cover matching errors as well as no match; both give false.
  return rc >= 0;
}

}  // namespace tavrin
