#include "dataviewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <map>
#include <unordered_map>
#include <QComboBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "check/datacheck.h"
#include "encode/encoder.h"
#include "localesettings.h"
#include "problemlist.h"
#include "viewerexport.h"
#include "viewerorder.h"
#include "viewerrules.h"
#include "text/cp1252.h"

namespace ravelin {

namespace {
// Lines that failed listed one by one; past these they are only counted.
constexpr std::size_t kMaxListed = 1000;
const QString kLineTitle = QStringLiteral("Linha");
}  // namespace

QString SignificantChars(const QString& text, QChar decimalSeparator) {
  QString out;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
        c == decimalSeparator)
      out += c;
  }
  return out;
}

namespace {
// A double click on a grid's title bar.
class TitleDoubleClick final : public QObject {
 public:
  TitleDoubleClick(QObject* parent, std::function<void()> what)
      : QObject(parent), what_(std::move(what)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonDblClick) {
      // Its press and release still fold and unfold as two clicks do.
      QMetaObject::invokeMethod(parent(), what_, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::function<void()> what_;
};

// A data file dropped anywhere on the viewer page is read in the page; a
// layout (.rvl) is left to the window, which opens it.
class DropData final : public QObject {
 public:
  DropData(QObject* parent, std::function<void(const QString&)>& open)
      : QObject(parent), open_(open) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove &&
        e->type() != QEvent::Drop)
      return false;
    auto* drop = static_cast<QDropEvent*>(e);
    const QString path = DataPath(drop->mimeData());
    if (path.isEmpty() || !open_) return false;
    drop->acceptProposedAction();
    if (e->type() == QEvent::Drop) {
      // Read once the drop is over: the source waits for its answer.
      auto open = open_;
      QMetaObject::invokeMethod(parent(), [open, path] { open(path); }, Qt::QueuedConnection);
    }
    return true;
  }

 private:
  static QString DataPath(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    return path.endsWith(QStringLiteral(".rvl"), Qt::CaseInsensitive) ? QString() : path;
  }
  std::function<void(const QString&)>& open_;
};

// Tells once the resizing of the page's view has settled.
class PageResized final : public QObject {
 public:
  PageResized(QObject* parent, std::function<void()> what)
      : QObject(parent), what_(std::move(what)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            queued_ = false;
            what_();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::function<void()> what_;
  bool queued_ = false;
};

// Ctrl+C in the summary copies it whole when nothing in it is selected,
// before the window's own copy command sees the keys.
class CopyAllKeys final : public QObject {
 public:
  explicit CopyAllKeys(QPlainTextEdit* edit) : QObject(edit), edit_(edit) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
    if (!static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) return false;
    e->accept();
    if (e->type() == QEvent::KeyPress) {
      QString selected = edit_->textCursor().selectedText();
      QApplication::clipboard()->setText(selected.isEmpty()
                                             ? edit_->toPlainText()
                                             : selected.replace(QChar::ParagraphSeparator, '\n'));
    }
    return true;
  }

 private:
  QPlainTextEdit* edit_;
};
}  // namespace

TDataViewer::TDataViewer(QScrollArea* scbMain) : scb_(scbMain) {
  container_ = new QWidget;
  layout_ = new QVBoxLayout(container_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Above and below the grids, outside what scrolls: the tools, and the
  // raw line with the problems list, stay in view however many grids there
  // are. Without a page around the scroll area they go in it.
  auto* page = scb_->parentWidget();
  auto* pageBox = page ? qobject_cast<QBoxLayout*>(page->layout()) : nullptr;
  QWidget* owner = pageBox ? page : container_.data();
  top_ = new QWidget(owner);
  auto* topBox = new QVBoxLayout(top_);
  topBox->setContentsMargins(0, 0, 0, 0);
  topBox->setSpacing(0);
  bottom_ = new QWidget(owner);
  auto* bottomBox = new QVBoxLayout(bottom_);
  bottomBox->setContentsMargins(0, 0, 0, 0);
  bottomBox->setSpacing(0);
  BuildTools(*topBox);
  layout_->addStretch();
  // The grids take the height; the bars above and below what they need.
  top_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  bottom_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  if (pageBox) {
    const int at = pageBox->indexOf(scb_);
    pageBox->insertWidget(at, top_);
    pageBox->insertWidget(at + 2, bottom_);
    pageBox->setStretchFactor(scb_, 1);
  } else {
    layout_->insertWidget(0, top_);
    layout_->addWidget(bottom_);
  }
  rawTitle_ = new QLabel(bottom_);
  rawTitle_->setObjectName(QStringLiteral("viewerRawTitle"));
  rawTitle_->setContentsMargins(4, 2, 4, 0);
  bottomBox->addWidget(rawTitle_);
  rawScroll_ = new QScrollArea(bottom_);
  raw_ = new TViewerRawLine;
  rawScroll_->setWidget(raw_);
  rawScroll_->setWidgetResizable(false);
  rawScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rawScroll_->setFixedHeight(raw_->sizeHint().height() + 2 * rawScroll_->frameWidth() +
                             rawScroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  bottomBox->addWidget(rawScroll_);
  raw_->OnEntryClicked = [this](int entry) {
    // The field's cell in the row the strip shows.
    TPalGrid* grid = rawGrid_;
    if (!grid || !file_ || rawRecord_ >= file_->Records().size()) return;
    const auto& fields = file_->Records()[rawRecord_].Fields;
    if (entry < 0 || static_cast<std::size_t>(entry) >= fields.size()) return;
    const QString name = FromCp1252(fields[static_cast<std::size_t>(entry)].Name);
    for (int c = grid->FixedCols(); c < grid->ColCount(); ++c)
      if (grid->Cells(c, 0) == name) {
        grid->FocusCell(c, grid->Row(), true);
        grid->setFocus(Qt::MouseFocusReason);
        raw_->SetCurrentEntry(entry);
        return;
      }
  };
  rawTitle_->setVisible(false);
  rawScroll_->setVisible(false);
  summary_ = new QPlainTextEdit(bottom_);
  summary_->setObjectName(QStringLiteral("viewerSummary"));
  summary_->setReadOnly(true);
  summary_->setFixedHeight(8 * summary_->fontMetrics().height());
  summary_->setVisible(false);
  summary_->installEventFilter(new CopyAllKeys(summary_));
  bottomBox->addWidget(summary_);
  problems_ = new QListWidget(bottom_);
  problems_->setObjectName(QStringLiteral("viewerProblems"));
  problems_->setToolTip(
      QStringLiteral("Problemas do arquivo de dados: clique duas vezes para ir à linha"));
  problems_->setVisible(false);
  // Its bar above it sizes it.
  problemsBar_ = new TProblemsBar(*problems_, bottom_);
  bottomBox->addWidget(problemsBar_);
  bottomBox->addWidget(problems_);
  QObject::connect(problems_, &QListWidget::itemDoubleClicked, container_,
                   [this](QListWidgetItem* item) { GoToProblem(problems_->row(item)); });
  for (QWidget* w : {static_cast<QWidget*>(container_.data()), top_.data(), bottom_.data()}) {
    w->setAcceptDrops(true);
    w->installEventFilter(new DropData(w, OnOpenData));
  }
  scb_->setWidget(container_);
  // A page made narrower or wider may take or drop the grids' horizontal
  // scroll bars: their heights follow, once the resizing settles.
  scb_->viewport()->installEventFilter(new PageResized(top_, [this] {
    if (!container_ || loading_ || scb_->viewport()->width() == fittedWidth_) return;
    fittedWidth_ = scb_->viewport()->width();
    for (auto& g : grids_) FitGrid(*g);
  }));
  scb_->setWidgetResizable(true);
  scb_->setFrameShape(QFrame::NoFrame);
}

void TDataViewer::BuildTools(QVBoxLayout& into) {
  tools_ = new QWidget(top_);
  auto* row = new QHBoxLayout(tools_);
  row->setContentsMargins(4, 2, 4, 2);
  openOther_ = new QToolButton(tools_);
  openOther_->setObjectName(QStringLiteral("viewerOpenOther"));
  openOther_->setText(QStringLiteral("Abrir outro arquivo..."));
  openOther_->setToolTip(
      QStringLiteral("Outro arquivo de dados com o mesmo layout (ou solte um arquivo aqui)"));
  openOther_->setVisible(false);
  QObject::connect(openOther_, &QToolButton::clicked, container_, [this] {
    if (OnOpenData) OnOpenData(QString());
  });
  row->addWidget(openOther_);
  // The reading's progress, in the page under its tools: the window works
  // on meanwhile.
  progressRow_ = new QWidget(top_);
  auto* load = new QHBoxLayout(progressRow_);
  load->setContentsMargins(4, 2, 4, 2);
  progressNote_ = new QLabel(progressRow_);
  progress_ = new QProgressBar(progressRow_);
  progress_->setObjectName(QStringLiteral("viewerProgress"));
  progress_->setRange(0, 1000);
  progress_->setMaximumWidth(320);
  cancel_ = new QToolButton(progressRow_);
  cancel_->setObjectName(QStringLiteral("viewerCancel"));
  cancel_->setText(QStringLiteral("Cancelar"));
  cancel_->setToolTip(QStringLiteral("Para a leitura: as grades mostram as linhas já lidas"));
  QObject::connect(cancel_, &QToolButton::clicked, container_, [this] { CancelLoad(); });
  load->addWidget(progressNote_);
  load->addWidget(progress_, 1);
  load->addWidget(cancel_);
  load->addStretch(1);
  progressRow_->setVisible(false);
  row->addSpacing(12);
  row->addWidget(new QLabel(QStringLiteral("Ir para a linha:"), tools_));
  goLine_ = new QLineEdit(tools_);
  goLine_->setObjectName(QStringLiteral("viewerGoLine"));
  goLine_->setValidator(new QIntValidator(1, INT_MAX, goLine_));
  goLine_->setMaximumWidth(goLine_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  goLine_->setPlaceholderText(QStringLiteral("Ctrl+G"));
  goLine_->setToolTip(QStringLiteral("O número da linha no arquivo de dados (Ctrl+G)"));
  QObject::connect(goLine_, &QLineEdit::returnPressed, container_, [this] { GoToTypedLine(); });
  row->addWidget(goLine_);
  row->addSpacing(12);
  row->addWidget(new QLabel(QStringLiteral("Filtrar a coluna atual:"), tools_));
  filterMode_ = new QComboBox(tools_);
  filterMode_->addItems({QStringLiteral("contém"), QStringLiteral("é igual a")});
  row->addWidget(filterMode_);
  filterText_ = new QLineEdit(tools_);
  filterText_->setObjectName(QStringLiteral("viewerFilter"));
  filterText_->setClearButtonEnabled(true);
  filterText_->setPlaceholderText(QStringLiteral("texto (vazio: todas as linhas)"));
  filterText_->setToolTip(
      QStringLiteral("Enter: mostra só as linhas da grade atual cuja célula da coluna atual "
                     "contém (ou é) o texto; maiúsculas e acentos não contam"));
  QObject::connect(filterText_, &QLineEdit::returnPressed, container_, [this] { ApplyFilter(); });
  // What is left of the row goes to it first, so its hint reads whole; on a
  // small screen it keeps room for a word or two.
  filterText_->setMinimumWidth(
      filterText_->fontMetrics().horizontalAdvance(QStringLiteral("texto (vazio")) + 24);
  row->addWidget(filterText_, 2);
  summaryButton_ = new QToolButton(tools_);
  summaryButton_->setText(QStringLiteral("Resumo da coluna"));
  summaryButton_->setToolTip(
      QStringLiteral("Quantas linhas, os valores distintos e, nos números, a soma, o menor e o "
                     "maior da coluna atual"));
  QObject::connect(summaryButton_, &QToolButton::clicked, container_, [this] { ShowSummary(); });
  row->addWidget(summaryButton_);
  toolsNote_ = new QLabel(tools_);
  row->addWidget(toolsNote_, 1);
  into.addWidget(tools_);
  into.addWidget(MakeExportBar(*this, top_, exportButton_, exportNote_));
  into.addWidget(progressRow_);

  searchBar_ = new QWidget(top_);
  searchBar_->setObjectName(QStringLiteral("viewerSearch"));
  auto* bar = new QHBoxLayout(searchBar_);
  bar->setContentsMargins(4, 2, 4, 2);
  bar->addWidget(new QLabel(QStringLiteral("Procurar:"), searchBar_));
  searchText_ = new QLineEdit(searchBar_);
  searchText_->setClearButtonEnabled(true);
  searchText_->setToolTip(QStringLiteral("Enter ou F3: próxima; Shift+F3: anterior; Esc: fechar"));
  bar->addWidget(searchText_, 1);
  searchGridOnly_ = new QCheckBox(QStringLiteral("Só na grade atual"), searchBar_);
  searchWhole_ = new QCheckBox(QStringLiteral("Célula inteira"), searchBar_);
  searchExact_ = new QCheckBox(QStringLiteral("Maiúsculas e acentos contam"), searchBar_);
  for (QCheckBox* box : {searchGridOnly_, searchWhole_, searchExact_}) bar->addWidget(box);
  auto* previous = new QToolButton(searchBar_);
  previous->setArrowType(Qt::UpArrow);
  previous->setToolTip(QStringLiteral("Anterior (Shift+F3)"));
  auto* next = new QToolButton(searchBar_);
  next->setArrowType(Qt::DownArrow);
  next->setToolTip(QStringLiteral("Próxima (F3)"));
  bar->addWidget(previous);
  bar->addWidget(next);
  matchCount_ = new QLabel(searchBar_);
  matchCount_->setObjectName(QStringLiteral("viewerMatchCount"));
  // Room for its longest words kept from the start: as the count changes
  // the boxes before it stay where the user aims.
  matchCount_->setMinimumWidth(matchCount_->fontMetrics().horizontalAdvance(
      QStringLiteral("999.999 de 9.999.999 até agora (procurando... 99%)")));
  bar->addWidget(matchCount_);
  auto* close = new QToolButton(searchBar_);
  close->setText(QStringLiteral("×"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Fechar (Esc)"));
  bar->addWidget(close);
  searchBar_->setVisible(false);
  into.addWidget(searchBar_);

  QObject::connect(searchText_, &QLineEdit::returnPressed, container_, [this] { FindNext(true); });
  QObject::connect(next, &QToolButton::clicked, container_, [this] { FindNext(true); });
  QObject::connect(previous, &QToolButton::clicked, container_, [this] { FindNext(false); });
  // Closing the bar stops a search still running.
  auto closeBar = [this] {
    searchBar_->hide();
    if (Searching()) ResetSearch();
  };
  QObject::connect(close, &QToolButton::clicked, container_, closeBar);
  // A search of other words or ways starts over.
  auto changed = [this] {
    ResetSearch();
    matchCount_->clear();
  };
  QObject::connect(searchText_, &QLineEdit::textChanged, container_, changed);
  for (QCheckBox* box : {searchGridOnly_, searchWhole_, searchExact_})
    QObject::connect(box, &QCheckBox::toggled, container_, changed);

  // The page's keys, wherever the focus is in it.
  auto key = [this](const QKeySequence& keys, QWidget* on, auto what) {
    auto* shortcut = new QShortcut(keys, on);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcuts_.emplace_back(shortcut);
    QObject::connect(shortcut, &QShortcut::activated, container_, what);
  };
  QWidget* page = scb_->parentWidget() ? scb_->parentWidget() : scb_;
  key(QKeySequence::Find, page, [this] {
    searchBar_->setVisible(true);
    searchText_->setFocus(Qt::ShortcutFocusReason);
    searchText_->selectAll();
  });
  // Esc stops a reading as its Cancelar button does (only while one runs:
  // the other keys wait for its end).
  key(QKeySequence(Qt::Key_Escape), page, [this] {
    if (loading_) CancelLoad();
  });
  loadEsc_ = shortcuts_.back().data();
  loadEsc_->setEnabled(false);
  key(QKeySequence(Qt::Key_F3), page, [this] { FindNext(true); });
  key(QKeySequence(Qt::SHIFT | Qt::Key_F3), page, [this] { FindNext(false); });
  key(QKeySequence(Qt::CTRL | Qt::Key_G), page, [this] {
    goLine_->setFocus(Qt::ShortcutFocusReason);
    goLine_->selectAll();
  });
  key(QKeySequence(Qt::Key_Escape), searchBar_, [this, closeBar] {
    closeBar();
    if (CurrentGrid()) CurrentGrid()->setFocus(Qt::OtherFocusReason);
  });
}

void TDataViewer::GoToTypedLine() {
  bool ok = false;
  const std::int64_t line = goLine_->text().toLongLong(&ok);
  if (!ok) return;
  toolsNote_->clear();
  GridInfo* found = nullptr;
  for (auto& g : grids_) {
    const std::size_t r = g->Rows->RowAtLine(line);
    if (r < g->Rows->DataRows() && g->Rows->RowLine(r) == line && r < g->AllRows &&
        g->Rows->ShownRowOf(r) >= 0)
      found = g.get();
  }
  if (!found) {
    // The nearest row is shown all the same; the user is told it is not it.
    toolsNote_->setText(QStringLiteral("A linha %1 não está nas grades; mostrando a mais próxima.")
                            .arg(QLocale().toString(line)));
  }
  GoToLine(line);
}

TViewerQuery TDataViewer::CurrentQuery() const {
  TViewerQuery q;
  q.Text = searchText_->text().toUtf8().toStdString();
  q.WholeCell = searchWhole_->isChecked();
  q.ExactCase = searchExact_->isChecked();
  q.CurrentGridOnly = searchGridOnly_->isChecked();
  return q;
}

void TDataViewer::FindMatches(const TViewerQuery& query, bool forward) {
  // The order it would give the rows: the search reads them as they stand,
  // and says so.
  if (Ordering()) {
    CancelOrder();
    toolsNote_->setText(QStringLiteral("A ordenação, o filtro ou o resumo em curso foi cancelado "
                                       "pela procura; a grade ficou como estava."));
  }
  search_.reset();  // joins its threads
  wrapped_ = 0;
  matched_ = query;
  matchedIn_ = query.CurrentGridOnly ? CurrentGrid() : nullptr;
  std::vector<TSearchGrid> grids;
  std::size_t rows = 0;
  // A file changed on disk shows no value: nothing to find in it.
  if (file_ && file_->Unchanged(true)) {
    for (std::size_t gi = 0; gi < grids_.size(); ++gi) {
      GridInfo& g = *grids_[gi];
      if (query.CurrentGridOnly && g.Grid != matchedIn_) continue;
      if (g.Rows->FilteredEmpty()) continue;  // its one row shows nothing
      const int shown = g.Grid->RowCount() - g.Grid->FixedRows();
      if (shown <= 0) continue;
      grids.push_back({g.Rows.get(), static_cast<int>(gi), static_cast<std::size_t>(shown),
                       g.Grid->ColCount()});
      rows += static_cast<std::size_t>(shown);
    }
  }
  TViewerSearch::Options options;
  options.Threads = SearchThreads > 0
                        ? SearchThreads
                        : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  options.PartRows = SearchPartRows;
  options.Forward = forward;
  options.FromLine = pendingFrom_.Line;
  options.AtOnce = rows < SearchAtOnceRows;
  options.MaxMatches = SearchMaxMatches;
  if (!searchCues_) searchCues_ = std::make_unique<QObject>();
  // From a worker thread: one cue waits in the event loop at a time.
  options.OnPart = [this, cues = searchCues_.get(), hook = OnSearchPartForTesting] {
    if (hook) hook();
    if (cuePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        cues,
        [this] {
          cuePosted_ = false;
          SearchTick();
        },
        Qt::QueuedConnection);
  };
  sinceCount_.start();
  search_ = std::make_unique<TViewerSearch>(file_.get(), std::move(grids), query, options);
}

void TDataViewer::ResetSearch() {
  const bool running = Searching();
  search_.reset();  // joins its threads
  matched_.reset();
  matchedIn_ = nullptr;
  at_.reset();
  pendingMove_ = 0;
  wrapped_ = 0;
  if (running && matchCount_) matchCount_->clear();
}

bool TDataViewer::TryMove() {
  if (!pendingMove_ || !search_) return true;
  const bool forward = pendingMove_ > 0;
  TSearchMatch m;
  TViewerSearch::TAnswer answer = search_->Find(pendingFrom_, forward, pendingInclusive_, m);
  bool wrapped = false;
  if (answer == TViewerSearch::TAnswer::None) {
    // Nothing that way: round from the other end.
    TSearchMatch end;
    end.Line = forward ? INT64_MIN : INT64_MAX;
    end.Grid = end.Row = end.Col = forward ? INT_MIN : INT_MAX;
    answer = search_->Find(end, forward, true, m);
    wrapped = true;
  }
  if (answer == TViewerSearch::TAnswer::NotYet) return false;
  const int pendingMoveWas = pendingMove_;
  pendingMove_ = 0;
  if (answer == TViewerSearch::TAnswer::None) return true;  // none at all
  at_ = m;
  wrapped_ = wrapped ? pendingMoveWas : 0;
  ShowCell(*grids_[static_cast<std::size_t>(m.Grid)], m.Row, m.Col, false);
  return true;
}

void TDataViewer::ShowSearchState() {
  if (!search_) return;
  const QLocale locale;
  if (search_->FileChanged()) {
    matchCount_->setText(QStringLiteral("Nada encontrado: o arquivo mudou no disco"));
    return;
  }
  if (search_->TooMany()) {
    matchCount_->setText(QStringLiteral("Mais de %1 ocorrências: procure um texto mais longo")
                             .arg(locale.toString(static_cast<qulonglong>(SearchMaxMatches))));
    return;
  }
  if (search_->Failed()) {
    matchCount_->setText(QStringLiteral("A procura parou: falta memória para as ocorrências; "
                                        "procure um texto mais longo"));
    return;
  }
  const auto found = static_cast<qulonglong>(search_->Found());
  if (search_->Done()) {
    if (found == 0) {
      matchCount_->setText(QStringLiteral("Nada encontrado"));
      return;
    }
    if (!at_) return;
    const std::optional<std::size_t> index = search_->IndexOf(*at_);
    QString text = QStringLiteral("%1 de %2").arg(
        locale.toString(static_cast<qulonglong>(index.value_or(0) + 1)), locale.toString(found));
    if (wrapped_)
      text += wrapped_ > 0 ? QStringLiteral(" (recomeçou do início)")
                           : QStringLiteral(" (recomeçou do fim)");
    matchCount_->setText(text);
    return;
  }
  // Still looking: how far, and what is known of the match shown.
  const QString percent =
      QStringLiteral("procurando... %1%").arg(static_cast<int>(search_->Progress() * 100));
  std::optional<std::size_t> index;
  if (at_) index = search_->IndexOf(*at_);
  if (index)
    matchCount_->setText(QStringLiteral("%1 de %2 até agora (%3)")
                             .arg(locale.toString(static_cast<qulonglong>(*index + 1)),
                                  locale.toString(found), percent));
  else if (found > 0)
    matchCount_->setText(QStringLiteral("%1 até agora (%2)").arg(locale.toString(found), percent));
  else
    matchCount_->setText(percent.at(0).toUpper() + percent.mid(1));
}

void TDataViewer::SearchTick() {
  if (!search_) return;
  if (search_->FileChanged() || search_->Failed()) {
    // What the grids show goes with a file changed; the page says why.
    if (search_->FileChanged() && file_) file_->MarkChanged();
    search_->Cancel();
    pendingMove_ = 0;
    ShowSearchState();
    return;
  }
  const bool moved = pendingMove_ && TryMove();
  // The count as the search goes, every few hundredths of a second.
  if (moved || search_->Done() || sinceCount_.elapsed() >= 40) {
    ShowSearchState();
    sinceCount_.start();
  }
}

void TDataViewer::FindNext(bool forward) {
  if (!searchBar_->isVisible()) searchBar_->setVisible(true);
  const TViewerQuery query = CurrentQuery();
  if (query.Text.empty()) {
    searchText_->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  const bool same = search_ && matched_ && matched_->Text == query.Text &&
                    matched_->WholeCell == query.WholeCell &&
                    matched_->ExactCase == query.ExactCase &&
                    matched_->CurrentGridOnly == query.CurrentGridOnly &&
                    (!query.CurrentGridOnly || matchedIn_ == CurrentGrid()) &&
                    !search_->FileChanged() && !search_->Failed();
  if (!same) at_.reset();
  // From the match shown, else from where the user stands: the first
  // match from the current row on (back from it, going back).
  if (same && at_) {
    pendingFrom_ = *at_;
    pendingInclusive_ = false;
  } else {
    std::int64_t line = 0;
    if (TPalGrid* grid = CurrentGrid())
      for (auto& g : grids_)
        if (g->Grid == grid && grid->Row() >= 1 && grid->Row() < grid->RowCount())
          line = g->Rows->RowLine(DataRowOf(*g, grid->Row()));
    pendingFrom_ = TSearchMatch{};
    // Nowhere yet: from the first match, or back from the last, not round.
    pendingFrom_.Line = line > 0 ? line : forward ? INT64_MIN : INT64_MAX;
    pendingFrom_.Grid = pendingFrom_.Row = pendingFrom_.Col = forward ? INT_MIN : INT_MAX;
    pendingInclusive_ = true;
  }
  pendingMove_ = forward ? 1 : -1;
  if (!same) {
    try {
      FindMatches(query, forward);
    } catch (const std::exception& e) {
      ResetSearch();
      matchCount_->setText(QStringLiteral("Não foi possível procurar: ") + FromCp1252(e.what()));
      return;
    }
  }
  // A little wait spares a flicker of "procurando" when the match comes
  // at once; past it the window goes on and the timer makes the move.
  QElapsedTimer waited;
  waited.start();
  while (!TryMove() && !search_->Done()) {
    const auto left = SearchWaitMs - waited.elapsed();
    if (left <= 0) break;
    search_->WaitForMore(static_cast<int>(left));
  }
  if (pendingMove_ && search_->Done()) TryMove();
  ShowSearchState();
}

TDataViewer::~TDataViewer() {
  search_.reset();  // its threads read the grids' rows
  // The grids read their rows from the stores this object holds.
  if (container_) Clear();
  // What calls back into this object goes with it.
  for (QPointer<QShortcut>& s : shortcuts_) delete s.data();
  delete top_.data();
  delete bottom_.data();
}

// The reading of a data file, on a thread of its own with the reader's
// workers making the rows: each line comes to the window as its line,
// record type and widest values, merged there in line order (the grids are
// the window's alone). What the reader tells on its own thread (events,
// failures, the lines it makes itself) goes the same way, each in its place
// among the lines: a line's start is where the one before it ended.
class TDataViewer::Loader final : public TLineConsumer {
 public:
  // A batch's lines as made on a worker: line first + i is records[i].
  struct Made {
    std::int64_t First = 0;
    std::vector<std::uint32_t> Records;
    // Lines whose field failed (their index), in order, and the failure.
    std::vector<std::pair<std::uint32_t, EDecodeError>> Failures;
    // The values that were the longest of their record type's value in the
    // batch when they came (all the values that can widen a column), in
    // line order; their bytes back to back in Bytes.
    struct Wide {
      std::uint32_t Line, Value, At, Size;
    };
    std::vector<Wide> Widest;
    std::string Bytes;
  };
  class Batch final : public TLineBatch {
   public:
    void Line(std::int64_t line, std::size_t record, const TLineValues& values) override {
      const auto index = Begin(line, record);
      if (record >= longest_.size()) longest_.resize(record + 1);
      std::vector<std::size_t>& longest = longest_[record];
      if (longest.size() < values.Count) longest.resize(values.Count, 0);
      for (std::size_t i = 0; i < values.Count; ++i) {
        const std::string_view v = values[i];
        if (v.size() <= longest[i]) continue;
        longest[i] = v.size();
        made.Widest.push_back({index, static_cast<std::uint32_t>(i),
                               static_cast<std::uint32_t>(made.Bytes.size()),
                               static_cast<std::uint32_t>(v.size())});
        made.Bytes.append(v);
      }
    }
    bool Failed(std::size_t record, const EDecodeError& failure) override {
      made.Failures.emplace_back(Begin(failure.Line, record), failure);
      return true;
    }
    void Clear() override {
      made = Made{};
      for (auto& l : longest_) std::fill(l.begin(), l.end(), 0);
    }
    Made made;

   private:
    std::uint32_t Begin(std::int64_t line, std::size_t record) {
      if (made.Records.empty()) made.First = line;
      made.Records.push_back(static_cast<std::uint32_t>(record));
      return static_cast<std::uint32_t>(made.Records.size() - 1);
    }
    std::vector<std::vector<std::size_t>> longest_;
  };

  // An event of the reader's: the lines before line Number come first.
  struct Told {
    std::int64_t Number;
    std::size_t Record;
    const std::string* LineId;  // the reader's, alive for the run
    TReadEvent What;
  };
  // What the reading hands the window, in the order it happened (events
  // aside: they go by their line).
  struct Item {
    enum Kind : std::uint8_t { Layout, Failure, Line, LineFailed, Batch } What = Layout;
    std::int64_t Number = 0;  // its line
    std::size_t Record = TFileReader::kNoIndex;
    std::uint64_t End = 0;  // Line: where the stream stood after it
    std::unique_ptr<EDecodeError> Error;
    TLineScratch Values;  // Line, LineFailed
    std::unique_ptr<Made> Rows;
  };

  Loader(TDataViewer& viewer, TFileReader& reader, TDataStream& data, bool lockstep)
      : viewer_(viewer), reader_(reader), data_(data), lockstep_(lockstep), next_(data.Position()) {
    BatchesTakeFailures = true;
  }

  // ---- the reading's threads
  void Start(const std::vector<TDetailParams>& records) override {
    // The layout as read, for the rows read again when painted.
    lineBytes_.clear();
    valueCount_.clear();
    for (const TDetailParams& r : records) {
      std::uint64_t bytes = reader_.Params.LineTerminator.size();
      std::size_t values = 0;
      for (const TField& f : r.Fields) {
        bytes += static_cast<std::uint64_t>(std::max(f.Size, 0));
        if (f.IsField) ++values;
      }
      lineBytes_.push_back(bytes);
      valueCount_.push_back(values);
    }
    params_ = reader_.Params;
    records_ = records;
    PushTold(Item{});
  }
  void Line(std::int64_t line, std::size_t record, const TDetailParams&,
            const TLineValues& values) override {
    PushLine(Item::Line, line, record, values);
  }
  void LineFailed(std::int64_t line, std::size_t record, const TDetailParams&,
                  const TLineValues& before) override {
    PushLine(Item::LineFailed, line, record, before);
  }
  std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Batch>(); }
  void Write(TLineBatch& batch) override {
    auto& b = static_cast<Batch&>(batch);
    Item item;
    item.What = Item::Batch;
    item.Rows = std::make_unique<Made>(std::move(b.made));
    b.made = Made{};
    std::lock_guard<std::mutex> lock(mutex_);
    Push(std::move(item));
  }
  void Event(TReadEvent event, const std::string& lineId) {
    if (event == frSelect) {
      // It only makes the grid of its identifier, once: a file of types
      // that alternate line by line (segments T and U) sends one a line.
      if (std::find(selected_.begin(), selected_.end(), &lineId) != selected_.end()) return;
      selected_.push_back(&lineId);
    }
    // Kept on the reader's thread and handed over with the others at a
    // step: a file of one pass a line sends one a line.
    told_.push_back({reader_.LineNumber(), reader_.CurrentIndex(), &lineId, event});
  }
  void Failure(const EDecodeError& failure) {
    Item item;
    item.What = Item::Failure;
    item.Number = failure.Line;
    item.Record = reader_.CurrentIndex();
    item.Error = std::make_unique<EDecodeError>(failure);
    PushTold(std::move(item));
  }
  // A step of the reading: in lockstep it waits for the window's turn.
  void Progress(std::uint64_t position, std::uint64_t size) {
    position_ = position;
    size_ = size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      HandOver();
    }
    if (lockstep_) {
      std::unique_lock<std::mutex> lock(mutex_);
      asked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return given_ || stop_; });
      given_ = false;
      asked_ = false;
    }
    if (stop_) reader_.Cancel();
  }
  void Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    HandOver();
    ready_ = std::numeric_limits<std::int64_t>::max();
    done_ = true;
    changed_.notify_all();
  }

  // ---- the window's thread
  // Waits up to `ms` for something to show (a step, lines, the end).
  void Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return done_ || (lockstep_ ? asked_ : !items_.empty()); });
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // In lockstep, whether the reader waits for a turn (it has everything it
  // made handed over by then).
  bool Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  void GiveTurn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (asked_) given_ = true;
    // Given, the turn is no longer the window's to act on, even before the
    // thread has woken to take it.
    asked_ = false;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  std::uint64_t Position() const { return position_; }
  std::uint64_t Size() const { return size_; }

  // Everything handed over so far into the grids; `last`: the reading has
  // ended and the events after the last line are due as well.
  void Merge(bool last) {
    // Taken whole under the lock, so the reading never waits on a copy.
    std::deque<Item> items;
    std::vector<std::vector<Told>> told;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items.swap(items_);
      told.swap(handed_);
      ready_at_ = ready_;
    }
    for (Item& item : items) waiting_.push_back(std::move(item));
    for (std::vector<Told>& t : told) {
      events_.insert(events_.end(), t.begin(), t.end());
      t.clear();
    }
    if (!told.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::vector<Told>& t : told)
        if (spare_.size() < 4) spare_.push_back(std::move(t));
    }
    while (!waiting_.empty()) {
      Item& item = waiting_.front();
      switch (item.What) {
        case Item::Layout:
          if (!viewer_.file_->HasLayout())
            viewer_.file_->SetLayout(params_, records_, reader_.Options.Locale);
          break;
        case Item::Failure:
          Release(item.Number);
          viewer_.OnFailure(item.Record, next_, *item.Error);
          break;
        case Item::Line:
        case Item::LineFailed:
          Release(item.Number);
          TakeOne(item);
          break;
        case Item::Batch:
          // Its lines after the reader's last events handed over wait for them.
          if (!TakeBatch(*item.Rows)) return;
          break;
      }
      waiting_.pop_front();
    }
    if (last) Release(std::numeric_limits<std::int64_t>::max());
  }

 private:
  // Under the lock, on the reader's thread: its events so far go over, and
  // the lines before the one it is at can be shown.
  void HandOver() {
    if (!told_.empty()) {
      handed_.push_back(std::exchange(told_, {}));
      // Room the window is done with: a step's events (about one a line)
      // would otherwise take fresh memory every time.
      if (!spare_.empty()) {
        told_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    ready_ = reader_.LineNumber() - 1;
  }
  void Push(Item&& item) {
    items_.push_back(std::move(item));
    // The window looks every few milliseconds; a step or the end wakes it.
    if (items_.size() == 1 && !lockstep_) changed_.notify_all();
  }
  // From the reader's thread: after the events before it.
  void PushTold(Item&& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    HandOver();
    Push(std::move(item));
  }
  void PushLine(Item::Kind kind, std::int64_t line, std::size_t record, const TLineValues& values) {
    Item item;
    item.What = kind;
    item.Number = line;
    item.Record = record;
    item.End = data_.Position();
    item.Values.bytes.assign(values.Bytes);
    item.Values.used = values.Bytes.size();
    item.Values.ends.assign(values.Ends, values.Ends + values.Count);
    PushTold(std::move(item));
  }
  // The events that came before line `line` (the reader was at it or
  // before), once the lines before them are in.
  void Release(std::int64_t line) {
    while (!events_.empty() && events_.front().Number <= line) {
      const Told& e = events_.front();
      viewer_.OnEvent(e.What, e.Record, *e.LineId);
      events_.pop_front();
    }
  }
  const TDetailParams& Params(std::size_t record) const { return records_[record]; }
  void TakeOne(const Item& item) {
    const std::uint64_t start = next_;
    const TLineValues values = item.Values.Values();
    if (item.What == Item::LineFailed) {
      viewer_.TakeLine(item.Number, start, item.Record, Params(item.Record), values, true);
      return;
    }
    next_ = item.End;
    delivered_ = item.Number;
    if (item.Number == viewer_.lastFailedLine_) {
      viewer_.SkipFailedLine(item.Record, Params(item.Record).LineId);
      return;
    }
    viewer_.TakeLine(item.Number, start, item.Record, Params(item.Record), values, false);
  }
  // False when it stopped at a line whose events may not be here yet; it
  // goes on from there the next time.
  bool TakeBatch(const Made& made) {
    std::size_t& i = batchAt_;
    for (; i < made.Records.size(); ++i) {
      const std::int64_t line = made.First + static_cast<std::int64_t>(i);
      if (line > ready_at_) return false;
      const std::size_t record = made.Records[i];
      Release(line);
      const std::uint64_t start = next_;
      next_ += lineBytes_[record];
      delivered_ = line;
      const TDetailParams& params = Params(record);
      if (failure_ < made.Failures.size() && made.Failures[failure_].first == i) {
        viewer_.OnFailure(record, start, made.Failures[failure_].second);
        ++failure_;
        viewer_.SkipFailedLine(record, params.LineId);
        continue;
      }
      GridInfo* g = viewer_.PlaceLine(line, start, record, params, valueCount_[record], false);
      for (; wide_ < made.Widest.size() && made.Widest[wide_].Line == i; ++wide_) {
        if (!g) continue;
        const Made::Wide& w = made.Widest[wide_];
        const int col = g->Rows->ColumnOf(record, w.Value);
        if (col > 0) viewer_.Widen(*g, col, std::string_view(made.Bytes).substr(w.At, w.Size));
      }
    }
    batchAt_ = failure_ = wide_ = 0;
    return true;
  }

  TDataViewer& viewer_;
  TFileReader& reader_;
  TDataStream& data_;
  const bool lockstep_;
  // The reading's, from Start on.
  TParams params_;
  std::vector<TDetailParams> records_;
  std::vector<std::uint64_t> lineBytes_;  // a line's bytes with its terminator, by record type
  std::vector<std::size_t> valueCount_;
  std::vector<const std::string*> selected_;  // identifiers whose frSelect was kept
  // Between the threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  std::vector<std::vector<Told>> handed_, spare_;
  std::int64_t ready_ = 0;  // the lines up to it have their events handed over
  bool asked_ = false, given_ = false, done_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> position_{0}, size_{0};
  // The window's.
  std::uint64_t next_;  // where the next line starts
  std::int64_t delivered_ = 0;  // the last line taken
  std::deque<Told> events_;  // waiting for the lines before them
  std::deque<Item> waiting_;
  std::int64_t ready_at_ = 0;
  std::size_t batchAt_ = 0, failure_ = 0, wide_ = 0;  // where the front batch goes on
  // The reader's thread's.
  std::vector<Told> told_;
};

// Clicks on a grid's column titles sort it; Ctrl+C copies and Ctrl+A
// selects in it, before the window's own copy command sees the keys.
class TDataViewer::GridEvents final : public QObject {
 public:
  // Owned by the grid it watches (info's grid may not be set yet).
  GridEvents(TDataViewer& viewer, GridInfo& info, TPalGrid* grid)
      : QObject(grid), v_(viewer), g_(info) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    TPalGrid& grid = *g_.Grid;
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        pressCol_ = -1;
        if (watched != grid.viewport() || m->button() != Qt::LeftButton) break;
        const QPoint at = m->position().toPoint();
        const QPoint cell = grid.MouseCoord(at.x(), at.y());
        // A press on the line between two titles sizes the column.
        if (cell.y() == 0 && cell.x() >= 0 && grid.SizingColAt(at.x(), at.y()) < 0)
          pressCol_ = cell.x();
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (watched != grid.viewport() || pressCol_ < 0) break;
        const QPoint at = m->position().toPoint();
        const QPoint cell = grid.MouseCoord(at.x(), at.y());
        const int col = pressCol_;
        pressCol_ = -1;
        // Rows still coming in are not reordered under the reader.
        if (cell.y() == 0 && cell.x() == col && !v_.loading_) v_.SortBy(g_, col);
        break;
      }
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool copy = k->matches(QKeySequence::Copy);
        const bool all = k->matches(QKeySequence::SelectAll);
        if (!copy && !all) break;
        e->accept();
        if (e->type() == QEvent::KeyPress) {
          if (copy) v_.CopyCells(grid);
          if (all) v_.SelectAll(grid);
        }
        return true;
      }
      default:
        break;
    }
    return false;
  }

 private:
  TDataViewer& v_;
  GridInfo& g_;
  int pressCol_ = -1;
};

std::vector<TPalGrid*> TDataViewer::Grids() const {
  std::vector<TPalGrid*> out;
  for (const auto& g : grids_) out.push_back(g->Grid);
  return out;
}

std::vector<QToolButton*> TDataViewer::TitleBars() const {
  std::vector<QToolButton*> out;
  for (const auto& g : grids_) out.push_back(g->Title);
  return out;
}

TPalGrid* TDataViewer::CurrentGrid() const {
  // The grid the user is in, else the one last moved in.
  for (const auto& g : grids_)
    if (g->Grid->HasFocusWithin()) return g->Grid;
  for (const auto& g : grids_)
    if (g->Grid == current_) return current_;
  return nullptr;
}

void TDataViewer::Clear() {
  if (loading_) {
    // The reader still fills these grids: they go once it has stopped.
    CancelLoad([this] { Clear(); });
    return;
  }
  if (rules_) rules_->Clear();
  // Their threads read the rows freed here.
  CancelOrder();
  ResetSearch();
  // What the last export said was of the file that goes.
  if (exportNote_) {
    exportNote_->clear();
    exportNote_->setVisible(false);
  }
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) {
    delete (*it)->Grid;
    delete (*it)->Title;
  }
  grids_.clear();
  current_ = nullptr;
  delete failedNote_;
  failedNote_ = nullptr;
  checkProblems_.clear();
  failed_.clear();
  failedProblems_.clear();
  failedLines_ = 0;
  lastFailedLine_ = 0;
  recordNames_.clear();
  if (problems_) {
    problems_->clear();
    problems_->setVisible(false);
  }
  itemLines_.clear();
  itemRecords_.clear();
  itemFields_.clear();
  if (summary_) {
    summary_->clear();
    summary_->setVisible(false);
  }
  ResetSearch();
  rawGrid_ = nullptr;
  if (raw_) {
    raw_->ClearLine();
    rawTitle_->clear();
    rawTitle_->setVisible(false);
    rawScroll_->setVisible(false);
  }
  if (matchCount_) matchCount_->clear();
  if (toolsNote_) toolsNote_->clear();
  byHint_.clear();
  gridOfRecord_.clear();
  file_.reset();
  delete changedNote_;
  changedNote_ = nullptr;
  delete note_;
  note_ = nullptr;
  delete lineWarning_;
  lineWarning_ = nullptr;
  delete checkNote_;
  checkNote_ = nullptr;
  firstShift_.reset();
  partial_ = false;
}

QLabel* TDataViewer::AddNote(const QString& text, int position) {
  auto* label = new QLabel(text, container_);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; padding: 4px; }"));
  layout_->insertWidget(position, label);
  // On a page already on screen (the reading runs on it) a layout would
  // show it only from the next turn of the event loop.
  label->setVisible(true);
  return label;
}

int TDataViewer::CharWidth() const {
  // The unit of the column rule: one character of the grids' font.
  return std::max(1, QFontMetrics(container_->font()).averageCharWidth());
}

int TDataViewer::ColumnWidth(std::string_view text) const {
  // Upper-case titles and values run wider than the average character; the
  // text itself must fit as well, clear of the cell's frame on both sides
  // (a centred title otherwise touches its borders).
  const QFontMetrics fm(container_->font());
  return std::max(CharWidth() * static_cast<int>(text.size()),
                  fm.horizontalAdvance(FromCp1252(text)) + 12);
}

// The line check's reading of the data, in chunks: between them it tells
// where it is and asks whether to go on; a stop ends the data there (the
// report is then not used).
class TDataViewer::CheckStream final : public TDataStream {
 public:
  CheckStream(TDataStream& in, std::function<bool(std::uint64_t, std::uint64_t)> going)
      : in_(in), going_(std::move(going)) {}
  std::uint64_t Size() const override { return in_.Size(); }
  bool LeaveOutBlankEnd() override { return in_.LeaveOutBlankEnd(); }
  bool EndAt(std::uint64_t end) override { return in_.EndAt(end); }
  bool Stopped() const { return stopped_; }

 protected:
  std::string_view ReadMore(std::size_t n) override {
    if (stopped_ || !going_(pos_, Size())) {
      stopped_ = true;
      SetWindow(pos_, {});
      return {};
    }
    in_.Seek(pos_);
    const std::string_view got = in_.Read(std::max(n, kChunk));
    SetWindow(pos_, got);
    const std::string_view out = got.substr(0, std::min(n, got.size()));
    pos_ += out.size();
    return out;
  }
  bool MoreThanAhead(std::int64_t n) override {
    return !stopped_ && TDataStream::MoreThanAhead(n);
  }

 private:
  static constexpr std::size_t kChunk = 256 << 10;
  TDataStream& in_;
  std::function<bool(std::uint64_t, std::uint64_t)> going_;
  bool stopped_ = false;
};

// The line check ("ravelin-cli check", the bank rules with it) on a thread
// of its own, over its own stream of the same file while the grids are
// read. Stop() ends it at its next chunk; nothing of it outlives the object.
class TDataViewer::CheckRun {
 public:
  // lockstep: each chunk waits for the window's turn, the first for the
  // reading to be done (see OnPumpForTesting).
  CheckRun(std::string layout, std::unique_ptr<TDataStream> in, std::string dataName,
           const TCheckOptions& options, bool lockstep)
      : in_(std::move(in)), lockstep_(lockstep) {
    thread_ = std::thread([this, layout = std::move(layout), dataName = std::move(dataName),
                           options] {
      CheckStream data(*in_, [this](std::uint64_t pos, std::uint64_t) { return Going(pos); });
      try {
        report_ = CheckDataStream(layout, data, dataName, options);
      } catch (...) {
        error_ = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = data.Stopped();
      done_ = true;
      changed_.notify_all();
    });
  }
  ~CheckRun() {
    Stop();
    thread_.join();
  }
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  // Waits up to `ms` for the end (in lockstep, for its next chunk's turn).
  void Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return done_ || (lockstep_ && asked_); });
  }
  // The turn its chunk waits for (the reading's end opens the first).
  void GiveTurn() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (asked_) given_ = true;
    // Given, the turn is no longer the window's to act on, even before the
    // thread has woken to take it.
    asked_ = false;
    changed_.notify_all();
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  bool Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  std::uint64_t Position() const { return position_; }
  // Once Done(): what it found, or false when it was stopped short (it
  // would then tell of an end the file does not have).
  bool Whole() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ && !stopped_;
  }
  const TCheckReport& Report() const {
    if (error_) std::rethrow_exception(error_);
    return report_;
  }

 private:
  bool Going(std::uint64_t pos) {
    position_ = pos;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lockstep_ && !stop_) {
      asked_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return given_ || stop_; });
      given_ = false;
      asked_ = false;
    }
    return !stop_;
  }

  std::unique_ptr<TDataStream> in_;
  const bool lockstep_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false, done_ = false, stopped_ = false, asked_ = false, given_ = false;
  std::atomic<std::uint64_t> position_{0};
  TCheckReport report_;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything it uses is made
};

// The line check lists this many lines of each kind on the page (the bank
// rules, from the same check, list up to TViewerRules::kMaxListed).
constexpr std::size_t kCheckListed = 5;

void TDataViewer::TakeCheck(const TCheckReport& report) {
  // The layout's and the decoder's own failures come as the viewer's errors.
  QStringList lines;
  std::int64_t total = 0;
  for (const auto& kind : report.Kinds) {
    if (kind.Kind == CheckKind::Layout || kind.Kind == CheckKind::Decode) continue;
    // Broken bank rules shift nothing: the rules' own list tells them.
    if (kind.Kind == CheckKind::Rule) continue;
    if ((kind.Kind == CheckKind::Length || kind.Kind == CheckKind::Terminator) &&
        !kind.Listed.empty() && kind.Listed[0].Line > 0 &&
        (!firstShift_ || kind.Listed[0].Line < firstShift_->Line))
      firstShift_ = kind.Listed[0];
    total += kind.Total;
    lines << QStringLiteral("%1 (%2):").arg(FromCp1252(CheckKindName(kind.Kind))).arg(kind.Total);
    const std::size_t listed = std::min(kind.Listed.size(), kCheckListed);
    for (std::size_t i = 0; i < listed; ++i) {
      Problem p = kind.Listed[i];
      p.File.clear();
      lines << QStringLiteral("    ") + FromCp1252(p.Format());
      checkProblems_.push_back(p);
    }
    if (kind.Total > static_cast<std::int64_t>(listed))
      lines << QStringLiteral("    ... e mais %1").arg(kind.Total - static_cast<std::int64_t>(listed));
  }
  if (total == 0) return;
  lines.prepend(QStringLiteral("Atenção: o arquivo de dados não confere com o layout (%1 %2). As "
                               "grades mostram o que a leitura obteve, que pode estar deslocado.")
                    .arg(total)
                    .arg(total == 1 ? QStringLiteral("problema") : QStringLiteral("problemas")));
  lineWarning_ = AddNote(lines.join(QLatin1Char('\n')), 0);
}

TDataViewer::GridInfo* TDataViewer::NewGrid(const std::string& hint) {
  auto info = std::make_unique<GridInfo>();
  auto* title = new QToolButton(container_);
  title->setObjectName(QStringLiteral("viewerTitle"));
  title->setCheckable(true);
  title->setAutoRaise(true);
  title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  title->setArrowType(Qt::DownArrow);
  title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  title->setToolTip(QStringLiteral("Clique para recolher ou mostrar a grade"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* g = new TPalGrid(container_);
  // Checked: folded to its title.
  QObject::connect(title, &QToolButton::toggled, g, [title, g](bool folded) {
    title->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
    g->setVisible(!folded);
  });
  title->installEventFilter(
      new TitleDoubleClick(title, [this, info = info.get()] { TakeThePage(*info); }));
  g->BeginUpdate();
  // Column 0 holds each row's line number in the data file.
  g->SetColCount(2);
  g->SetRowCount(2);
  g->SetFixedCols(1);
  g->SetCells(0, 0, kLineTitle);
  g->SetFixedRows(1);
  g->RowsEffect().SetActive(true);
  g->SetFixedColor(clHighlight);
  g->setToolTip(FromCp1252(hint));
  g->setFocusPolicy(Qt::ClickFocus);
  // Shift with a click or the arrows selects a range, for copying.
  g->SetBaseOptions(g->BaseOptions() | goRangeSelect);
  // Told of every move of its current cell, by key, mouse or program.
  g->OnClick = [this](TStringGridBase& sender) { CellMoved(static_cast<TPalGrid&>(sender)); };
  auto* events = new GridEvents(*this, *info, g);
  g->installEventFilter(events);
  g->viewport()->installEventFilter(events);
  // Titles stay in the grid; the rows below them are read from the file.
  info->Rows = std::make_unique<TViewerRows>(file_, 1);
  g->SetCellSource(info->Rows.get(), 1);
  // Grids stack top to bottom in the order they are made, above the
  // stretch and the problems list.
  int at = layout_->count();
  for (int i = layout_->count() - 1; i >= 0; --i)
    if (layout_->itemAt(i)->spacerItem()) {
      at = i;
      break;
    }
  layout_->insertWidget(at, title);
  layout_->insertWidget(at + 1, g, 1);
  info->Grid = g;
  info->Title = title;
  info->Hint = hint;
  info->WidthChars.assign(2, 0);
  grids_.push_back(std::move(info));
  return grids_.back().get();
}

int TDataViewer::ColumnFor(GridInfo& g, std::string_view fieldName) {
  TPalGrid& grid = *g.Grid;
  const QString name = FromCp1252(fieldName);
  int col = -1;
  if (grid.ColCount() == 2 && grid.CellUtf8(1, 0).empty()) {
    col = 1;
  } else {
    for (int c = 1; c < grid.ColCount(); ++c)
      if (grid.Cells(c, 0) == name) {
        col = c;
        break;
      }
    if (col < 0) {
      col = grid.ColCount();
      grid.SetColCount(col + 1);
      g.WidthChars.push_back(0);
    }
  }
  if (grid.CellUtf8(col, 0).empty()) {
    grid.SetCells(col, 0, name);
    g.WidthChars[static_cast<std::size_t>(col)] = static_cast<int>(fieldName.size());
    grid.SetColWidths(col, ColumnWidth(fieldName));
  }
  return col;
}

TDataViewer::GridInfo* TDataViewer::GridOfHint(const std::string& hint) {
  // Values of a record type always go to the first grid made for its
  // identifier; a second one would stay empty and be removed at the end, so
  // it is not made (alternating T and U lines would otherwise make one
  // widget per line).
  auto it = byHint_.find(hint);
  if (it == byHint_.end()) it = byHint_.emplace(hint, NewGrid(hint)).first;
  return it->second;
}

TDataViewer::GridInfo* TDataViewer::GridOfRecord(std::size_t record, const std::string& lineId) {
  if (record == TFileReader::kNoIndex) return GridOfHint(lineId);
  if (record >= gridOfRecord_.size()) gridOfRecord_.resize(record + 1, nullptr);
  GridInfo*& g = gridOfRecord_[record];
  if (!g) {
    g = GridOfHint(lineId);
    if (g->Name.empty() && record < recordNames_.size()) g->Name = recordNames_[record];
  }
  return g;
}

void TDataViewer::OnEvent(TReadEvent event, std::size_t record, const std::string& lineId) {
  switch (event) {
    case frBegin:
      GridOfRecord(record, lineId);
      break;
    case frSelect:
      // The record type the next line is read as; its index comes with it.
      GridOfHint(lineId);
      break;
    case frEndLine: {
      // A pass may end a line of a type before any of its values arrived; no
      // empty first row is left for it.
      GridInfo& g = *GridOfRecord(record, lineId);
      if (g.SkippedOpen && g.Rows->OpenRowEmpty()) {
        g.SkippedOpen = false;
        break;
      }
      g.SkippedOpen = false;
      if (g.HasValue) g.Rows->EndRow();
      break;
    }
    default:
      break;
  }
}

void TDataViewer::SkipFailedLine(std::size_t record, const std::string& lineId) {
  // A field of it failed: the problems list tells of it, the grid shows no
  // row of values it does not hold.
  GridInfo& g = *GridOfRecord(record, lineId);
  if (g.Rows->OpenRowEmpty()) g.SkippedOpen = true;
}

TDataViewer::GridInfo* TDataViewer::PlaceLine(std::int64_t line, std::uint64_t start,
                                              std::size_t record, const TDetailParams& params,
                                              std::size_t values, bool failed) {
  if (values == 0) return nullptr;  // nothing of it is shown
  GridInfo& g = *GridOfRecord(record, params.LineId);
  g.SkippedOpen = false;
  std::vector<int>& columns = g.Rows->ColumnsOf(record);
  if (columns.size() < values) columns.resize(values, -2);
  for (std::size_t i = 0; i < values; ++i) {
    int& col = columns[i];
    if (col != -2) continue;
    // Value i is the i-th entry that is a field, not a fixed text.
    std::size_t field = 0, seen = 0;
    for (; field < params.Fields.size(); ++field)
      if (params.Fields[field].IsField && seen++ == i) break;
    col = ColumnFor(g, params.Fields[field].Name);
  }
  // Each line is a row of its own: the reader ends the lines of a batch's
  // header or trailer only when the pass ends, and their rows would
  // otherwise take one another's values (every batch header in one row,
  // showing the last batch's).
  if (!g.Rows->OpenRowEmpty()) g.Rows->EndRow();
  if (failed)
    g.Rows->AddLine(line, start, record, values);
  else
    g.Rows->AddLine(line, start, record);
  g.HasValue = true;
  return &g;
}

void TDataViewer::Widen(GridInfo& g, int col, std::string_view value) {
  int& width = g.WidthChars[static_cast<std::size_t>(col)];
  if (static_cast<int>(value.size()) <= width) return;
  width = static_cast<int>(value.size());
  const int pixels = ColumnWidth(value);
  if (pixels > g.Grid->ColWidths(col)) g.Grid->SetColWidths(col, pixels);
}

void TDataViewer::TakeLine(std::int64_t line, std::uint64_t start, std::size_t record,
                           const TDetailParams& params, const TLineValues& values, bool failed) {
  GridInfo* g = PlaceLine(line, start, record, params, values.Count, failed);
  if (!g) return;
  const std::vector<int>& columns = g->Rows->ColumnsOf(record);
  for (std::size_t i = 0; i < values.Count; ++i)
    if (columns[i] > 0) Widen(*g, columns[i], values[i]);
}

// The command line's words for the failure, with the line it comes from
// when the line check found one before it: a line of another length shifts
// every field after it, and the failure is only where that showed.
QString TDataViewer::FailureText(const EDecodeError& failure, const QString& dataPath) const {
  const QByteArray name = dataPath.toUtf8();
  QString told = FromCp1252(ProblemOf(failure, name.toStdString()).Format());
  told.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!firstShift_ || failure.Line < firstShift_->Line) return told;
  return FromCp1252(firstShift_->Format()) +
         QStringLiteral("\nA partir dessa linha a leitura sai deslocada; ela parou em:\n") + told;
}

void TDataViewer::ShowChanged() {
  if (!changedNote_)
    changedNote_ = AddNote(QStringLiteral("O arquivo de dados mudou no disco depois de lido: as "
                                          "grades não mostram mais os seus valores. Volte ao "
                                          "editor e entre em Visualizar de novo para relê-lo."),
                           0);
  for (auto& g : grids_) g->Grid->viewport()->update();
}

void TDataViewer::ShowDataFile(const QString& layoutPath, const QString& dataPath) {
  if (loading_) {
    // The page's buttons, a drop or the window reach here while a file is
    // read: that reading stops, and this file is read once it has (nothing
    // the reader uses is freed under it).
    pending_.emplace(layoutPath, dataPath);
    cancelRequested_ = true;
    return;
  }
  std::optional<std::pair<QString, QString>> next;
  next.emplace(layoutPath, dataPath);
  while (next) {
    const auto [layout, data] = *next;
    pending_.reset();
    try {
      Load(layout, data);
    } catch (...) {
      // A failure of a reading another file replaced is not the user's.
      if (!pending_) {
        RunAfterLoad();
        throw;
      }
    }
    next = pending_;
  }
  RunAfterLoad();
}

void TDataViewer::CancelLoad(std::function<void()> then) {
  if (then) afterLoad_.push_back(std::move(then));
  if (loading_) {
    cancelRequested_ = true;
    pending_.reset();
    return;
  }
  RunAfterLoad();
}

void TDataViewer::RunAfterLoad() {
  std::vector<std::function<void()>> todo;
  todo.swap(afterLoad_);
  QObject* context = container_ ? static_cast<QObject*>(container_.data()) : qApp;
  for (auto& f : todo) QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

void TDataViewer::ShowProgress(bool on) {
  progressRow_->setVisible(on);
  // What would reorder or look through rows still coming in waits.
  for (QWidget* w : {static_cast<QWidget*>(goLine_), static_cast<QWidget*>(filterMode_),
                     static_cast<QWidget*>(filterText_), static_cast<QWidget*>(summaryButton_),
                     searchBar_, static_cast<QWidget*>(exportButton_)})
    w->setEnabled(!loading_);
  for (QPointer<QShortcut>& k : shortcuts_)
    if (k) k->setEnabled(!loading_);
  if (loadEsc_) loadEsc_->setEnabled(loading_);
  // Esc is one key at a time: the reading's while it runs, then the sort's
  // while one runs, else the search bar's.
  if (!loading_) HoldEsc(static_cast<bool>(order_));
  if (!on) progress_->reset();
}

bool TDataViewer::Pump(std::uint64_t pos, std::uint64_t size, int phase) {
  const qint64 now = timer_.elapsed();
  if (phase == 0) {
    // The first rows as soon as there are some (the reading's threads hand
    // them over a batch at a time), then the rest as they come.
    const auto someRows = [this] {
      return std::any_of(grids_.begin(), grids_.end(),
                         [](const auto& g) { return g->Rows->DataRows() > 1; });
    };
    if (!shownEarly_ ? now >= FirstScreenMs && someRows() : now - lastShow_ >= 400) {
      ShowSoFar();
      lastShow_ = now;
    }
  }
  if (progressRow_->isHidden() && now >= ProgressDelayMs) {
    ShowProgress(true);
    lastPump_ = -1000;
  }
  if (!progressRow_->isHidden()) {
    progressNote_->setText(phase == 0 ? QStringLiteral("Lendo o arquivo de dados...")
                                      : QStringLiteral("Conferindo as linhas..."));
    // Half for the reading, half for what the line check has left after it.
    const int part = size ? static_cast<int>(std::min<std::uint64_t>(pos, size) * 500 / size) : 0;
    progress_->setValue(phase * 500 + part);
  }
  // The window's turn: it paints, scrolls, takes clicks and keys (a cancel,
  // another file, closing) every few milliseconds.
  if (now - lastPump_ >= 8) {
    lastPump_ = now;
    QApplication::processEvents();
  }
  if (OnPumpForTesting) OnPumpForTesting();
  return !cancelRequested_;
}

void TDataViewer::Load(const QString& layoutPath, const QString& dataPath) {
  Clear();
  layoutPath_ = layoutPath;
  loading_ = true;
  cancelRequested_ = false;
  checkCancelled_ = false;
  const auto loaded = qScopeGuard([this] {
    loading_ = false;
    ShowProgress(false);
  });
  shownEarly_ = false;
  lastShow_ = 0;
  lastPump_ = 0;
  QElapsedTimer sinceAsked;
  sinceAsked.start();
  timer_.start();
  checkS_ = 0;
  openOther_->setVisible(static_cast<bool>(OnOpenData));
  ShowProgress(false);
  // The page as it is now (just switched to, emptied) before the reading.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The grids' titles name their record types as the layout does.
  try {
    QFile layoutFile(layoutPath);
    if (layoutFile.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = layoutFile.readAll();
      TEncoder names;
      names.Load(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      recordNames_ = names.LineNames();
    }
  } catch (const std::exception&) {
    // The decoding below tells what is wrong with the layout.
  }
  const QByteArray dataName = dataPath.toUtf8();
  file_ = std::make_shared<TViewedFile>(dataName.toStdString());
  // Called while a grid asks for a row: the note waits for the event loop.
  file_->OnChanged = [this, weak = std::weak_ptr<TViewedFile>(file_)] {
    if (!container_) return;
    QMetaObject::invokeMethod(
        container_,
        [this, weak] {
          const auto file = weak.lock();
          if (file && file == file_) ShowChanged();
        },
        Qt::QueuedConnection);
  };
  const std::unique_ptr<TDataStream> data = file_->Stream();
  // The data ends with its last line, as decode reads it: rows read again
  // later stop there too.
  data->LeaveOutBlankEnd();
  file_->SetDataEnd(data->Size());
  const std::uint64_t dataSize = data->Size();
  const QByteArray layoutName = layoutPath.toUtf8();
  const bool lockstep = OnPumpForTesting || OnProgressForTesting;
  // Lines of another length than the layout's are read shifted without any
  // error of the decoder's: the same line check as "ravelin-cli check" says
  // so, and finds the broken bank rules. It reads the file beside the
  // grids' reading (the second read comes from the page cache); a failure
  // that ends the reading is told with what it found.
  TCheckOptions checkOptions;
  checkOptions.MaxListedPerKind = std::max(kCheckListed, TViewerRules::kMaxListed);
  checkOptions.LeaveOutBlankEnd = true;  // as the decoding
  checkOptions.Locale = LocaleSettingsFrom(QLocale());
  CheckRun check(layoutName.toStdString(), file_->Stream(), dataName.toStdString(), checkOptions,
                 lockstep);
  TFileReader reader;
  reader.Options.Locale = LocaleSettingsFrom(QLocale());
  reader.Options.Workers = ReaderWorkers;
  if (lockstep && ReaderWorkers < 0) {
    // A test that acts at a step of the reading acts at a known point of
    // the file: the rows up to it are made before it, in the same batches,
    // on the reader's thread (workers behind on a busy machine would hand
    // them over only after the end).
    reader.Options.Workers = 0;
    reader.Options.BatchesWithoutWorkers = true;
  }
  // Lines decode refuses (cut, misread, left unread) are shown as read: the
  // line check tells of each.
  Loader loader(*this, reader, *data, lockstep);
  reader.Sink.LineConsumer = &loader;
  // A field that does not convert leaves its line out and the reading goes
  // on: the rest of the file, its trailer too, is still shown.
  // A line the file ends before its fields do is one failure too: the
  // reading goes on at the next line end, not shifted.
  reader.Options.ReadOnPastLineEnds = true;
  reader.Sink.OnConvertError = [&loader](const EDecodeError& failure) { loader.Failure(failure); };
  reader.Sink.OnValue = [&loader](TFileReader&, TReadEvent ev, std::int32_t, const std::string& id,
                                  std::string_view, std::string_view,
                                  bool&) { loader.Event(ev, id); };
  reader.Sink.OnProgress = [&loader](std::uint64_t pos, std::uint64_t size) {
    loader.Progress(pos, size);
  };
  // The grids learn their row counts once, when reading stops however it
  // stops.
  bool rowsSet = false;
  auto setRows = [this, &rowsSet] {
    for (auto& g : grids_) g->Grid->SetRowCount(1 + static_cast<int>(g->Rows->DataRows()));
    rowsSet = true;
  };
  const auto endUpdates = qScopeGuard([this, &rowsSet, &setRows] {
    if (!rowsSet) setRows();
    for (auto& g : grids_) {
      g->Grid->setVisible(!(g->Title && g->Title->isChecked()));
      if (g->Title) g->Title->setVisible(true);
      if (!g->Live) g->Grid->EndUpdate();
      g->Live = false;
      SetTitle(*g);
    }
    FillProblems();
    // A file written to while it was read shows no value.
    if (file_) file_->Unchanged(true);
  });
  auto stopped = [&](const QString& why) {
    // The page shows these grids later as they are: it says so every time.
    partial_ = true;
    note_ = AddNote(QStringLiteral("Visualização parcial: a leitura parou num erro; as grades "
                                   "mostram só o que foi lido até ali.\n") +
                        why,
                    lineWarning_ ? 1 : 0);
  };
  // The check's end, shown with its progress once the grids are whole; a
  // cancel meanwhile stops it (the grids stay whole).
  auto finishCheck = [&] {
    if (cancelRequested_ || reader.Cancelled()) return;
    QElapsedTimer t;
    t.start();
    for (;;) {
      check.Wait(lockstep ? 50 : 5);
      if (check.Done()) break;
      if (lockstep && !check.Asked()) continue;
      if (!Pump(check.Position(), dataSize, 1)) {
        check.Stop();
        break;
      }
      check.GiveTurn();
    }
    if (!rules_) rules_ = std::make_unique<TViewerRules>();
    if (check.Whole()) {
      const TCheckReport& report = check.Report();
      TakeCheck(report);
      // The bank rules the check applied, over the grids and in the list.
      rules_->Load(layoutPath, report);
    } else {
      // Cut short, it would tell of an end the file does not have.
      checkCancelled_ = true;
      rules_->Load(layoutPath, TCheckReport{});
    }
    checkS_ = static_cast<double>(t.nsecsElapsed()) / 1e9;
  };
  std::exception_ptr failure;
  {
    std::thread reading([&] {
      try {
        reader.Decode(layoutName.toStdString(), *data);
      } catch (...) {
        failure = std::current_exception();
      }
      loader.Finished();
    });
    // However the window's part ends, the reading stops before what it
    // uses goes.
    const auto joined = qScopeGuard([&] {
      loader.Stop();
      reading.join();
    });
    try {
      for (;;) {
        loader.Wait(lockstep ? 50 : 5);
        const bool done = loader.Done();
        if (lockstep && !done && !loader.Asked()) continue;
        loader.Merge(false);
        if (done) break;
        if (lockstep && OnProgressForTesting) OnProgressForTesting(reader);
        if (!Pump(loader.Position(), loader.Size(), 0)) loader.Stop();
        loader.GiveTurn();
      }
    } catch (const std::exception& e) {
      stopped(FromCp1252(e.what()));
      throw;
    }
  }
  try {
    loader.Merge(true);
    if (failure) std::rethrow_exception(failure);
  } catch (const EDecodeError& e) {
    finishCheck();
    const QString why = FailureText(e, dataPath);
    stopped(why);
    throw std::runtime_error(ToCp1252(why));
  } catch (const std::exception& e) {
    stopped(FromCp1252(e.what()));
    throw;
  }
  partial_ = reader.Cancelled();
  if (!shownEarly_) firstScreenS_ = static_cast<double>(sinceAsked.nsecsElapsed()) / 1e9;
  setRows();
  FinishLayout();
  finishCheck();
  if (checkCancelled_ && !partial_)
    checkNote_ = AddNote(QStringLiteral("A conferência das linhas com o layout foi cancelada: as grades estão "
                           "completas, mas linhas de outro tamanho não foram procuradas."),
            0);
}

void TDataViewer::OnFailure(std::size_t record, std::uint64_t lineStart,
                            const EDecodeError& failure) {
  // A line is told once, at its first field that fails.
  if (failure.Line == lastFailedLine_) return;
  lastFailedLine_ = failure.Line;
  ++failedLines_;
  if (failed_.size() >= kMaxListed) return;
  FailedLine f;
  f.Line = failure.Line;
  f.Offset = lineStart;
  f.Record = record;
  f.Field = failure.Field;
  failed_.push_back(std::move(f));
  Problem p = ProblemOf(failure, std::string());
  p.File.clear();
  failedProblems_.push_back(std::move(p));
}

void TDataViewer::FillProblems() {
  std::vector<Problem> all = checkProblems_;
  itemLines_.clear();
  itemRecords_.clear();
  itemFields_.clear();
  for (const Problem& p : checkProblems_) {
    itemLines_.push_back(p.Line);
    itemRecords_.push_back(-1);
    itemFields_.emplace_back();
  }
  for (std::size_t i = 0; i < failed_.size(); ++i) {
    all.push_back(failedProblems_[i]);
    itemLines_.push_back(failed_[i].Line);
    itemRecords_.push_back(failed_[i].Record == TFileReader::kNoIndex
                               ? -1
                               : static_cast<int>(failed_[i].Record));
    itemFields_.push_back(failed_[i].Field);
  }
  if (rules_) {
    // Then the broken bank rules, each going to its cell.
    for (const Problem& p : rules_->Listed()) {
      all.push_back(p);
      itemLines_.push_back(p.Line);
      itemRecords_.push_back(p.RecordIndex);
      itemFields_.push_back(p.Field);
    }
    rules_->Attach(*this);
  }
  ShowProblems(*problems_, all);
  // As tall as its items, up to ten of them and a third of the window;
  // more scroll, and its bar makes it taller.
  problemsBar_->Fit(10, std::max(problems_->window()->height() / 3, 1));
  delete failedNote_;
  failedNote_ = nullptr;
  if (failedLines_ == 0) return;
  QString text =
      failedLines_ == 1
          ? QStringLiteral("1 linha não pôde ser lida e ficou de fora das grades")
          : QStringLiteral("%1 linhas não puderam ser lidas e ficaram de fora das grades")
                .arg(failedLines_);
  text += QStringLiteral(": veja a lista de problemas abaixo (clique duas vezes para ir à linha).");
  if (failedLines_ > static_cast<std::int64_t>(failed_.size()))
    text += QStringLiteral(" A lista mostra as %1 primeiras.").arg(failed_.size());
  failedNote_ = AddNote(text, 0);
}

void TDataViewer::GoToProblem(int item) {
  if (item < 0 || static_cast<std::size_t>(item) >= itemLines_.size()) return;
  const auto i = static_cast<std::size_t>(item);
  GoToLine(itemLines_[i], itemRecords_[i], itemFields_[i]);
  // A line left out of the grids is shown in the strip all the same.
  const std::size_t firstFailed = checkProblems_.size();
  if (i >= firstFailed && i - firstFailed < failed_.size()) {
    const FailedLine& f = failed_[i - firstFailed];
    rawGrid_ = nullptr;
    ShowRaw(f.Line, f.Offset, f.Record, f.Field);
  }
}

bool TDataViewer::GoToLine(std::int64_t line, int record, const std::string& field) {
  GridInfo* target = nullptr;
  std::size_t row = 0;
  for (auto& g : grids_) {
    const std::size_t r = g->Rows->RowAtLine(line);
    if (r < g->Rows->DataRows() && g->Rows->RowLine(r) == line) {
      target = g.get();
      row = r;
      break;
    }
  }
  // Not in a grid: the row nearest it is shown, and the strip shows the
  // line's own bytes (what made it fall out of the grids is in them).
  const bool outside = !target;
  const auto showOutside = qScopeGuard([this, outside, line] {
    if (outside) ShowRawOutside(line);
  });
  if (!target && record >= 0 && static_cast<std::size_t>(record) < gridOfRecord_.size()) {
    // A line left out: where it would stand in its record type's grid.
    for (auto& g : grids_)
      if (g.get() == gridOfRecord_[static_cast<std::size_t>(record)]) target = g.get();
    if (target) row = target->Rows->RowAtLine(line);
  }
  if (!target) {
    // The grid whose rows come nearest before the line.
    std::int64_t best = -1;
    for (auto& g : grids_) {
      const std::size_t r = g->Rows->RowAtLine(line);
      if (r == 0) continue;
      const std::int64_t before = g->Rows->RowLine(r - 1);
      if (before > best) {
        best = before;
        target = g.get();
        row = r - 1;
      }
    }
  }
  if (!target) return false;
  TPalGrid& grid = *target->Grid;
  if (grid.RowCount() <= grid.FixedRows()) return false;
  if (target->Rows->Ordered()) {
    // Sorted or filtered: where that row is shown now.
    const std::int64_t shown = target->Rows->ShownRowOf(row);
    if (shown < 0) {
      toolsNote_->setText(QStringLiteral("A linha %1 está oculta pelo filtro da grade.")
                              .arg(QLocale().toString(line)));
      return false;
    }
    row = static_cast<std::size_t>(shown);
  }
  const int gridRow = std::clamp(static_cast<int>(std::min<std::size_t>(row, INT_MAX - 1)) + 1,
                                 grid.FixedRows(), grid.RowCount() - 1);
  int col = std::max(grid.Col(), grid.FixedCols());
  if (!field.empty()) {
    const QString name = FromCp1252(field);
    for (int c = grid.FixedCols(); c < grid.ColCount(); ++c)
      if (grid.Cells(c, 0) == name) col = c;
  }
  ShowCell(*target, gridRow, std::min(col, grid.ColCount() - 1), true);
  return true;
}

QString TDataViewer::SelectedText(const TPalGrid& grid) const {
  const QRect s = grid.Selection();
  const int left = std::max(0, s.left()), right = std::min(grid.ColCount() - 1, s.right());
  const int top = std::max(grid.FixedRows(), s.top());
  const int bottom = std::min(grid.RowCount() - 1, s.bottom());
  QString out;
  auto line = [&](int r) {
    for (int c = left; c <= right; ++c) {
      if (c > left) out += QLatin1Char('\t');
      out += grid.Cells(c, r);
    }
    out += QLatin1Char('\n');
  };
  // Whole columns bring their titles, as a table does.
  if (top == grid.FixedRows() && bottom == grid.RowCount() - 1 && bottom > top) line(0);
  for (int r = top; r <= bottom; ++r) line(r);
  return out;
}

void TDataViewer::CopyCells(const TPalGrid& grid) const {
  QApplication::clipboard()->setText(SelectedText(grid));
}

void TDataViewer::SelectAll(TPalGrid& grid) {
  if (grid.RowCount() <= grid.FixedRows()) return;
  grid.FocusCell(grid.FixedCols(), grid.FixedRows(), true, false);
  grid.FocusCell(grid.ColCount() - 1, grid.RowCount() - 1, false, false);
  grid.InvalidateGrid();
}

QString TDataViewer::ColumnSummary(const TPalGrid& grid, int col) const {
  const GridInfo* g = nullptr;
  for (const auto& gi : grids_)
    if (gi->Grid == &grid) g = gi.get();
  if (!g) return {};
  // On the caller's thread, the rows read by the workers all the same.
  TViewerOrder::Request request = OrderRequest(*g, StateOf(*g), true, col);
  const TViewerOrder::Options options = OrderOptions(request.Count);
  TViewerOrder order(file_.get(), std::move(request), options);
  while (!order.Done()) order.Wait(100);
  if (order.FileChanged() || order.Failed()) return {};
  return SummaryText(grid, col, order.Summary());
}

QString TDataViewer::SummaryText(const TPalGrid& grid, int col,
                                 const TViewerOrder::TSummary& s) const {
  const QLocale locale;
  int decimals = 0;
  if (file_ && col >= grid.FixedCols()) {
    const std::string name = ToCp1252(grid.Cells(col, 0));
    for (const TDetailParams& r : file_->Records())
      for (const TField& f : r.Fields)
        if (f.IsField && f.Name == name) decimals = std::max(decimals, f.Decimals);
  }
  const auto& byCount = s.ByCount;
  QStringList out;
  out << QStringLiteral("Coluna %1: %2 linhas, %3 com valor, %4 %5")
             .arg(grid.Cells(col, 0), locale.toString(static_cast<qulonglong>(s.Rows)),
                  locale.toString(static_cast<qulonglong>(s.Filled)),
                  locale.toString(static_cast<qulonglong>(byCount.size())),
                  byCount.size() == 1 ? QStringLiteral("valor distinto")
                                      : QStringLiteral("valores distintos"));
  if (s.Numbers > 0)
    out << QStringLiteral("Soma: %1    Menor: %2    Maior: %3")
               .arg(locale.toString(static_cast<double>(s.Sum), 'f', decimals),
                    locale.toString(s.Least, 'f', decimals), locale.toString(s.Most, 'f', decimals));
  constexpr std::size_t kListed = 50;
  for (std::size_t i = 0; i < byCount.size() && i < kListed; ++i)
    out << QStringLiteral("%1\t%2")
               .arg(locale.toString(static_cast<qulonglong>(byCount[i].second)),
                    byCount[i].first.empty() ? QStringLiteral("(vazio)")
                                             : QString::fromUtf8(byCount[i].first));
  if (byCount.size() > kListed)
    out << QStringLiteral("... e mais %1 valores")
               .arg(locale.toString(static_cast<qulonglong>(byCount.size() - kListed)));
  return out.join(QLatin1Char('\n'));
}

void TDataViewer::ShowSummary() {
  TPalGrid* grid = CurrentGrid();
  if (!grid || grid->Col() < grid->FixedCols()) {
    toolsNote_->setText(QStringLiteral("Clique antes numa célula da coluna a resumir."));
    return;
  }
  toolsNote_->clear();
  SummarizeGrid(*grid, grid->Col());
}

void TDataViewer::SummarizeGrid(TPalGrid& grid, int col) {
  CancelOrder();
  if (GridInfo* g = InfoOf(&grid)) RunOrder(*g, OrderRequest(*g, StateOf(*g), true, col), StateOf(*g));
}

TValueKind TDataViewer::KindOfColumn(const TPalGrid& grid, int col) const {
  if (!file_ || col < grid.FixedCols()) return TValueKind::Number;  // the line numbers
  const std::string name = ToCp1252(grid.Cells(col, 0));
  for (const TDetailParams& r : file_->Records())
    for (const TField& f : r.Fields)
      if (f.IsField && f.Name == name) return f.Format.Kind();
  return TValueKind::Text;
}

void TDataViewer::SortBy(GridInfo& g, int col) {
  OrderState next = SupersedeOrder(g);
  if (col <= 0) {
    next.SortCol = 0;  // "Linha": the file's order
    next.Descending = false;
  } else if (next.SortCol == col) {
    next.Descending = !next.Descending;
  } else {
    next.SortCol = col;
    next.Descending = false;
  }
  Reorder(g, std::move(next));
}

void TDataViewer::ApplyFilter() {
  TPalGrid* grid = CurrentGrid();
  if (!grid) {
    toolsNote_->setText(QStringLiteral("Clique antes numa célula da coluna a filtrar."));
    return;
  }
  toolsNote_->clear();
  FilterGrid(*grid, std::max(grid->Col(), grid->FixedCols()), filterText_->text(),
             filterMode_->currentIndex() == 1);
}

void TDataViewer::FilterGrid(TPalGrid& grid, int col, const QString& text, bool equals) {
  GridInfo* g = InfoOf(&grid);
  if (!g) return;
  OrderState next = SupersedeOrder(*g);
  if (text.isEmpty()) {
    next.FilterCol = -1;
    next.FilterText.clear();
  } else {
    next.FilterCol = col;
    next.FilterText = text.toUtf8().toStdString();
    next.FilterEquals = equals;
  }
  Reorder(*g, std::move(next));
}

void TDataViewer::SortGrid(TPalGrid& grid, int col) {
  if (GridInfo* g = InfoOf(&grid)) SortBy(*g, col);
}

TDataViewer::OrderState TDataViewer::StateOf(const GridInfo& g) {
  return {g.SortCol, g.Descending, g.FilterCol, g.FilterEquals, g.FilterText};
}

TViewerOrder::Request TDataViewer::OrderRequest(const GridInfo& g, const OrderState& state,
                                               bool summary, int col) const {
  TViewerOrder::Request q;
  q.Rows = g.Rows.get();
  q.Summary = summary;
  if (summary) {
    // A filter that keeps nothing shows one empty row: no row to count.
    q.Count = g.Rows->FilteredEmpty() ? 0
              : static_cast<std::size_t>(std::max(0, g.Grid->RowCount() - g.Grid->FixedRows()));
  } else {
    q.Count = g.AllRows;
    if (state.FilterCol >= 0 && !state.FilterText.empty()) {
      q.FilterCol = state.FilterCol;
      q.FilterText = state.FilterText;
      q.FilterEquals = state.FilterEquals;
    }
    q.Descending = state.Descending;
  }
  q.SortCol = summary ? col : state.SortCol;
  if (summary || q.SortCol > 0) q.Kind = KindOfColumn(*g.Grid, q.SortCol);
  const QString sep = QLocale().decimalPoint();
  q.DecimalSeparator = sep.isEmpty() ? ',' : static_cast<char>(sep.at(0).toLatin1());
  if (file_) q.DatePattern = file_->Locale().ShortDateFormat;
  return q;
}

TViewerOrder::Options TDataViewer::OrderOptions(std::size_t rows) const {
  TViewerOrder::Options o;
  o.Threads = OrderThreads > 0
                  ? OrderThreads
                  : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  o.PartRows = OrderPartRows;
  // While a file is read its rows grow: only the window's thread reads them.
  o.AtOnce = loading_ || rows < OrderAtOnceRows;
  o.OnPart = OnOrderPartForTesting;
  return o;
}

void TDataViewer::Reorder(GridInfo& g, OrderState next) {
  ResetSearch();  // its threads read these rows, and its matches go with their order
  if ((next.FilterCol < 0 || next.FilterText.empty()) && next.SortCol <= 0) {
    SetState(g, next);
    ApplyOrder(g, {});  // the file's order: nothing to read
    return;
  }
  TViewerOrder::Request request = OrderRequest(g, next, false, next.SortCol);
  RunOrder(g, std::move(request), std::move(next));
}

void TDataViewer::SetState(GridInfo& g, const OrderState& s) {
  g.SortCol = s.SortCol;
  g.Descending = s.Descending;
  g.FilterCol = s.FilterCol;
  g.FilterEquals = s.FilterEquals;
  g.FilterText = s.FilterText;
}

void TDataViewer::RunOrder(GridInfo& g, TViewerOrder::Request request, OrderState next) {
  const bool summary = request.Summary;
  orderOf_ = &g;
  orderCol_ = request.SortCol;
  orderNext_ = std::move(next);
  const TViewerOrder::Options options = OrderOptions(summary ? request.Count : g.AllRows);
  try {
    order_ = std::make_unique<TViewerOrder>(file_.get(), std::move(request), options);
  } catch (const std::exception& e) {
    CancelOrder();
    toolsNote_->setText((summary ? QStringLiteral("Não foi possível resumir: ")
                                 : QStringLiteral("Não foi possível ordenar nem filtrar: ")) +
                        FromCp1252(e.what()));
    return;
  }
  if (!order_->Done()) {
    // Behind the window: its progress in the note, Esc stops it.
    if (!orderTimer_) {
      orderTimer_ = std::make_unique<QTimer>();
      orderTimer_->setInterval(20);
      QObject::connect(orderTimer_.get(), &QTimer::timeout, [this] { OrderTick(); });
    }
    if (!orderEsc_) {
      QWidget* page = scb_->parentWidget() ? scb_->parentWidget() : scb_;
      orderEsc_ = new QShortcut(QKeySequence(Qt::Key_Escape), page);
      orderEsc_->setContext(Qt::WidgetWithChildrenShortcut);
      shortcuts_.emplace_back(orderEsc_.data());
      QObject::connect(orderEsc_.data(), &QShortcut::activated, container_,
                       [this] { EscapeOrder(); });
    }
    HoldEsc(true);
    orderTimer_->start();
  }
  OrderTick();
}

void TDataViewer::OrderTick() {
  if (!order_) return;
  const TViewerOrder::Request& q = order_->Asked();
  if (!order_->Done()) {
    const QString what = q.Summary ? QStringLiteral("Resumindo")
                         : q.SortCol > 0 ? QStringLiteral("Ordenando")
                                         : QStringLiteral("Filtrando");
    toolsNote_->setText(QStringLiteral("%1... %2% (Esc cancela)")
                            .arg(what)
                            .arg(static_cast<int>(order_->Progress() * 100)));
    return;
  }
  const bool behind = orderTimer_ && orderTimer_->isActive();
  std::unique_ptr<TViewerOrder> done = std::move(order_);
  done->Cancel();  // joins the threads, all of them past their work
  GridInfo& g = *orderOf_;
  const bool summary = q.Summary;
  const int col = orderCol_;
  const OrderState next = std::move(orderNext_);
  if (done->FileChanged() || done->Failed()) {
    const bool changed = done->FileChanged();
    if (changed && file_) file_->MarkChanged();
    CancelOrder();  // the grid as it was
    toolsNote_->setText(QStringLiteral("Não foi possível %1: %2")
                            .arg(summary ? QStringLiteral("resumir")
                                         : QStringLiteral("ordenar nem filtrar"),
                                 changed ? QStringLiteral("o arquivo mudou no disco")
                                         : QStringLiteral("falta memória")));
    return;
  }
  CancelOrder();  // nothing runs now: the timer and Esc stop
  if (behind) toolsNote_->clear();
  if (summary) {
    summary_->setPlainText(SummaryText(*g.Grid, col, done->Summary()));
    summary_->setVisible(true);
    summary_->setFocus(Qt::OtherFocusReason);
  } else {
    SetState(g, next);
    ApplyOrder(g, done->TakeOrder());
  }
}

void TDataViewer::HoldEsc(bool running) {
  if (orderEsc_) orderEsc_->setEnabled(running);
  // The rows shown are about to change: an export now would write some in
  // the old order and some in the new.
  if (exportButton_) exportButton_->setEnabled(!running && !loading_);
  // The search bar's Esc would make the key mean two things: while this
  // runs it is this one's.
  if (searchBar_)
    for (QShortcut* s : searchBar_->findChildren<QShortcut*>())
      if (s->key() == QKeySequence(Qt::Key_Escape)) s->setEnabled(!running);
}

bool TDataViewer::EscapeOrder() {
  if (!order_) return false;
  CancelOrder();
  toolsNote_->setText(QStringLiteral("Cancelado; a grade ficou como estava."));
  return true;
}

TDataViewer::OrderState TDataViewer::SupersedeOrder(GridInfo& g) {
  if (order_ && orderOf_ == &g && !order_->Asked().Summary) {
    // What the user asked of this grid stands, and Esc still goes back to
    // the grid as it is shown.
    OrderState next = std::move(orderNext_);
    order_.reset();  // joins its threads
    orderOf_ = nullptr;
    if (orderTimer_) orderTimer_->stop();
    HoldEsc(false);
    return next;
  }
  CancelOrder();
  return StateOf(g);
}

void TDataViewer::CancelOrder() {
  if (orderTimer_) orderTimer_->stop();
  HoldEsc(false);
  if (!order_) {
    orderOf_ = nullptr;
    return;
  }
  const bool behind = order_->Threads() > 0;
  order_.reset();  // joins its threads; the grid was never touched
  orderOf_ = nullptr;
  if (behind && toolsNote_) toolsNote_->clear();
}

void TDataViewer::ApplyOrder(GridInfo& g, std::vector<std::uint32_t> order) {
  ResetSearch();  // its threads read the order changed here
  TPalGrid& grid = *g.Grid;
  TViewerRows& rows = *g.Rows;
  const std::size_t keepRow = grid.Row() >= 1 ? DataRowOf(g, grid.Row()) : 0;
  const bool ordered = (g.FilterCol >= 0 && !g.FilterText.empty()) || g.SortCol > 0;
  const std::size_t shown = ordered ? order.size() : g.AllRows;
  rows.SetFilteredEmpty(ordered && order.empty());
  rows.SetOrder(std::move(order));
  if (file_) file_->Unchanged(true);  // what is painted next is checked again
  // One row at least: a grid of its titles alone would take them for data.
  grid.SetRowCount(1 + static_cast<int>(std::clamp<std::size_t>(shown, 1, INT_MAX - 1)));
  // The row the user was on stays current where it is still shown.
  const std::int64_t now = rows.ShownRowOf(keepRow);
  if (grid.RowCount() > 1)
    grid.FocusCell(std::max(grid.Col(), grid.FixedCols()),
                   now >= 0 ? static_cast<int>(now) + 1 : 1, true);
  grid.InvalidateGrid();
  SetTitle(g);
}

TDataViewer::GridInfo* TDataViewer::InfoOf(const TPalGrid* grid) {
  for (auto& g : grids_)
    if (g->Grid == grid) return g.get();
  return nullptr;
}

void TDataViewer::CellMoved(TPalGrid& grid) {
  current_ = &grid;
  GridInfo* g = InfoOf(&grid);
  if (!g || !file_ || !file_->HasLayout() || grid.Row() < grid.FixedRows()) return;
  const std::size_t row = DataRowOf(*g, grid.Row());
  std::uint64_t offset = 0;
  std::size_t record = 0;
  if (!g->Rows->RowStart(row, offset, record)) return;
  rawGrid_ = &grid;
  const int col = grid.Col();
  ShowRaw(g->Rows->RowLine(row), offset, record,
          col >= grid.FixedCols() ? ToCp1252(grid.Cells(col, 0)) : std::string());
}

bool TDataViewer::ShowRawOutside(std::int64_t line) {
  if (!file_ || line < 1) return false;
  // The nearest row before the line whose start is known; else the file's
  // start.
  std::int64_t fromLine = 1;
  std::uint64_t from = 0;
  for (auto& g : grids_) {
    // The last row before it that has a line (a row of no line is passed).
    std::size_t r = g->Rows->RowAtLine(line);
    for (int back = 0; r > 0 && g->Rows->RowLine(r - 1) <= 0 && back < 64; ++back) --r;
    if (r == 0) continue;
    const std::int64_t before = g->Rows->RowLine(r - 1);
    std::uint64_t offset = 0;
    std::size_t record = 0;
    if (before >= fromLine && before < line && g->Rows->RowStart(r - 1, offset, record)) {
      fromLine = before;
      from = offset;
    }
  }
  constexpr std::size_t kMost = 64 << 10;
  std::uint64_t start = 0, whole = 0;
  std::string bytes;
  if (!file_->ReadLineAfter(from, line - fromLine, kMost, start, bytes, whole) || bytes.empty()) {
    rawTitle_->setText(QStringLiteral("A linha %1 não pôde ser mostrada: ela fica longe demais "
                                      "da linha mais próxima das grades.")
                           .arg(QLocale().toString(line)));
    rawTitle_->setVisible(true);
    return false;
  }
  const std::string& end = file_->Params().LineTerminator;
  const bool cut = whole > bytes.size();
  const std::size_t endSize =
      !cut && bytes.size() >= end.size() &&
              bytes.compare(bytes.size() - end.size(), end.size(), end) == 0
          ? end.size()
          : 0;
  // Its whole length, whatever of it is shown.
  const std::uint64_t length = cut ? whole : whole - endSize;
  rawRecord_ = static_cast<std::size_t>(-1);  // no field to go to from its bytes
  const std::size_t shown = bytes.size();
  raw_->SetLine(line, std::move(bytes), {}, 0, endSize);
  QString title =
      QStringLiteral("Linha %1, fora das grades: %2 bytes%3, lidos como estão no arquivo "
                     "(nenhum tipo de registro a leu)")
          .arg(QLocale().toString(line))
          .arg(QLocale().toString(static_cast<qulonglong>(length)))
          .arg(cut ? QStringLiteral(" com o fim de linha") : QStringLiteral(" antes do fim de linha"));
  if (cut)
    title += QStringLiteral("; mostrados os primeiros %1")
                 .arg(QLocale().toString(static_cast<qulonglong>(shown)));
  rawTitle_->setText(title);
  rawTitle_->setVisible(true);
  rawScroll_->setVisible(true);
  return true;
}

void TDataViewer::ShowRaw(std::int64_t line, std::uint64_t offset, std::size_t record,
                          const std::string& field) {
  std::string bytes;
  if (!file_ || record >= file_->Records().size() || !file_->ReadRaw(offset, record, bytes)) {
    raw_->ClearLine();
    rawTitle_->clear();
    return;
  }
  rawRecord_ = record;
  const TDetailParams& rec = file_->Records()[record];
  raw_->SetLine(line, std::move(bytes), rec.Fields, rec.LineSize,
                file_->Params().LineTerminator.size());
  // The entry of the field: the last of that name, whose value the cell shows.
  int entry = -1, column = 1, first = 0, size = 0;
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    if (rec.Fields[k].IsField && rec.Fields[k].Name == field) {
      entry = static_cast<int>(k);
      first = column;
      size = rec.Fields[k].Size;
    }
    column += std::max(rec.Fields[k].Size, 0);
  }
  raw_->SetCurrentEntry(entry);
  QString title = QStringLiteral("Linha %1").arg(QLocale().toString(line));
  const std::string& id = rec.LineId;
  title += QStringLiteral(" (registro \"%1\"").arg(FromCp1252(id));
  if (record < recordNames_.size() && !recordNames_[record].empty())
    title += QStringLiteral(" %1").arg(FromCp1252(recordNames_[record]));
  title += QStringLiteral(")");
  if (entry >= 0)
    title += size > 1 ? QStringLiteral(": campo %1, colunas %2-%3")
                            .arg(FromCp1252(field))
                            .arg(first)
                            .arg(first + size - 1)
                      : QStringLiteral(": campo %1, coluna %2").arg(FromCp1252(field)).arg(first);
  bool uncovered = false;
  for (int c = 1; c <= rec.LineSize && !uncovered; ++c) uncovered = raw_->Uncovered(c);
  if (uncovered) title += QStringLiteral("  —  em vermelho: colunas que nenhum campo lê");
  rawTitle_->setText(title);
  rawTitle_->setVisible(true);
  rawScroll_->setVisible(true);
  if (entry >= 0) {
    const QRect at = raw_->ColumnRect(first).united(raw_->ColumnRect(first + std::max(size, 1) - 1));
    rawScroll_->ensureVisible(at.center().x(), at.center().y(), at.width() / 2 + 20, 0);
  }
}

void TDataViewer::ShowCell(GridInfo& g, int gridRow, int col, bool focus) {
  TPalGrid& grid = *g.Grid;
  if (g.Title && g.Title->isChecked()) g.Title->setChecked(false);
  current_ = &grid;
  grid.FocusCell(col, gridRow, true);
  if (focus) grid.setFocus(Qt::OtherFocusReason);
  scb_->ensureWidgetVisible(&grid, 0, 0);
}

void TDataViewer::TakeThePage(GridInfo& g) {
  bool alone = true;
  for (auto& other : grids_)
    if (other.get() != &g && other->Title && !other->Title->isChecked()) alone = false;
  // The others folded, it has the page up to its rows' height.
  for (auto& other : grids_)
    if (other->Title) other->Title->setChecked(other.get() != &g && !alone);
  current_ = g.Grid;
}

void TDataViewer::SetTitle(GridInfo& g) {
  if (!g.Title) return;
  int rows = std::max(0, g.Grid->RowCount() - g.Grid->FixedRows());
  if (!g.Rows->Ordered()) g.AllRows = static_cast<std::size_t>(rows);
  if (g.Rows->FilteredEmpty()) rows = 0;  // a filter that keeps nothing shows one empty row
  QString text = g.Hint.empty() ? QStringLiteral("(sem identificador)") : FromCp1252(g.Hint);
  if (!g.Name.empty()) text += QStringLiteral("  ") + FromCp1252(g.Name);
  const QLocale locale;
  if (g.FilterCol >= 0)
    text += QStringLiteral("  —  %1 de %2 linhas")
                .arg(locale.toString(rows), locale.toString(static_cast<qulonglong>(g.AllRows)));
  else
    text += QStringLiteral("  —  %1 %2")
                .arg(locale.toString(rows))
                .arg(rows == 1 ? QStringLiteral("linha") : QStringLiteral("linhas"));
  if (g.FilterCol >= 0)
    text += QStringLiteral("  —  filtro: %1 %2 \"%3\"")
                .arg(g.Grid->Cells(g.FilterCol, 0),
                     g.FilterEquals ? QStringLiteral("é igual a") : QStringLiteral("contém"),
                     QString::fromStdString(g.FilterText));
  if (g.SortCol > 0)
    text += QStringLiteral("  —  ordenada por %1 %2")
                .arg(g.Grid->Cells(g.SortCol, 0),
                     g.Descending ? QStringLiteral("▼") : QStringLiteral("▲"));
  g.Title->setText(text);
}

void TDataViewer::FitGrid(GridInfo& info) {
  TPalGrid* g = info.Grid;
  const std::size_t data = static_cast<std::size_t>(std::max(0, g->RowCount() - 1));
  const std::string last = data ? std::to_string(info.Rows->RowLine(data - 1)) : std::string();
  g->SetColWidths(0, std::max(ColumnWidth(last), ColumnWidth(ToCp1252(kLineTitle))));
  // The grids share the page: each no taller than its rows (and a
  // horizontal scroll bar); a short one shows them all, a long one at least
  // a screenful worth scrolling in (fewer for one that holds a small share
  // of the lines), and what the page has left goes to the long ones by
  // their share of the lines. Past that the page scrolls.
  const int frame = 2 * g->frameWidth();
  const int line = g->GridLineWidth();
  // Room for a horizontal scroll bar only when the columns need one.
  int columns = frame;
  for (int c = 0; c < g->ColCount(); ++c) columns += g->ColWidths(c) + line;
  const int bar = columns > scb_->viewport()->width()
                      ? g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g)
                      : 0;
  const int row = g->RowHeights(0) + line;  // each row and the line under it
  auto height = [&](int rows) { return rows * row + line + frame + bar; };
  std::size_t all = 0;
  for (const auto& other : grids_)
    all += static_cast<std::size_t>(std::max(0, other->Grid->RowCount() - 1));
  const double share = all ? static_cast<double>(data) / static_cast<double>(all) : 1.0;
  constexpr std::size_t kShort = 10;
  const int least = data <= kShort ? g->RowCount() : 1 + (share >= 0.05 ? 8 : 3);
  g->setMaximumHeight(height(g->RowCount()));
  g->setMinimumHeight(height(std::min(g->RowCount(), least)));
  const int stretch =
      data <= kShort ? 0 : std::clamp(static_cast<int>(std::lround(share * 100)), 1, 100);
  layout_->setStretchFactor(g, stretch);
  SetTitle(info);
}

void TDataViewer::ShowSoFar() {
  // The rows whole so far (the open one may take more values), painted
  // from the next turn of the window; the reading then goes on and the
  // grids take the rest as it comes and at its end.
  for (auto& g : grids_) {
    const std::size_t done = g->Rows->DataRows() > 1 ? g->Rows->DataRows() - 1 : 0;
    const bool some = !g->Grid->CellUtf8(1, 0).empty() && done > 0;
    g->Grid->setVisible(some && !(g->Title && g->Title->isChecked()));
    if (g->Title) g->Title->setVisible(some);
    g->Grid->SetRowCount(1 + static_cast<int>(std::clamp<std::size_t>(done, 1, INT_MAX - 1)));
    FitGrid(*g);
    if (!g->Live) {
      g->Grid->EndUpdate();
      g->Live = true;
    }
  }
  if (!shownEarly_) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    shownEarly_ = true;
    firstScreenS_ = static_cast<double>(timer_.nsecsElapsed()) / 1e9;
  }
}

void TDataViewer::FinishLayout() {
  // Grids that got no value.
  for (auto it = grids_.end(); it != grids_.begin();) {
    --it;
    TPalGrid* g = (*it)->Grid;
    if (g->RowCount() == 2 && g->CellUtf8(1, 0).empty()) {
      delete g;
      delete (*it)->Title;
      it = grids_.erase(it);
    }
  }
  const QString sep = QLocale().decimalPoint();
  const QChar decimal = sep.isEmpty() ? QChar('.') : sep.at(0);
  for (auto& info : grids_) {
    TPalGrid* g = info->Grid;
    QStringList cells;
    // The line number aside: it is no data.
    for (int c = 1; c < g->ColCount(); ++c) cells << g->Cells(c, g->RowCount() - 1);
    if (SignificantChars(cells.join(QStringLiteral("\r\n")), decimal).isEmpty())
      g->SetRowCount(g->RowCount() - 1);
    FitGrid(*info);
  }
  if (partial_)
    note_ = AddNote(QStringLiteral("Visualização parcial: a leitura do arquivo foi cancelada; "
                                   "as grades mostram só as linhas lidas até então."),
                    lineWarning_ ? 1 : 0);
}

std::vector<TDataViewer::ShownGrid> TDataViewer::ShownGrids() const {
  std::vector<ShownGrid> shown;
  for (const auto& g : grids_) {
    const int rows = g->Grid->RowCount() - 1;
    shown.push_back({g->Rows.get(),
                     g->Rows->FilteredEmpty() || rows < 0 ? 0 : static_cast<std::size_t>(rows),
                     g->SortCol != 0});
  }
  return shown;
}

}  // namespace ravelin
