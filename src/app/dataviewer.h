// The "Visualizar" page's content: a data file decoded through the saved
// layout, one TPalGrid per record type, stacked top to bottom.
#pragma once

#include <QElapsedTimer>
#include <QScrollArea>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "datafile/filereader.h"
#include "palgrid.h"

class QVBoxLayout;
class QLabel;
class QProgressDialog;

namespace ravelin {

// The characters that make a row count as holding data: ASCII letters,
// digits and the user's decimal separator.
QString SignificantChars(const QString& text, QChar decimalSeparator);

class TDataViewer {
 public:
  explicit TDataViewer(QScrollArea* scbMain);
  ~TDataViewer();

  // Frees the old grids, decodes and lays the new ones out. A failure is
  // raised after the grids built so far are kept as they are.
  void ShowDataFile(const QString& layoutPath, const QString& dataPath);
  void Clear();

  std::vector<TPalGrid*> Grids() const;
  bool Partial() const { return partial_; }
  QLabel* PartialNote() const { return note_; }
  // Lines that do not match the layout, as the line check found them.
  QLabel* LineWarning() const { return lineWarning_; }
  // Decoding that lasts longer than this shows a progress dialog.
  int ProgressDelayMs = 500;
  QProgressDialog* Progress() const { return progress_.get(); }
  // Called from the progress callback; tests use it to cancel.
  std::function<void(TFileReader&)> OnProgressForTesting;

 private:
  struct GridInfo {
    TPalGrid* Grid;
    std::string Hint;
    bool HasValue = false;
    std::unordered_map<const char*, int> ColumnOfName;  // by the name's storage
    std::vector<int> WidthChars;
  };
  void SetValue(TFileReader& sender, TReadEvent event, const std::string& lineId,
                std::string_view fieldName, std::string_view value);
  GridInfo* NewGrid(const std::string& hint);
  int ColumnFor(GridInfo& g, std::string_view fieldName);
  void FinishLayout();
  void CheckLines(const QString& layoutPath, const QString& dataPath);
  QLabel* AddNote(const QString& text, int position);
  int CharWidth() const;
  int ColumnWidth(std::string_view text) const;

  QScrollArea* scb_;
  QWidget* container_;
  QVBoxLayout* layout_;
  QLabel* note_ = nullptr;
  QLabel* lineWarning_ = nullptr;
  std::vector<std::unique_ptr<GridInfo>> grids_;
  std::unordered_map<std::string, GridInfo*> byHint_;
  const std::string* lastLineId_ = nullptr;
  GridInfo* target_ = nullptr;
  std::string utf8_;
  bool partial_ = false;
  std::unique_ptr<QProgressDialog> progress_;
  QElapsedTimer timer_;
};

}  // namespace ravelin
