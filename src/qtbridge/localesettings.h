// The user's locale as the decoder needs it, and Windows-1252 text at the Qt
// boundary.
#pragma once

#include <QLocale>
#include <QString>
#include <string>
#include <string_view>

#include "formats/convertvalue.h"

namespace ravelin {

// Decimal separator and short date format of the locale (by default QLocale(),
// which follows LANG/LC_ALL and QLocale::setDefault).
TLocaleSettings LocaleSettingsFrom(const QLocale& locale = QLocale());

QString FromCp1252(std::string_view bytes);
// Characters Windows-1252 cannot hold clear *ok (when given) and become '?'.
std::string ToCp1252(const QString& text, bool* ok = nullptr);
// Text that is going into a file: a character Windows-1252 cannot hold is an
// error (std::runtime_error, message prefixed with where), never a '?'.
std::string ToFileText(const QString& text, const std::string& where = {});

}  // namespace ravelin
