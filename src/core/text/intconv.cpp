#include "text/intconv.h"

#include <charconv>
#include <system_error>

namespace ravelin {

std::optional<std::int32_t> TryStrToInt(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // from_chars takes a minus but no plus; after a plus a minus is refused
  // as any sign after the first is.
  if (i < s.size() && s[i] == '+') {
    ++i;
    if (i < s.size() && s[i] == '-') return std::nullopt;
  }
  const char* const end = s.data() + s.size();
  std::int32_t value = 0;
  const auto [stop, ec] = std::from_chars(s.data() + i, end, value, 10);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::int32_t StrToInt(std::string_view s) {
  if (auto v = TryStrToInt(s)) return *v;
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept {
  auto v = TryStrToInt(s);
  return v ? *v : def;
}

TSizeValue ReadSizeValue(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return {StrToInt(s), 0};
  const std::int32_t size = StrToInt(s.substr(0, dot));
  return {size, StrToInt(s.substr(dot + 1))};
}

}  // namespace ravelin
