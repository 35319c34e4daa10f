// The recent-files history: up to ten layout files, one path a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ravelin {

inline constexpr std::size_t kHistoryMax = 10;

// Lines of a history file; CR, LF and CR LF all end a line.
std::vector<std::string> ParseHistory(const std::string& bytes);
// The file's bytes: every line followed by CR LF.
std::string FormatHistory(const std::vector<std::string>& lines);

// Adds fileName unless a line equals it exactly: appended while fewer than
// ten lines are held, otherwise put on top with the bottom line dropped.
void AddToHistoryLines(std::vector<std::string>& lines, const std::string& fileName);

// The lines a menu rebuild keeps: files that exist, each once (exact
// comparison), trimmed of blanks at both ends, in file order.
std::vector<std::string> KeptHistoryLines(const std::vector<std::string>& lines,
                                          const std::function<bool(const std::string&)>& exists);

// "&<n> - <line>", and back from a caption to the path.
std::string HistoryCaption(std::size_t index, const std::string& line);
std::string PathFromHistoryCaption(const std::string& caption);

}  // namespace ravelin
