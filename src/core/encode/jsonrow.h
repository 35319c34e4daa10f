// One line of JSON Lines rows, in the shape `decode --format jsonl` writes:
// {"record": "<LINEID>", "name": "<LINENAME>", "fields": {"NAME": "value", ...}}
// ("line" is accepted and ignored; "name" and "fields" may be left out).
#pragma once

#include <string_view>

#include "encode/encoder.h"

namespace ravelin {

// Fills row (keeping its Row) from one UTF-8 line; texts become
// Windows-1252. Returns false for a blank line. Throws std::runtime_error
// (message in Windows-1252) for anything else than one such object, and for a
// character Windows-1252 cannot hold. Numbers are taken as they are written,
// true and false as those words, null as the empty value.
bool ParseJsonRow(std::string_view line, TEncodeRow& row);

}  // namespace ravelin
