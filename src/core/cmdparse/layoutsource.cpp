/*
 * Splits a layout's bytes into lines and parses each into groups, one at a time or all into one
 * source. A parse fault is stored on its line and reading goes on. A helper reads a group's text
 * and size.
 */
#include "cmdparse/layoutsource.h"

#include <new>

#include "text/intconv.h"
#include "text/linereader.h"

namespace ravelin {

TLayoutLineReader::TLayoutLineReader(std::string_view bytes)
    : bytes_(bytes), reader_(std::make_unique<LineReader>(bytes)) {}

TLayoutLineReader::~TLayoutLineReader() = default;

bool TLayoutLineReader::Next() {
  if (reader_->Eof()) return false;
  const std::string_view text = reader_->ReadLine();
  line_.Number = reader_->LineNumber();
  // An offset, unlike a pointer, survives a move of the bytes.
  line_.Begin = static_cast<std::size_t>(text.data() - bytes_.data());
  line_.Length = text.size();
  line_.Failed = false;
  line_.Fault.clear();
  try {
    parser_.Parse(text);
  } catch (const std::bad_alloc&) {
    throw;  // not a fault of the line
  } catch (const std::exception& e) {
    line_.Failed = true;
    line_.Fault = e.what();
  }
  line_.Groups = parser_.TakeGroups();
  return true;
}

TLayoutSource TLayoutSource::Parse(std::string bytes) {
  TLayoutSource source;
  source.bytes_ = std::move(bytes);
  // The reader keeps a view of the bytes, so they are moved into the source first.
  TLayoutLineReader reader(source.bytes_);
  while (reader.Next()) source.lines_.push_back(reader.Line());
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
