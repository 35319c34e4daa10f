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

// Adds fileName to the history file as AddToHistoryLines does; a path the
// file cannot hold (no Windows-1252 form) is not listed.
void AddToHistoryFile(const QString& path, const QString& fileName);

// The entries of the history whose files still exist.
std::vector<std::string> ExistingHistoryEntries(const std::vector<std::string>& lines);

}  // namespace ravelin
