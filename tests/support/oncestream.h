// Memory read once, as a pipe is: a reader's batches must take copies of
// their lines, since the bytes behind them are gone once read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/datastream.h"

namespace ravelin::test {

class OnceStream final : public TDataStream {
 public:
  explicit OnceStream(std::string_view bytes) : memory_(bytes) {}
  std::uint64_t Size() const override { return memory_.Size(); }

 protected:
  std::string_view ReadMore(std::size_t n) override {
    memory_.Seek(pos_);
    const std::string_view got = memory_.Read(n);
    pos_ = memory_.Position();
    return got;
  }

 private:
  TMemoryStream memory_;
};

}  // namespace ravelin::test
