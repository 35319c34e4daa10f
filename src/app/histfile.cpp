/*
 * Keeps a list of file paths in a text file, one path to a line. HistoryLineForPath and
 * PathOfHistoryLine convert between a path and its line, while the list functions work on the raw
 * lines. Adding a path reads the whole file, changes the list in memory and writes everything
 * back, so an error thrown while reading ends the call before the write.
 */
#include "histfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

#include "filewrite.h"
#include "layout/history.h"
#include "localesettings.h"
#include "text/fileio.h"

namespace ravelin {

QString DefaultHistoryPath() {
  const QString dir = QCoreApplication::applicationDirPath();
  if (QFileInfo(dir).isWritable()) return dir + QStringLiteral("/hist.txt");
  const QString conf = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(conf);
  return conf + QStringLiteral("/hist.txt");
}

std::vector<std::string> ReadHistoryFile(const QString& path) {
  // A symbolic link whose target is gone fails exists() but passes isSymLink(), so it goes on to
  // the read instead of counting as an empty history.
  if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return {};
  return ParseHistory(ReadFileBytes(QFile::encodeName(path).toStdString()));
}

void WriteHistoryFile(const QString& path, const std::vector<std::string>& lines) {
  WriteFileAtomically(path, FormatHistory(lines));
}

namespace {
const std::string kUriStart = "file://";
}  // namespace

std::string HistoryLineForPath(const QString& fileName) {
  bool ok = true;
  std::string line = ToCp1252(fileName, &ok);
  const bool plain =
      ok && fileName.trimmed() == fileName &&
      std::none_of(fileName.begin(), fileName.end(), [](QChar c) { return c.unicode() < 0x20; }) &&
      line.compare(0, kUriStart.size(), kUriStart) != 0;
  if (plain) return line;
  return QUrl::fromLocalFile(fileName).toEncoded().toStdString();
}

QString PathOfHistoryLine(const std::string& line) {
  if (line.compare(0, kUriStart.size(), kUriStart) == 0)
    return QUrl::fromEncoded(QByteArray::fromStdString(line)).toLocalFile();
  return FromCp1252(line);
}

void AddToHistoryFile(const QString& path, const QString& fileName) {
  const std::string line = HistoryLineForPath(fileName);
  std::vector<std::string> lines = ReadHistoryFile(path);
  AddToHistoryLines(lines, line);
  WriteHistoryFile(path, lines);
}

std::vector<std::string> ExistingHistoryEntries(const std::vector<std::string>& lines) {
  return KeptHistoryLines(
      lines, [](const std::string& p) { return QFileInfo(PathOfHistoryLine(p)).isFile(); });
}

}  // namespace ravelin
