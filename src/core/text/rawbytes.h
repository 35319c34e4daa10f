// A buffer whose room is never cleared before it is written: filled by
// read() or copies, and kept from one use to the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace ravelin {

struct TRawBytes {
  std::unique_ptr<char[]> Data;
  std::size_t Size = 0;  // bytes in use, as the owner counts them
  std::size_t Room = 0;

  // Room for n bytes from Data on; the first `keep` stay.
  char* Make(std::size_t n, std::size_t keep) {
    if (n > Room) {
      const std::size_t grown = std::max(n, 2 * Room);
      auto more = std::make_unique_for_overwrite<char[]>(grown);
      if (keep) std::memcpy(more.get(), Data.get(), keep);
      Data = std::move(more);
      Room = grown;
    }
    return Data.get();
  }
};

}  // namespace ravelin
