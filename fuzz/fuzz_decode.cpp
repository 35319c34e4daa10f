// Layout and data in one input: the first byte's value (times 8) is how many
// of the following bytes are the layout; the rest is the data file. Besides
// not crashing, the property: the lines read whole through the conversion
// plan give the values and the failure that reading each value through its
// own event (ConvertValue) gives, set up as decode sets the reader up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "decode/filereader.h"
#include "text/problem.h"

namespace {

std::string Run(std::string_view layout, std::string_view data, bool whole) {
  struct Rows final : ravelin::TLineConsumer {
    std::string out;
    void Put(const ravelin::TLineValues& v) {
      for (std::size_t i = 0; i < v.Count; ++i) {
        out += '|';
        out.append(v[i]);
      }
    }
    void Line(std::int64_t line, std::size_t record, const ravelin::TDetailParams&,
              const ravelin::TLineValues& v) override {
      Put(v);
      out += " " + std::to_string(line) + ":" + std::to_string(record) + "\n";
    }
    void LineFailed(std::int64_t, std::size_t, const ravelin::TDetailParams&,
                    const ravelin::TLineValues& v) override {
      Put(v);
    }
  } rows;
  ravelin::TMemoryStream stream(data);
  ravelin::TFileReader reader;
  reader.Options.Locale.CurrentYear = 2026;
  reader.Options.CutFieldFails = true;
  reader.Options.LeaveOutBlankEnd = true;
  reader.Sink.OnMisread = [](ravelin::TMisread, const ravelin::EDecodeError& e) { throw e; };
  reader.Options.Workers = 0;
  if (whole) {
    reader.Sink.LineConsumer = &rows;
  } else {
    reader.Sink.OnValue = [&rows](ravelin::TFileReader&, ravelin::TReadEvent ev, std::int32_t,
                                  const std::string&, std::string_view, std::string_view value,
                                  bool&) {
      if (ev != ravelin::frField) return;
      rows.out += '|';
      rows.out.append(value);
    };
    reader.Sink.OnLineRead = [&rows](std::int64_t line, std::size_t record,
                                     const ravelin::TDetailParams&) {
      rows.out += " " + std::to_string(line) + ":" + std::to_string(record) + "\n";
    };
  }
  try {
    reader.DecodeWithLayout(layout, stream);
  } catch (const ravelin::EDecodeError& e) {
    rows.out += "\n! " + ravelin::ProblemOf(e, "d").Format();
  } catch (const ravelin::ELineError& e) {
    rows.out += "\n! layout " + std::string(e.what());
  }
  return rows.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t layoutSize = static_cast<std::size_t>(data[0]) * 8;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (layoutSize > rest.size()) layoutSize = rest.size();
  std::string_view layout = rest.substr(0, layoutSize);
  ravelin::TMemoryStream stream(rest.substr(layoutSize));
  ravelin::TFileReader reader;
  reader.Options.Locale.CurrentYear = 2026;
  std::size_t events = 0;
  reader.Sink.OnValue = [&](ravelin::TFileReader&, ravelin::TReadEvent, std::int32_t,
                            const std::string&, std::string_view, std::string_view, bool& abort) {
    // Abort now and then, as a handler may.
    abort = (++events % 97) == 0;
  };
  try {
    reader.DecodeWithLayout(layout, stream);
  } catch (const ravelin::EDecodeError&) {
  } catch (const ravelin::ELineError&) {
  }
  const std::string whole = Run(layout, rest.substr(layoutSize), true);
  const std::string fields = Run(layout, rest.substr(layoutSize), false);
  if (whole != fields) {
    std::fprintf(stderr, "lines read whole:\n%s\nvalue by value:\n%s\n", whole.c_str(),
                 fields.c_str());
    std::abort();
  }
  return 0;
}
