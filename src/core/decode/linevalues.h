// The values of one data line, made the one way every reader of lines makes
// them (the reader's batches and its own thread, the row formats, the
// viewer): the line plan where it converts, else ConvertValue, whose values
// and failures are the reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"
#include "decode/lineplan.h"
#include "formats/convertvalue.h"

namespace ravelin {

// What the plan leaves to ConvertValue: entry k converted into s after its
// values, with room kept for `more` bytes beyond. Not Ok: s as it was.
inline TConvertResult AppendConverted(const TParams& params, const TDetailParams& rec,
                                      std::size_t k, std::string_view raw,
                                      const TLocaleSettings& locale, TLineScratch& s,
                                      std::size_t more) {
  TConvertResult r = ConvertValue(params, rec, static_cast<int>(k), raw, locale, s.value);
  if (!r.Ok()) return r;
  if (s.bytes.size() < s.used + s.value.size() + more) s.bytes.resize(s.used + s.value.size() + more);
  if (!s.value.empty()) std::memcpy(s.bytes.data() + s.used, s.value.data(), s.value.size());
  s.used += s.value.size();
  return r;
}

// The value of one entry (raw: its bytes, fewer than its size at the end of
// a file) appended to s, room made for it. Not Ok: nothing appended.
[[gnu::always_inline]] inline TConvertResult AppendEntryValue(
    const TLinePlan& plan, const TLinePlan::Entry& entry, const TParams& params,
    const TDetailParams& rec, std::size_t k, std::string_view raw, const TLocaleSettings& locale,
    TLineScratch& s) {
  // Room for what the bytes given can make: the sizes a layout declares
  // may be far beyond the file.
  const std::size_t room = s.used + plan.MaxBytes(entry, raw.size());
  if (s.bytes.size() < room) s.bytes.resize(room);
  if (char* end = plan.Put(entry, raw, s.bytes.data() + s.used)) {
    s.used = static_cast<std::size_t>(end - s.bytes.data());
    return {};
  }
  return AppendConverted(params, rec, k, raw, locale, s, 0);
}

// Every data field of a line of record type `record` (whole: its entries'
// bytes, fewer at the end of a file) converted into s. Returns the index
// of the entry that failed, with its failure, and the values before it in
// s; or TFileReader::kNoIndex. Touches nothing but s: any thread may call it.
[[gnu::always_inline]] inline std::size_t ConvertLineValues(
    const TLinePlan& plan, std::size_t record, const TParams& params, const TDetailParams& rec,
    std::string_view whole, const TLocaleSettings& locale, TLineScratch& s,
    TConvertResult& failure) {
  const TLinePlan::Record& r = plan.Of(record);
  if (s.bytes.size() < r.MaxBytes) s.bytes.resize(r.MaxBytes);
  s.used = 0;
  s.ends.resize(r.Values);
  std::size_t n = 0;
  for (std::size_t k = 0; k < r.Entries.size(); ++k) {
    const TLinePlan::Entry& e = r.Entries[k];
    if (e.How == TLinePlan::Kind::Skip) continue;
    const std::string_view raw =
        whole.size() >= std::size_t{e.Offset} + e.Size
            ? std::string_view(whole.data() + e.Offset, e.Size)
            : whole.substr(std::min<std::size_t>(e.Offset, whole.size()), e.Size);
    if (char* end = plan.Put(e, raw, s.bytes.data() + s.used)) {
      s.used = static_cast<std::size_t>(end - s.bytes.data());
      s.ends[n++] = s.used;
      continue;
    }
    failure = AppendConverted(params, rec, k, raw, locale, s, r.MaxBytes);
    if (!failure.Ok()) {
      s.ends.resize(n);
      return k;
    }
    s.ends[n++] = s.used;
  }
  return TFileReader::kNoIndex;
}

}  // namespace ravelin
