// A whole layout file through the decoder's own loader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/filelay.h"
#include "text/problem.h"

// Input refused with ELineError is a normal outcome; any other exception escapes and stops the
// fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ravelin::TLoadedLayout l =
        ravelin::LoadFileLayout(std::string_view(reinterpret_cast<const char*>(data), size));
    // Only the calls matter: EntriesSize runs on each loaded record, and the sum is discarded.
    std::int64_t total = 0;
    for (const auto& r : l.Records) total += r.EntriesSize();
    (void)total;
  } catch (const ravelin::ELineError&) {
  }
  return 0;
}
