// parse_value on arbitrary bytes: it must not crash, must agree with the reference reading
// (the grammar, the digit budget and glibc's strtof), and every value it reads must write
// and read back to the same bits.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "number_text.hpp"
#include "reference_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> why = reference::disagreement(text)) {
    std::fprintf(stderr, "%s\n", why->c_str());
    std::abort();
  }
  const ParseResult result = parse_value(text);
  if (const float* value = std::get_if<float>(&result); value != nullptr && !std::isnan(*value)) {
    char written[value_text_capacity];
    const std::string_view again(written,
                                 static_cast<std::size_t>(format_value(*value, written) - written));
    const ParseResult reread = parse_value(again);
    if (!std::holds_alternative<float>(reread) ||
        std::bit_cast<std::uint32_t>(std::get<float>(reread)) !=
            std::bit_cast<std::uint32_t>(*value)) {
      std::fprintf(stderr, "written as \"%.*s\", which does not read back\n",
                   static_cast<int>(again.size()), again.data());
      std::abort();
    }
  }
  return 0;
}
