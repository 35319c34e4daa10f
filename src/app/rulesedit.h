// The dialog that builds a field's bank rules, behind one function so that
// the window asks for it in one place.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ravelin {

// Edits rulesText, the field's rules as the file writes them
// (CHECK="mod11 of=AGENCIA"  VALUES="01|02"): fieldNames are the data fields
// of the field's record type, recordIds the layout's record identifiers.
// False when the user gave up; rulesText then stays as it was.
bool EditFieldRules(QWidget* parent, const QStringList& fieldNames, const QStringList& recordIds,
                    QString& rulesText);

}  // namespace ravelin
