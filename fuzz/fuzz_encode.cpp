// Layout and rows in one input: the first two bytes (little-endian) are how
// many of the following bytes are the layout; the rest is JSON Lines rows.
// The quick JSON encoding gives each row what the reference way gives it.
// What the encoder accepts must decode back to what it was given: each field
// through the value conversion, and the whole file, when the read-back check
// passes, through the decoder's passes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "encode/encoder.h"
#include "decode/filereader.h"
#include "encode/jsonencode.h"
#include "encode/jsonrow.h"
#include "text/cp1252.h"
#include "text/problem.h"

// tests/support
#include "roundtrip.h"

using namespace ravelin;
using roundtrip::Same;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t layoutSize =
      static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (layoutSize > rest.size()) layoutSize = rest.size();
  const std::string_view layout = rest.substr(0, layoutSize);
  std::string_view rows = rest.substr(layoutSize);

  TEncoder enc;
  // The locale follows the input: pt_BR forms or ISO forms.
  if (layoutSize % 2) {
    enc.Locale.DecimalSeparator = ',';
    enc.Locale.ShortDateFormat = "dd/MM/yyyy";
  } else {
    enc.Locale = TLocaleSettings::Iso();
  }
  enc.Locale.CurrentYear = 2026;
  try {
    enc.Load(layout);
  } catch (const ELineError&) {
    return 0;
  }

  // A second encoder for the quick way, which must give every row the bytes,
  // or the message, that the reference way gives it.
  TEncoder quickEnc;
  quickEnc.Locale = enc.Locale;
  quickEnc.Load(layout);
  TJsonEncoder quick(quickEnc);
  auto outcome = [](auto&& encode) {
    std::string bytes, error;
    std::size_t record = 0;
    bool written = false;
    try {
      written = encode(bytes, record);
    } catch (const EEncodeError& e) {
      error = std::string(e.what()) + '|' + std::to_string(e.Row) + '|' + e.Record + '|' + e.Field +
              '|' + e.Value + '|' + e.Detail;
    }
    return std::make_tuple(written, bytes, written ? record : 0, error);
  };

  std::string out;
  std::vector<TReadBackCheck::Line> lines;
  std::vector<TEncodeRow> kept;
  TEncodeRow row;
  std::int64_t number = 0;
  while (!rows.empty()) {
    std::size_t nl = rows.find('\n');
    std::string_view line = rows.substr(0, nl);
    rows = nl == std::string_view::npos ? std::string_view() : rows.substr(nl + 1);
    row.Row = ++number;
    if (outcome([&](std::string& o, std::size_t& r) { return quick.Encode(number, line, o, r); }) !=
        outcome([&](std::string& o, std::size_t& r) {
          return quick.EncodeReference(number, line, o, r);
        }))
      __builtin_trap();
    try {
      if (!ParseJsonRow(line, row)) continue;
    } catch (const std::runtime_error&) {
      continue;
    }
    const std::size_t start = out.size();
    std::size_t r;
    try {
      r = enc.Encode(row, out);
    } catch (const EEncodeError&) {
      if (out.size() != start) __builtin_trap();  // a refused row leaves nothing
      continue;
    }
    const TDetailParams& rec = enc.Records()[r];
    if (out.size() - start !=
        static_cast<std::size_t>(std::max<std::int64_t>(rec.EntriesSize(), 0)) +
            enc.Params().LineTerminator.size()) {
      // Negative sizes take no room; count what the entries really take.
      std::size_t want = enc.Params().LineTerminator.size();
      for (const TField& f : rec.Fields) want += static_cast<std::size_t>(std::max(f.Size, 0));
      if (out.size() - start != want) __builtin_trap();
    }
    // Each field reads back as the value given (missing: empty).
    std::size_t at = start;
    std::string decoded;
    for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
      const TField& f = rec.Fields[k];
      const std::size_t w = static_cast<std::size_t>(std::max(f.Size, 0));
      std::string_view raw(out.data() + at, w);
      at += w;
      if (!f.IsField) continue;
      std::string given;
      for (const auto& [name, value] : row.Fields)
        if (name == f.Name) given = value;
      // Written, but the decoder cannot read it.
      if (!ConvertValue(enc.Params(), rec, static_cast<int>(k), raw, enc.Locale, decoded).Ok())
        __builtin_trap();
      if (!Same(enc.Params(), f.Format, given, decoded)) __builtin_trap();
    }
    lines.push_back({row.Row, static_cast<std::uint32_t>(r)});
    kept.push_back(row);
  }

  // The whole file: either the check refuses it, or the decoder reads every
  // line as the record type it was written for.
  TMemoryStream written(out);
  std::size_t next = 0;
  try {
    TReadBackCheck(enc).Run(layout, written, [&](TReadBackCheck::Line& l) {
      if (next == lines.size()) return false;
      l = lines[next++];
      return true;
    });
  } catch (const EEncodeError&) {
    return 0;
  }
  TFileReader reader;
  reader.Options.Locale = enc.Locale;
  std::size_t seen = 0;
  reader.Sink.OnLineRead = [&](std::int64_t, std::size_t record, const TDetailParams&) {
    if (seen >= lines.size() || static_cast<std::uint32_t>(record) != lines[seen].Record)
      __builtin_trap();
    ++seen;
  };
  TMemoryStream again(out);
  try {
    reader.DecodeWithLayout(layout, again);
  } catch (const std::exception&) {
    __builtin_trap();
  }
  if (seen != lines.size()) __builtin_trap();
  return 0;
}
