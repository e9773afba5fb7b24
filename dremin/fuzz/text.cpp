// Percent-decoding, UTF-8 checking and repair, and ASCII case folding on arbitrary bytes.
#include "core/text.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dremin;
  const std::string_view input = fuzz::text_of(data, size);

  const std::string decoded = text::percent_decode(input);
  // Each escape shrinks three bytes to one; nothing else changes length.
  DREMIN_FUZZ_EXPECT(decoded.size() <= input.size());
  if (input.find('%') == std::string_view::npos) DREMIN_FUZZ_EXPECT(decoded == input);

  const bool valid = text::is_valid_utf8(input);
  const std::string repaired = text::repair_utf8(input);
  DREMIN_FUZZ_EXPECT(text::is_valid_utf8(repaired));
  // Valid text is kept as it is; invalid text always changes.
  DREMIN_FUZZ_EXPECT(valid == (repaired == input));
  // Repair is a fixed point once applied.
  DREMIN_FUZZ_EXPECT(text::repair_utf8(repaired) == repaired);
  // At most one U+FFFD (three bytes) per input byte.
  DREMIN_FUZZ_EXPECT(repaired.size() <= 3 * input.size());

  const std::string decoded_repaired = text::repair_utf8(decoded);
  DREMIN_FUZZ_EXPECT(text::is_valid_utf8(decoded_repaired));

  const std::string lower = text::ascii_lower(input);
  DREMIN_FUZZ_EXPECT(lower.size() == input.size());
  DREMIN_FUZZ_EXPECT(text::ascii_lower(lower) == lower);
  return 0;
}
