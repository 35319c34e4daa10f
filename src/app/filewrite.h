// The one way the editor writes a file.
#pragma once

#include <QFile>
#include <QString>
#include <string>

#include "text/fileio.h"

namespace ravelin {

// Every file the editor writes goes through here: a temporary file beside
// the target, checked writes and fsync, then a rename, so a full disk or a
// failing device leaves the old file as it was and the user is told why.
inline void WriteFileAtomically(const QString& path, const std::string& bytes) {
  WriteFileReplacing(QFile::encodeName(path).toStdString(), bytes);
}

}  // namespace ravelin
