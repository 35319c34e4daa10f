// The layout file writer: the bytes the editor saves.
#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include "layout/regs.h"

namespace ravelin {

// Raised before anything is written when a text cannot be stored so that the
// loaders read it back as it is; the message names the record type and field.
class EWriteCheck : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether an item kept from a file reads back as itself where the writer
// puts it: as a group of the line (group) or as an item of a field's group
// whose own keys are ownKeys.
bool ReadsBackAsKept(const TExtraItem& item, bool group, std::span<const std::string_view> ownKeys);

std::string FieldToText(const TRegFld& field);
std::string HeaderLine(const TFormatting& format);  // without CR LF
std::string RecordLine(const TRegs& regs);          // without CR LF

void CheckWritable(const TLayout& layout);  // throws EWriteCheck
// The whole file, every line ending in CR LF; checks first.
std::string LayoutToBytes(const TLayout& layout);

}  // namespace ravelin
