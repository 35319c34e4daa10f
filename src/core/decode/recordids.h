// The record types' identifier tests, laid out once per run: which type a
// line is, from the bytes at its start. The reader asks it on its own
// thread, line after line, and the batches ask it on theirs for the lines
// they were given whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/filelay.h"

namespace ravelin {

class TRecordIds {
 public:
  TRecordIds() = default;
  explicit TRecordIds(const std::vector<TDetailParams>& records) {
    for (const TDetailParams& r : records) {
      const auto at = static_cast<std::size_t>(std::max(r.Position, 0));
      const auto size = static_cast<std::size_t>(std::max(r.IdSize, 0));
      probes_.push_back({at, size, r.LineId});
      span_ = std::max(span_, at + size);
    }
  }

  // Bytes from a line's start that hold every identifier.
  std::size_t Span() const { return span_; }
  std::size_t Count() const { return probes_.size(); }

  // Whether the line whose first bytes are `ahead` (up to Span() of them,
  // fewer at the end of the data) holds record type k's identifier: the
  // IdSize bytes at its Position, as far as there are any, are its LineId.
  [[gnu::always_inline]] bool Matches(std::size_t k, std::string_view ahead) const {
    const Probe& p = probes_[k];
    const std::size_t got =
        p.at < ahead.size() ? std::min(p.size, ahead.size() - p.at) : std::size_t{0};
    if (got != p.id.size()) return false;
    // Identifiers are a byte or two: compared in line, not by a call.
    const char* a = ahead.data() + p.at;
    for (std::size_t i = 0; i < got; ++i)
      if (a[i] != p.id[i]) return false;
    return true;
  }

  // The bytes the test of type k reads in such a line.
  std::string_view Bytes(std::size_t k, std::string_view ahead) const {
    const Probe& p = probes_[k];
    return p.at < ahead.size() ? ahead.substr(p.at, p.size) : std::string_view();
  }
  // Whether no type but k has its identifier in the line.
  bool OnlyMatch(std::size_t k, std::string_view ahead) const {
    for (std::size_t i = 0; i < probes_.size(); ++i)
      if (i != k && Matches(i, ahead)) return false;
    return true;
  }

  // The type of such a line after a line of type `current`: current while
  // the line holds its identifier, else the first in layout order that it
  // holds; Count() for none.
  std::size_t Find(std::size_t current, std::string_view ahead) const {
    if (current < probes_.size() && Matches(current, ahead)) return current;
    return First(ahead);
  }
  std::size_t First(std::string_view ahead) const {
    for (std::size_t k = 0; k < probes_.size(); ++k)
      if (Matches(k, ahead)) return k;
    return probes_.size();
  }

 private:
  struct Probe {
    std::size_t at, size;
    std::string_view id;  // the record definition's own text
  };
  std::vector<Probe> probes_;
  std::size_t span_ = 0;
};

}  // namespace ravelin
