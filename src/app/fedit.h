// The one window, "Editor de Lay-Out de Arquivo": formatting options, the
// record list, the field grid, the data viewer page and the commands.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QToolButton>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "dialogs.h"
#include "histfile.h"
#include "layout/regs.h"
#include "layoutdocument.h"
#include "pagecontrol.h"
#include "palgrid.h"

namespace ravelin {

class TDataViewer;

class TFEdit : public QMainWindow {
 public:
  explicit TFEdit(const QString& historyPath = QString(), TDialogs dialogs = TDialogs::Default());
  ~TFEdit() override;

  // Start-up steps that follow the window's creation (the command-line file).
  void FormCreate(const QStringList& args);

  // Document commands.
  void NewLayout();
  // A relative name is taken from the current folder and kept whole. A file
  // that cannot be read whole leaves the window as it was.
  void OpenLayout(const QString& fileName);
  // Shows the layout as the one of fileName, just read.
  void ShowLayout(TLayout layout, const QString& fileName);
  // Fills the window from the document: the formatting boxes, the record
  // list and the field grid of place's record, with place's field current.
  void Show(TDocPlace place);
  bool SaveLayout(const QString& fileName);
  void MudaNome(const QString& fileName);
  void Salvar();
  bool SalvarComo();
  void Abrir();
  void Visualizar();
  void PrintLayout();
  void TBXItem7Click();

  // History.
  void AddToHistory(const QString& fileName);
  void GeraHistMenu();
  void MenuClick(QAction* item);
  QMenu* HistoryMenu() const { return histMenu_; }
  const QString& HistoryPath() const { return histPath_; }

  // Record list.
  void lsRegsClick();
  void btIncClick();
  void lsRegsDblClick();
  void btExcClick();
  // "Duplicar registro": the record dialog on a copy of the selected record
  // type, with its identifier to be filled in.
  void DuplicateRecordClick();

  // Field grid.
  void sgCamposRowExit();
  void sbInsClick();
  void sbDelClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  // The field rows from the current one on, count of them (the selected rows).
  void CopyFields();
  void CutFields();
  void PasteFields();

  // Undo and redo of the document's changes; the changed record and field
  // are shown.
  void Undo();
  void Redo();

  // Viewer page.
  void PageControl1Changing(int leaving, bool& allowChange);

  // Whether the layout has changes since it was last opened or saved; the
  // question before anything replaces or closes a changed layout (false
  // when the user cancels or the save fails).
  bool IsModified() const;
  bool AskToSave();

  // State and controls, open to the tests.
  const QString& FArquivo() const { return FArquivo_; }
  int FCurrentReg() const { return FCurrentReg_; }
  const QString& DataFileName() const { return DataFileName_; }
  const std::vector<TRecordEntry>& Records() const { return doc_.Records(); }
  TLayoutDocument& Document() { return doc_; }
  TDataViewer& Viewer() { return *viewer_; }
  TDialogs& Dialogs() { return dialogs_; }
  // The layout as a save would write it, the grid as last committed.
  TLayout CurrentLayout() const;
  int FPrintLine = INT_MAX;

  QLineEdit* edData;
  QLineEdit* edDecimal;
  QLineEdit* edTrue;
  QLineEdit* edFalse;
  QComboBox* cbEndLine;
  QListWidget* lsRegs;
  QPushButton* btInc;
  QPushButton* btExc;
  QWidget* topStrip;  // " Formatação " and " Registros "
  QGroupBox* gbFields;
  // The layout's problems (erro, aviso, info), under the field grid; hidden
  // while there are none. Each item keeps its record type and field.
  QListWidget* lsProblems;
  TPalGrid* sgCampos;
  QToolButton* sbIns;
  QToolButton* sbDel;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  TPageControl* PageControl1;
  QWidget* tbsEdit;
  QWidget* tbsDados;
  QScrollArea* scbMain;
  QAction* TBXItem1;
  QAction* TBXItem2;
  QAction* TBXItem3;
  QAction* TBXSubmenuItem1;
  QAction* TBXItem5;
  QAction* TBXItem6;
  QAction* TBXItem7;
  QToolButton* openButton;
  QAction* actUndo;
  QAction* actRedo;
  QPushButton* btDup;
  QMenu* menuArquivo;
  QMenu* menuEditar;
  QMenu* menuExibir;
  QAction* actCut;
  QAction* actCopy;
  QAction* actPaste;
  QAction* actInsertField;
  QAction* actDeleteField;
  QAction* actDuplicate;
  QAction* actShowEditor;
  QAction* actShowViewer;
  QAction* actQuit;
  // The context menus of the record list and of the field grid.
  QMenu* recordsMenu;
  QMenu* fieldsMenu;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // A layout file dropped on the window is opened, as "Abrir" would.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // all: every edit command on; otherwise on only where it would act.
  void EnableEditCommands(bool all);
  TDocPlace PlaceAfterStep(int recordsBefore, int shownBefore) const;
  void BuildUi();
  // A data file dragged onto the "Visualizar" tab or page: shown there with
  // the open layout, no dialog asked; true when e was such a drag's.
  bool ViewerDrag(QObject* o, QEvent* e);
  void ViewDataFile(const QString& path);
  void FitToScreen();
  void BuildToolBar();
  void BuildMenus();
  QGroupBox* BuildFormatBox();
  QGroupBox* BuildRecordsBox();
  QGroupBox* BuildFieldsBox();
  // Runs a command of the window on a signal; its errors go to the error display.
  template <class Sender, class Signal, class Command>
  void ConnectCommand(Sender* sender, Signal signal, Command command);
  void SetupGrid();
  void MarkUnchanged();
  void UpdateModified();
  void ShowStatus(const QString& text);
  void SelectRecord(int index);  // without raising the list's own handler
  int SelectedRecord() const;    // the selected entry of lsRegs, -1 for none
  // The layout with the field grid as it stands, not yet committed.
  TLayout LayoutAsShown() const;
  // The fields as the grid shows them, without the row it appended untouched.
  std::vector<TRegFld> GridFields() const;
  void RefreshProblems();
  void ProblemDblClick(QListWidgetItem* item);
  int ErrorCount() const;
  QString SavedText(const QString& name) const;
  void sgCamposClick();
  // The grid's rows into the shown record, where they differ from it: what
  // the cells did not report as they changed.
  void CommitGrid();
  // The text typed or pasted into a cell of row without the characters the
  // file cannot hold; one message names them.
  QString KeepFileText(int row, const QString& typed);
  void ShowRefusedCharacters();
  // A cell the user changed, to the document.
  void CellEdited(int col, int row);
  // The rules cell of row as typed, read into the field's kept items: one
  // undo step when it changed. A text the rules cannot be read from, or that
  // the rules part refuses, is refused with its message; the cell shows the
  // field's rules as they were.
  void RulesEdited(int row);
  // The kept items of row with the rules its cell shows (throws when the
  // cell's text cannot be read).
  std::vector<TExtraItem> RowExtra(int row) const;
  // Throws with the rules part's message when the rules extra would give the
  // field at row faults that its rules now do not have.
  void CheckRules(int row, const std::vector<TExtraItem>& extra) const;
  // The rules button: the dialog that builds the current field's rules.
  void EditRulesInDialog();
  void UpdateUndoActions();
  int CurrentGridRow() const { return sgCampos->Selection().top(); }
  // The fields of the rows picked in the grid: the first and how many (the
  // row the grid appended and nobody typed into is none).
  std::pair<int, int> PickedFields() const;
  // Moves count fields from first of the shown record to to, picked after.
  void MoveFieldRows(int first, int count, int to);
  // "Registro "...", campo N: " for messages about a cell of the field grid.
  std::string FieldPlace(int record, int row) const;

  QString FArquivo_;
  int FCurrentReg_ = -1;
  QString DataFileName_;
  TLayoutDocument doc_;
  QString histPath_;
  QMenu* histMenu_;
  TDialogs dialogs_;
  std::unique_ptr<TDataViewer> viewer_;
  bool selecting_ = false;
  int selectedAtPress_ = -1;
  bool showing_ = false;  // the window is being filled from the document
  bool framedFit_ = false;
  const QEvent* shortcutKey_ = nullptr;  // the Alt key press already acted on
  QStringList refusedCodes_;             // characters kept out of a cell, not yet named
  int refusedRow_ = -1;
};

}  // namespace ravelin
