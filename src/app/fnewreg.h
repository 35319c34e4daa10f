// The record dialog: adds or changes one record type.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace ravelin {

class TFNewReg : public QDialog {
 public:
  explicit TFNewReg(QWidget* parent = nullptr);

  QLineEdit* edNome;
  QLineEdit* edId;
  QLineEdit* esTam;
  QLineEdit* edPosition;
  QComboBox* ComboBox1;
  QLineEdit* edGrupo;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

  // Runs the three checks; throws with the message of the first that fails.
  void CheckValues() const;
  void BitBtn1Click();
  // A copy of a record type: OK also waits for an identifier, the one thing
  // that tells the copy's lines from its original's.
  void RequireId();

 private:
  bool requireId_ = false;
  void edIdChange();
};

}  // namespace ravelin
