// Layout and data in one input: the first byte's value (times 8) is how many
// of the following bytes are the layout; the rest is the data file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/filereader.h"
#include "text/problem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t layoutSize = static_cast<std::size_t>(data[0]) * 8;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (layoutSize > rest.size()) layoutSize = rest.size();
  std::string_view layout = rest.substr(0, layoutSize);
  ravelin::TMemoryStream stream(rest.substr(layoutSize));
  ravelin::TFileReader reader;
  reader.Locale.CurrentYear = 2026;
  std::size_t events = 0;
  reader.OnValue = [&](ravelin::TFileReader&, ravelin::TReadEvent, std::int32_t, const std::string&,
                       std::string_view, std::string_view, bool& abort) {
    // Abort now and then, as a handler may.
    abort = (++events % 97) == 0;
  };
  try {
    reader.DecodeWithLayout(layout, stream);
  } catch (const ravelin::EDecodeError&) {
  } catch (const ravelin::ELineError&) {
  }
  return 0;
}
