#include "cmdparse/layoutsource.h"

#include <new>

#include "text/intconv.h"
#include "text/linereader.h"

namespace ravelin {

TLayoutSource TLayoutSource::Parse(std::string bytes) {
  TLayoutSource source;
  source.bytes_ = std::move(bytes);
  const std::string_view all(source.bytes_);
  TcmdListParser parser;
  LineReader reader(all);
  while (!reader.Eof()) {
    const std::string_view text = reader.ReadLine();
    TLayoutLine& line = source.lines_.emplace_back();
    line.Number = reader.LineNumber();
    line.Begin = static_cast<std::size_t>(text.data() - all.data());
    line.Length = text.size();
    try {
      parser.Parse(text);
    } catch (const std::bad_alloc&) {
      throw;  // not a fault of the line
    } catch (const std::exception& e) {
      line.Failed = true;
      line.Fault = e.what();
    }
    line.Groups = parser.TakeGroups();
  }
  return source;
}

TTextGroup ReadTextGroup(const TcmdGroup& grp) {
  TTextGroup t;
  t.Text = grp.Value("TEXT");
  t.HasSize = grp.IndexOf("SIZE") >= 0;
  if (t.HasSize) t.Size = StrToInt(grp.Value("SIZE"));
  return t;
}

}  // namespace ravelin
