// Whole-file input and output for the core and the command line.
#pragma once

#include <string>

namespace ravelin {

// Reads a whole file as bytes; throws std::runtime_error naming the file.
// Only plain files are read: a folder, a FIFO or a device is refused at once
// (none of them can hold a layout, and a FIFO would block).
std::string ReadFileBytes(const std::string& path);

// Writes bytes to a temporary file beside path, checks every write and the
// flush, and only then renames it over path, so a failure never leaves a
// half-written or emptied file behind (the temporary file is removed). A
// path that names something other than a plain file is refused. Throws
// std::runtime_error with the system's reason.
void WriteFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace ravelin
