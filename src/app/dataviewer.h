// The "Visualizar" page's content: a data file decoded through the saved
// layout, one TPalGrid per record type, stacked top to bottom. The grids
// hold their titles; their rows come from the file when painted
// (viewerrows.h), so a large file costs little memory.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "decode/filereader.h"
#include "palgrid.h"
#include "viewerrows.h"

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
  // Shown once the data file on disk is no longer the one the grids were
  // read from; its values are then no longer shown.
  QLabel* ChangedNote() const { return changedNote_; }

 private:
  struct GridInfo {
    TPalGrid* Grid;  // owned by the page; deleted before Rows
    std::string Hint;
    bool HasValue = false;
    std::unique_ptr<TViewerRows> Rows;  // outlives Grid, which reads it
    std::vector<int> WidthChars;
  };
  class Loader;
  void OnLayout(TFileReader& reader);
  void OnEvent(TFileReader& sender, TReadEvent event, const std::string& lineId);
  void TakeLine(std::uint64_t start, std::size_t record, const TDetailParams& params,
                const TLineValues& values, bool failed);
  GridInfo* GridOfRecord(std::size_t record, const std::string& lineId);
  GridInfo* GridOfHint(const std::string& hint);
  GridInfo* NewGrid(const std::string& hint);
  int ColumnFor(GridInfo& g, std::string_view fieldName);
  void ShowChanged();
  void FinishLayout();
  void CheckLines(const QString& layoutPath, const QString& dataPath);
  QString FailureText(const EDecodeError& failure, const QString& dataPath) const;
  QLabel* AddNote(const QString& text, int position);
  int CharWidth() const;
  int ColumnWidth(std::string_view text) const;

  QScrollArea* scb_;
  QPointer<QWidget> container_;
  QVBoxLayout* layout_;
  QLabel* note_ = nullptr;
  QLabel* lineWarning_ = nullptr;
  // The first line the line check found of another length or terminator
  // than the layout's: what a failure after it comes from.
  std::optional<Problem> firstShift_;
  std::vector<std::unique_ptr<GridInfo>> grids_;
  std::unordered_map<std::string, GridInfo*> byHint_;
  std::vector<GridInfo*> gridOfRecord_;  // by the record type's index in the layout
  std::shared_ptr<TViewedFile> file_;
  QLabel* changedNote_ = nullptr;
  bool partial_ = false;
  std::unique_ptr<QProgressDialog> progress_;
  QElapsedTimer timer_;
};

}  // namespace ravelin
