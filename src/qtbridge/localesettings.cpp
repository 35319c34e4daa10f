#include "localesettings.h"

#include <QStringList>
#include <stdexcept>

#include "formats/shortdate.h"
#include "text/cp1252.h"

namespace ravelin {

TLocaleSettings LocaleSettingsFrom(const QLocale& locale) {
  // The C locale's short date spells the month's name; ISO forms serve better.
  if (locale.language() == QLocale::C) return TLocaleSettings::Iso();
  TLocaleSettings s;
  // Values are Windows-1252 text: a separator or a date pattern that it
  // cannot hold (the Arabic decimal separator, direction marks around the
  // parts of a date) would come out as "?" in every value; the ISO forms
  // stand in for them.
  bool ok = true;
  const std::string point = ToCp1252(locale.decimalPoint().left(1), &ok);
  s.DecimalSeparator = !ok || point.empty() ? '.' : point[0];
  std::string date = ToCp1252(locale.dateFormat(QLocale::ShortFormat), &ok);
  // A short date with two digits of year (en_US M/d/yy, de_DE dd.MM.yy) shows
  // 1926 and 2026 alike: years are written whole.
  s.ShortDateFormat = ok ? TShortDate::WholeYears(date) : TLocaleSettings::Iso().ShortDateFormat;
  return s;
}

// The core's own table, not ICU's: one mapping for the whole program.
QString FromCp1252(std::string_view bytes) {
  const std::string utf8 = Cp1252ToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1252(const QString& text, bool* ok) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                      ok);
}

std::string ToFileText(const QString& text, const std::string& where) {
  bool ok = true;
  std::string bytes = ToCp1252(text, &ok);
  if (ok) return bytes;
  // The message itself is Windows-1252, so the characters are named by code.
  QStringList codes;
  for (char32_t c : text.toUcs4()) {
    bool fits = true;
    ToCp1252(QString::fromUcs4(&c, 1), &fits);
    if (!fits) codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  }
  codes.removeDuplicates();
  // A message of its own starts with a capital; after a place it goes on.
  throw std::runtime_error(
      where + ToCp1252(QStringLiteral("%3 texto \"%1\" tem caracteres que o arquivo (Windows-1252) "
                                      "não comporta (%2).")
                           .arg(text, codes.join(QStringLiteral(", ")),
                                where.empty() ? QStringLiteral("O") : QStringLiteral("o"))));
}

}  // namespace ravelin
