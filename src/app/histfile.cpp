/*
 * Each addition to the recent-files list is a full round trip: the whole file is read and parsed,
 * the new path is merged into the lines in memory, and the result replaces the file through an
 * atomic write.
 */
#include "histfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "filewrite.h"
#include "layout/history.h"
#include "localesettings.h"
#include "text/fileio.h"

namespace ravelin {

QString DefaultHistoryPath() {
  const QString dir = QCoreApplication::applicationDirPath();
  if (QFileInfo(dir).isWritable()) return dir + QStringLiteral("/hist.txt");
  const QString conf = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  // The configuration path may name a folder that does not exist yet.
  QDir().mkpath(conf);
  return conf + QStringLiteral("/hist.txt");
}

std::vector<std::string> ReadHistoryFile(const QString& path) {
  // exists() follows links and is false for a dangling one, so the second test sends such a link
  // on to the read instead of passing it off as an empty history.
  if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return {};
  return ParseHistory(ReadFileBytes(QFile::encodeName(path).toStdString()));
}

void WriteHistoryFile(const QString& path, const std::vector<std::string>& lines) {
  WriteFileAtomically(path, FormatHistory(lines));
}

void AddToHistoryFile(const QString& path, const QString& fileName) {
  bool ok = true;
  const std::string line = ToCp1252(fileName, &ok);
  if (!ok) return;
  std::vector<std::string> lines = ReadHistoryFile(path);
  AddToHistoryLines(lines, line);
  WriteHistoryFile(path, lines);
}

std::vector<std::string> ExistingHistoryEntries(const std::vector<std::string>& lines) {
  return KeptHistoryLines(lines,
                          [](const std::string& p) { return QFileInfo(FromCp1252(p)).isFile(); });
}

}  // namespace ravelin
