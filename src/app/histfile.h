// The recent-files list as a file (hist.txt) on disk.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace ravelin {

// hist.txt beside the executable when that folder is writable, otherwise
// in the user's configuration folder.
QString DefaultHistoryPath();

// The file's lines (Windows-1252). A missing file is an empty history; one
// that cannot be read raises an error, never an empty list that would then
// be written over it.
std::vector<std::string> ReadHistoryFile(const QString& path);
void WriteHistoryFile(const QString& path, const std::vector<std::string>& lines);

// A file's line in the history, and back. A path that a Windows-1252 line
// cannot hold as it is (a character outside Windows-1252, a control
// character, blanks at an end) is written as a file URI, in ASCII: the lines
// of every other path keep their bytes, and an older editor reads such a
// line as a file that is not there.
std::string HistoryLineForPath(const QString& fileName);
QString PathOfHistoryLine(const std::string& line);

// Adds fileName to the history file as AddToHistoryLines does.
void AddToHistoryFile(const QString& path, const QString& fileName);

// The entries of the history whose files still exist.
std::vector<std::string> ExistingHistoryEntries(const std::vector<std::string>& lines);

}  // namespace ravelin
