#include "fedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "check/lint.h"
#include "dataviewer.h"
#include "errordisplay.h"
#include "fieldgrid.h"
#include "filewrite.h"
#include "fnewreg.h"
#include "icons.h"
#include "layout/fieldtable.h"
#include "layout/history.h"
#include "layout/procfile.h"
#include "layout/ruleitems.h"
#include "layout/writer.h"
#include "localesettings.h"
#include "problemlist.h"
#include "reportprint.h"
#include "rules/rules.h"
#include "rulesdialog.h"
#include "rulesedit.h"
#include "text/intconv.h"
#include "text/problem.h"

namespace ravelin {

namespace {

const QString kTitle = QStringLiteral("Editor de Lay-Out de Arquivo");
const QString kLayoutFilter = QStringLiteral("Lay-Out de Arquivo (*.rvl)");
// Return and remittance files first, whatever their extension of the three.
const QString kDataFilter = QStringLiteral(
    "Arquivos de Retorno e Remessa (*.ret *.rem *.txt);;"
    "Arquivo Texto (*.txt);;Arquivo de Remessa (*.rem);;Arquivo de Retorno (*.ret);;"
    "Todos os Arquivos (*)");

// Exception texts travel as code page 1252 bytes, like the layout's own strings, so the message is
// converted before it is thrown.
std::runtime_error Error(const QString& text) {
  return std::runtime_error(ToCp1252(text));
}

}  // namespace

// ---------------------------------------------------------------- window

TFEdit::TFEdit(const QString& historyPath, TDialogs dialogs)
    : histPath_(historyPath.isEmpty() ? DefaultHistoryPath() : historyPath),
      dialogs_(std::move(dialogs)) {
  BuildUi();
  viewer_ = std::make_unique<TDataViewer>(scbMain);
  // "Abrir outro arquivo" on the viewer page, or a data file dropped there.
  viewer_->OnOpenData = [this](const QString& dropped) {
    Guarded(
        [&] {
          const QString name =
              !dropped.isEmpty() ? dropped
                                 : dialogs_.OpenFile(
                                       this, QStringLiteral("Abrir Arquivo para Visualização"),
                                       kDataFilter, QFileInfo(DataFileName_).path());
          if (name.isEmpty() || FArquivo_.isEmpty()) return;
          DataFileName_ = name;
          viewer_->ShowDataFile(FArquivo_, DataFileName_);
        },
        this);
  };
  qApp->installEventFilter(this);
  MarkUnchanged();
  FitToScreen();
}

void TFEdit::FitToScreen() {
  // 730 by 538 where the screen has room; on a small screen, or one scaled
  // up (QT_SCALE_FACTOR=2 halves it), no more than it shows, centred on it.
  const QScreen* s = screen();
  if (!s) return;
  const QRect avail = s->availableGeometry();
  // The menu bar comes on top of the designed 538: the pages keep their room.
  resize(QSize(730, 538 + menuBar()->sizeHint().height()).boundedTo(avail.size()));
  move(avail.topLeft() + QPoint(std::max(0, (avail.width() - width()) / 2),
                                std::max(0, (avail.height() - height()) / 2)));
}

TFEdit::~TFEdit() {
  // The filter reads lsRegs on each event it sees, so it has to go before the child widgets are
  // destroyed.
  qApp->removeEventFilter(this);
  // The grid must not report leaving while the window goes away.
  sgCampos->OnExit = nullptr;
  sgCampos->OnRowExit = nullptr;
  sgCampos->OnCellChanged = nullptr;
  sgCampos->OnDeleteRow = nullptr;
  sgCampos->OnCellExit = nullptr;
}

// The lambda takes no arguments, so whatever the signal carries is dropped, and so is a command's
// result. Guarded keeps an exception from leaving the slot, since Qt does not support exceptions
// that travel through its signal delivery.
template <class Sender, class Signal, class Command>
void TFEdit::ConnectCommand(Sender* sender, Signal signal, Command command) {
  connect(sender, signal, this, [this, command] { Guarded([&] { (this->*command)(); }, this); });
}

void TFEdit::BuildUi() {
  setWindowTitle(kTitle + QStringLiteral("[*]"));
  resize(730, 538);
  setAcceptDrops(true);
  BuildToolBar();
  statusBar();  // there from the start, so the pages do not jump at the first message

  // Pages.
  PageControl1 = new TPageControl(this);
  setCentralWidget(PageControl1);
  tbsEdit = new QWidget;
  tbsDados = new QWidget;
  // The editor page scrolls where the screen is smaller than the page's
  // least size (a small or scaled-up screen); elsewhere it simply fills.
  auto* editScroll = new QScrollArea;
  editScroll->setFrameShape(QFrame::NoFrame);
  editScroll->setWidgetResizable(true);
  editScroll->setFocusPolicy(Qt::NoFocus);
  editScroll->setWidget(tbsEdit);
  PageControl1->addTab(editScroll, QStringLiteral("Editor"));
  PageControl1->addTab(tbsDados, QStringLiteral("Visualizar"));
  PageControl1->OnChanging = [this](int leaving, bool& allow) {
    PageControl1Changing(leaving, allow);
  };
  scbMain = new QScrollArea(tbsDados);
  // A data file dropped on the "Visualizar" tab or page is shown there.
  PageControl1->tabBar()->setAcceptDrops(true);
  tbsDados->setAcceptDrops(true);
  auto* dadosLayout = new QVBoxLayout(tbsDados);
  dadosLayout->setContentsMargins(0, 0, 0, 0);
  dadosLayout->addWidget(scbMain);

  // Editor page: formatting and records on top, fields below.
  auto* editLayout = new QVBoxLayout(tbsEdit);
  topStrip = new QWidget(tbsEdit);
  auto* strip = new QHBoxLayout(topStrip);
  strip->setContentsMargins(0, 0, 0, 0);
  editLayout->addWidget(topStrip);
  strip->addWidget(BuildFormatBox());
  strip->addWidget(BuildRecordsBox(), 1);
  editLayout->addWidget(BuildFieldsBox(), 1);
  lsProblems = new QListWidget(tbsEdit);
  lsProblems->setObjectName(QStringLiteral("lsProblems"));
  lsProblems->setToolTip(QStringLiteral("Problemas do layout: clique duas vezes para ir ao lugar"));
  lsProblems->setMaximumHeight(lsProblems->fontMetrics().height() * 6 + 8);
  lsProblems->hide();
  editLayout->addWidget(lsProblems, 0);
  connect(lsProblems, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Guarded([&] { ProblemDblClick(item); }, this); });
  // The strip keeps its height and stays on top while the fields are hidden;
  // 153 at the design font, more where the boxes need it.
  editLayout->addStretch(0);
  topStrip->setFixedHeight(std::max(153, topStrip->sizeHint().height()));
  gbFields->hide();
  SetupGrid();
  BuildMenus();
}

void TFEdit::BuildMenus() {
  // The toolbar's actions, with their mnemonics for the menus.
  const std::pair<QAction*, const char*> named[] = {
      {TBXItem1, "&Novo"},
      {TBXItem2, "Salvar &Como..."},
      {TBXItem3, "&Salvar"},
      {TBXSubmenuItem1, "&Abrir..."},
      {TBXItem5, "&Visualizar"},
      {TBXItem6, "&Imprimir Layout..."},
      {TBXItem7, "Salvar Layout como arquivo &texto..."}};
  for (const auto& [action, text] : named) action->setText(QString::fromUtf8(text));

  menuArquivo = menuBar()->addMenu(QStringLiteral("&Arquivo"));
  menuArquivo->addAction(TBXItem1);
  menuArquivo->addAction(TBXSubmenuItem1);
  QAction* recent = menuArquivo->addMenu(histMenu_);
  recent->setText(QStringLiteral("Arquivos r&ecentes"));
  menuArquivo->addSeparator();
  menuArquivo->addAction(TBXItem3);
  menuArquivo->addAction(TBXItem2);
  menuArquivo->addSeparator();
  menuArquivo->addAction(TBXItem6);
  menuArquivo->addAction(TBXItem7);
  menuArquivo->addSeparator();
  actQuit = menuArquivo->addAction(QStringLiteral("Sai&r"));
  actQuit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  connect(actQuit, &QAction::triggered, this, [this] { close(); });

  menuEditar = menuBar()->addMenu(QStringLiteral("&Editar"));
  menuEditar->addAction(actUndo);
  menuEditar->addAction(actRedo);
  menuEditar->addSeparator();
  actCut = menuEditar->addAction(QIcon::fromTheme(QStringLiteral("edit-cut")),
                                 QStringLiteral("Recor&tar"));
  actCut->setShortcut(QKeySequence::Cut);
  actCopy = menuEditar->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")),
                                  QStringLiteral("&Copiar"));
  actCopy->setShortcut(QKeySequence::Copy);
  actPaste = menuEditar->addAction(QIcon::fromTheme(QStringLiteral("edit-paste")),
                                   QStringLiteral("C&olar"));
  actPaste->setShortcut(QKeySequence::Paste);
  menuEditar->addSeparator();
  // Alt+Insert and Alt+Delete reach these from anywhere (eventFilter): the
  // menu names the keys without taking them.
  actInsertField = menuEditar->addAction(QStringLiteral("&Inserir campo\tAlt+Ins"));
  actDeleteField = menuEditar->addAction(QStringLiteral("E&xcluir campo\tAlt+Del"));
  menuEditar->addSeparator();
  actDuplicate = menuEditar->addAction(QStringLiteral("D&uplicar registro"));
  actDuplicate->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
  // The grid's copy keys work only where no text box takes them first.
  for (QAction* a : {actCut, actCopy, actPaste}) a->setShortcutContext(Qt::WindowShortcut);
  ConnectCommand(actCut, &QAction::triggered, &TFEdit::CutFields);
  ConnectCommand(actCopy, &QAction::triggered, &TFEdit::CopyFields);
  ConnectCommand(actPaste, &QAction::triggered, &TFEdit::PasteFields);
  ConnectCommand(actInsertField, &QAction::triggered, &TFEdit::sbInsClick);
  ConnectCommand(actDeleteField, &QAction::triggered, &TFEdit::sbDelClick);
  ConnectCommand(actDuplicate, &QAction::triggered, &TFEdit::DuplicateRecordClick);

  menuExibir = menuBar()->addMenu(QStringLiteral("E&xibir"));
  actShowEditor = menuExibir->addAction(QStringLiteral("&Editor"));
  actShowEditor->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
  actShowViewer = menuExibir->addAction(QStringLiteral("&Visualizar"));
  actShowViewer->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
  for (QAction* a : {actShowEditor, actShowViewer}) a->setCheckable(true);
  actShowEditor->setChecked(true);
  connect(actShowEditor, &QAction::triggered, this, [this] {
    Guarded([this] { PageControl1->ChangePage(0); }, this);
    actShowEditor->setChecked(PageControl1->currentIndex() == 0);
  });
  connect(actShowViewer, &QAction::triggered, this, [this] {
    Guarded([this] { PageControl1->ChangePage(1); }, this);
    actShowViewer->setChecked(PageControl1->currentIndex() == 1);
  });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    actShowEditor->setChecked(page == 0);
    actShowViewer->setChecked(page == 1);
  });

  // Context menus: the commands that apply where the click was.
  recordsMenu = new QMenu(this);
  QAction* add = recordsMenu->addAction(QStringLiteral("&Incluir registro..."));
  QAction* change = recordsMenu->addAction(QStringLiteral("&Alterar registro..."));
  recordsMenu->addAction(actDuplicate);
  QAction* remove = recordsMenu->addAction(QStringLiteral("&Excluir registro"));
  recordsMenu->addSeparator();
  recordsMenu->addAction(actUndo);
  recordsMenu->addAction(actRedo);
  ConnectCommand(add, &QAction::triggered, &TFEdit::btIncClick);
  ConnectCommand(change, &QAction::triggered, &TFEdit::lsRegsDblClick);
  ConnectCommand(remove, &QAction::triggered, &TFEdit::btExcClick);
  lsRegs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lsRegs, &QWidget::customContextMenuRequested, this, [this, change, remove](QPoint at) {
    const bool on = SelectedRecord() >= 0;
    for (QAction* a : {change, remove, actDuplicate}) a->setEnabled(on);
    recordsMenu->popup(lsRegs->viewport()->mapToGlobal(at));
  });

  fieldsMenu = new QMenu(this);
  fieldsMenu->addAction(actCut);
  fieldsMenu->addAction(actCopy);
  fieldsMenu->addAction(actPaste);
  fieldsMenu->addSeparator();
  fieldsMenu->addAction(actInsertField);
  fieldsMenu->addAction(actDeleteField);
  QAction* up = fieldsMenu->addAction(QStringLiteral("&Subir campo\tAlt+Up"));
  QAction* down = fieldsMenu->addAction(QStringLiteral("D&escer campo\tAlt+Down"));
  fieldsMenu->addSeparator();
  fieldsMenu->addAction(actUndo);
  fieldsMenu->addAction(actRedo);
  ConnectCommand(up, &QAction::triggered, &TFEdit::SpeedButton1Click);
  ConnectCommand(down, &QAction::triggered, &TFEdit::SpeedButton2Click);
  sgCampos->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sgCampos, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
    // The row under the pointer becomes current first, as a left click makes it.
    const QPoint cell = sgCampos->MouseCoord(at.x(), at.y());
    const auto [first, last] = sgCampos->SelectedRows();
    // A click on the rows picked keeps them picked, for the command chosen.
    if (cell.y() >= 1 && cell.y() < sgCampos->RowCount() && (cell.y() < first || cell.y() > last))
      sgCampos->FocusCell(std::max(sgCampos->Col(), static_cast<int>(fcName)), cell.y(), true);
    fieldsMenu->popup(sgCampos->viewport()->mapToGlobal(at));
  });
  // While a menu shows, the commands that would do nothing there are greyed
  // (no record type shown, nothing to paste); closed, every key works again
  // and the command itself does nothing where it cannot.
  for (QMenu* m : {menuEditar, fieldsMenu, recordsMenu}) {
    connect(m, &QMenu::aboutToShow, this, [this] { EnableEditCommands(false); });
    connect(m, &QMenu::aboutToHide, this, [this] { EnableEditCommands(true); });
  }
}

void TFEdit::BuildToolBar() {
  auto* bar = new QToolBar(QStringLiteral("Ravelin Bar"), this);
  bar->setObjectName(QStringLiteral("RavelinBar"));
  bar->setMovable(false);
  bar->setIconSize(QSize(24, 24));
  bar->setStyleSheet(QStringLiteral(
      "QToolBar { border: 0; spacing: 2px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
      "stop:0 #fdfdfe, stop:1 #d8dde8); }"));
  addToolBar(Qt::TopToolBarArea, bar);
  TBXItem1 = bar->addAction(MakeToolIcon(TToolIcon::New), QString());
  TBXItem1->setToolTip(QStringLiteral("Novo"));
  TBXItem2 = bar->addAction(MakeToolIcon(TToolIcon::SaveAs), QString());
  TBXItem2->setToolTip(QStringLiteral("Salvar Como"));
  TBXItem3 = bar->addAction(MakeToolIcon(TToolIcon::Save), QString());
  TBXItem3->setToolTip(QStringLiteral("Salvar"));
  histMenu_ = new QMenu(this);
  openButton = new QToolButton(bar);
  TBXSubmenuItem1 = new QAction(MakeToolIcon(TToolIcon::Open), QString(), this);
  TBXSubmenuItem1->setToolTip(QStringLiteral("Abrir"));
  openButton->setDefaultAction(TBXSubmenuItem1);
  openButton->setMenu(histMenu_);
  openButton->setPopupMode(QToolButton::MenuButtonPopup);
  bar->addWidget(openButton);
  TBXItem5 = bar->addAction(MakeToolIcon(TToolIcon::View), QString());
  TBXItem5->setToolTip(QStringLiteral("Visualizar"));
  TBXItem6 = bar->addAction(MakeToolIcon(TToolIcon::Print), QString());
  TBXItem6->setToolTip(QStringLiteral("Imprimir Layout"));
  TBXItem7 = bar->addAction(MakeToolIcon(TToolIcon::ExportText), QString());
  TBXItem7->setToolTip(QStringLiteral("Salvar Layout como arquivo texto"));
  // The desktop's icon theme where there is one; our own drawings otherwise.
  const std::pair<QAction*, const char*> themed[] = {
      {TBXItem1, "document-new"},         {TBXItem2, "document-save-as"},
      {TBXItem3, "document-save"},        {TBXSubmenuItem1, "document-open"},
      {TBXItem5, "x-office-spreadsheet"}, {TBXItem6, "document-print"},
      {TBXItem7, "document-export"}};
  for (const auto& [action, name] : themed)
    action->setIcon(QIcon::fromTheme(QString::fromLatin1(name), action->icon()));
  TBXItem1->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  TBXSubmenuItem1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  TBXItem3->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  TBXItem2->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  TBXItem6->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
  for (QAction* a : {TBXItem1, TBXItem2, TBXItem3, TBXSubmenuItem1, TBXItem5, TBXItem6, TBXItem7}) {
    a->setText(a->toolTip());
    // The described hint, and the shortcut where there is one.
    if (!a->shortcut().isEmpty())
      a->setToolTip(QStringLiteral("%1 (%2)").arg(
          a->text(), a->shortcut().toString(QKeySequence::NativeText)));
  }
  addAction(TBXSubmenuItem1);  // its shortcut works although a tool button holds it
  connect(TBXItem1, &QAction::triggered, this, [this] {
    Guarded(
        [this] {
          if (AskToSave()) NewLayout();
        },
        this);
  });
  ConnectCommand(TBXItem2, &QAction::triggered, &TFEdit::SalvarComo);
  ConnectCommand(TBXItem3, &QAction::triggered, &TFEdit::Salvar);
  ConnectCommand(TBXSubmenuItem1, &QAction::triggered, &TFEdit::Abrir);
  ConnectCommand(TBXItem5, &QAction::triggered, &TFEdit::Visualizar);
  ConnectCommand(TBXItem6, &QAction::triggered, &TFEdit::PrintLayout);
  ConnectCommand(TBXItem7, &QAction::triggered, &TFEdit::TBXItem7Click);

  bar->addSeparator();
  actUndo =
      bar->addAction(QIcon::fromTheme(QStringLiteral("edit-undo"), MakeToolIcon(TToolIcon::Undo)),
                     QStringLiteral("&Desfazer"));
  actUndo->setObjectName(QStringLiteral("actUndo"));
  actUndo->setShortcuts(QKeySequence::Undo);
  actRedo =
      bar->addAction(QIcon::fromTheme(QStringLiteral("edit-redo"), MakeToolIcon(TToolIcon::Redo)),
                     QStringLiteral("&Refazer"));
  actRedo->setObjectName(QStringLiteral("actRedo"));
  actRedo->setShortcuts(
      {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
  ConnectCommand(actUndo, &QAction::triggered, &TFEdit::Undo);
  ConnectCommand(actRedo, &QAction::triggered, &TFEdit::Redo);
  QUndoStack& stack = doc_.Stack();
  connect(&stack, &QUndoStack::indexChanged, this, [this] { UpdateUndoActions(); });
  connect(&stack, &QUndoStack::cleanChanged, this, [this] { setWindowModified(IsModified()); });
  UpdateUndoActions();
}

QGroupBox* TFEdit::BuildFormatBox() {
  auto* gbFormat = new QGroupBox(QStringLiteral(" Formatação "), tbsEdit);
  gbFormat->setFixedWidth(240);
  auto* form = new QFormLayout(gbFormat);
  edData = new QLineEdit(QStringLiteral("ddmmyyyy"), gbFormat);
  edDecimal = new QLineEdit(gbFormat);
  edDecimal->setMaxLength(1);
  edTrue = new QLineEdit(QStringLiteral("T"), gbFormat);
  edTrue->setMaxLength(1);
  edFalse = new QLineEdit(QStringLiteral("F"), gbFormat);
  edFalse->setMaxLength(1);
  cbEndLine = new QComboBox(gbFormat);
  cbEndLine->setEditable(true);
  cbEndLine->addItems({"CR", "LF", "LFCR", "CRLF"});
  cbEndLine->setCurrentText(QStringLiteral("CRLF"));
  // Each box's text goes to the document as it changes.
  const std::pair<QLineEdit*, TFormatItem> boxes[] = {{edData, TFormatItem::DateFormat},
                                                      {edDecimal, TFormatItem::DecimalSeparator},
                                                      {edTrue, TFormatItem::TrueText},
                                                      {edFalse, TFormatItem::FalseText}};
  for (const auto& [box, item] : boxes)
    connect(box, &QLineEdit::textChanged, this, [this, item = item](const QString& text) {
      if (showing_) return;
      doc_.SetFormatting(item, ToCp1252(text));
      UpdateModified();
    });
  connect(cbEndLine, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (showing_) return;
    doc_.SetFormatting(TFormatItem::LineTerminator, ToCp1252(text));
    UpdateModified();
  });
  form->addRow(QStringLiteral("&Data"), edData);
  form->addRow(QStringLiteral("Se&parador Decimal"), edDecimal);
  form->addRow(QStringLiteral("&Verdadeiro"), edTrue);
  form->addRow(QStringLiteral("&Falso"), edFalse);
  form->addRow(QStringLiteral("Fi&m de Registro"), cbEndLine);
  return gbFormat;
}

QGroupBox* TFEdit::BuildRecordsBox() {
  auto* gbRegs = new QGroupBox(QStringLiteral(" Registros "), tbsEdit);
  auto* regsLayout = new QVBoxLayout(gbRegs);
  lsRegs = new QListWidget(gbRegs);
  lsRegs->setMaximumHeight(110);
  regsLayout->addWidget(lsRegs);
  auto* regButtons = new QHBoxLayout;
  btInc = new QPushButton(QStringLiteral("I&nclui"), gbRegs);
  btExc = new QPushButton(QStringLiteral("Ex&clui"), gbRegs);
  btDup = new QPushButton(QStringLiteral("D&uplica"), gbRegs);
  btDup->setToolTip(QStringLiteral("Duplicar registro (Ctrl+D)"));
  regButtons->addWidget(btInc);
  regButtons->addWidget(btExc);
  regButtons->addWidget(btDup);
  regButtons->addStretch();
  regsLayout->addLayout(regButtons);
  // A mouse press makes the entry current before it selects it, the keyboard
  // selects before it makes it current: only the selection tells which
  // record the user chose.
  connect(lsRegs, &QListWidget::itemSelectionChanged, this, [this] {
    if (!selecting_) Guarded([this] { lsRegsClick(); }, this);
  });
  // A click on the entry already selected changes no selection, yet writes
  // the grid back and shows the record again.
  connect(lsRegs, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const int row = lsRegs->row(item);
    if (row == selectedAtPress_ && row == SelectedRecord())
      Guarded([this] { lsRegsClick(); }, this);
  });
  ConnectCommand(lsRegs, &QListWidget::itemDoubleClicked, &TFEdit::lsRegsDblClick);
  // A record type dragged to another place of the list moves there, as one
  // undo step; the list is then shown again from the document.
  lsRegs->setDragDropMode(QAbstractItemView::InternalMove);
  lsRegs->setDefaultDropAction(Qt::MoveAction);
  connect(lsRegs->model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
            if (showing_ || selecting_) return;
            const int to = row > start ? row - 1 : row;
            QMetaObject::invokeMethod(
                this,
                [this, start, to] {
                  Guarded(
                      [&] {
                        CommitGrid();
                        sgCampos->HideEditor();
                        FCurrentReg_ = -1;
                        doc_.MoveRecord(start, to);
                        Show({to, -1});
                      },
                      this);
                },
                Qt::QueuedConnection);
          });
  ConnectCommand(btInc, &QPushButton::clicked, &TFEdit::btIncClick);
  ConnectCommand(btExc, &QPushButton::clicked, &TFEdit::btExcClick);
  ConnectCommand(btDup, &QPushButton::clicked, &TFEdit::DuplicateRecordClick);
  return gbRegs;
}

QGroupBox* TFEdit::BuildFieldsBox() {
  gbFields = new QGroupBox(QStringLiteral(" Campos do Registro "), tbsEdit);
  auto* fieldsLayout = new QHBoxLayout(gbFields);
  sgCampos = new TPalGrid(gbFields);
  fieldsLayout->addWidget(sgCampos, 1);
  auto* side = new QVBoxLayout;
  auto tool = [this](const QString& text) {
    auto* b = new QToolButton(gbFields);
    b->setText(text);
    b->setFixedWidth(29);
    return b;
  };
  sbIns = tool(QStringLiteral("Ins"));
  sbDel = tool(QStringLiteral("Del"));
  SpeedButton1 = tool(QString());
  SpeedButton1->setArrowType(Qt::UpArrow);
  SpeedButton1->setToolTip(QStringLiteral("Sobe o campo"));
  SpeedButton2 = tool(QString());
  SpeedButton2->setArrowType(Qt::DownArrow);
  SpeedButton2->setToolTip(QStringLiteral("Desce o campo"));
  for (QToolButton* b : {sbIns, sbDel, SpeedButton1, SpeedButton2}) side->addWidget(b);
  side->addStretch();
  fieldsLayout->addLayout(side);
  ConnectCommand(sbIns, &QToolButton::clicked, &TFEdit::sbInsClick);
  ConnectCommand(sbDel, &QToolButton::clicked, &TFEdit::sbDelClick);
  ConnectCommand(SpeedButton1, &QToolButton::clicked, &TFEdit::SpeedButton1Click);
  ConnectCommand(SpeedButton2, &QToolButton::clicked, &TFEdit::SpeedButton2Click);
  return gbFields;
}

void TFEdit::SetupGrid() {
  TPalGrid* g = sgCampos;
  ConfigureFieldGrid(*g);
  // Shift picks whole rows for copy, cut, delete and move; a row dragged by
  // its Id cell (the rows picked with it) goes where it is dropped.
  g->SetRowRangeSelect(true);
  g->SetRowDragCol(fcId);
  g->OnDragRows = [this](TPalGrid&, int first, int count, int to) {
    Guarded(
        [&] {
          sgCampos->ForgetAppendedRow();  // moved rows are the user's own
          sgCampos->HideEditor();
          CommitGrid();
          MoveFieldRows(first - 1, count, to - 1);
        },
        this);
  };
  g->OnKeyPress = [this](TStringGridBase& grid, char16_t& key) {
    FilterFieldKey(grid.Col(), key);
    sgCamposClick();
  };
  g->OnFilterEditText = [this](TPalGrid&, int, int row, QString& value) {
    value = KeepFileText(row, value);
  };
  g->OnSetEditText = [this](TStringGridBase& grid, int col, int row, const QString& value) {
    if (!value.isEmpty()) sgCamposRowExit();
    if (col == fcType) {
      const QString type = FieldTypeForTypedText(value);
      if (!type.isEmpty()) grid.SetCells(col, row, type);
    }
    // A rules text is read once it is whole, when the cell is left: half
    // typed it is no rule yet.
    if (col != fcRules) CellEdited(col, row);
    UpdateModified();
  };
  g->OnCellChanged = [this](TPalGrid& grid, int col, int row) {
    if (!grid.Cells(col, row).isEmpty()) sgCamposRowExit();
  };
  g->OnCellExit = [this](TPalGrid& grid, int col, int row) {
    if (FCurrentReg_ >= 0 && FCurrentReg_ < doc_.RecordCount())
      ToFileText(grid.Cells(col, row), FieldPlace(FCurrentReg_, row));
    if (col == fcRules) RulesEdited(row);
  };
  g->OnEditButtonClick = [this](TPalGrid&) { Guarded([this] { EditRulesInDialog(); }, this); };
  g->OnDeleteRow = [this](TPalGrid&, int) { sgCamposRowExit(); };
  g->OnRowExit = [this](TPalGrid&, int) { sgCamposRowExit(); };
  g->OnClick = [this](TStringGridBase&) { sgCamposClick(); };
  g->OnExit = [this](TStringGridBase&) {
    sgCamposClick();
    lsRegsClick();
  };
}

QString TFEdit::KeepFileText(int row, const QString& typed) {
  bool fits = true;
  ToCp1252(typed, &fits);
  if (fits) return typed;
  // A character the file cannot hold never stays in a cell: left there it
  // would refuse every move out of the cell, every undo and every save, each
  // with its own message. It goes at once, and one message names it.
  QString kept;
  QStringList codes;
  for (char32_t c : typed.toUcs4()) {
    const QString ch = QString::fromUcs4(&c, 1);
    bool one = true;
    ToCp1252(ch, &one);
    if (one)
      kept += ch;
    else
      codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  }
  // Characters refused one after another, before the message shows, are
  // named in one message.
  const bool queued = !refusedCodes_.isEmpty();
  refusedCodes_ << codes;
  refusedCodes_.removeDuplicates();
  refusedRow_ = row;
  if (!queued)  // after the editor's own change has run its course
    QMetaObject::invokeMethod(
        this, [this] { ShowRefusedCharacters(); }, Qt::QueuedConnection);
  return kept;
}

void TFEdit::ShowRefusedCharacters() {
  const QStringList codes = std::exchange(refusedCodes_, {});
  if (codes.isEmpty()) return;
  QString text = codes.size() == 1 ? QStringLiteral(
                                         "o caractere %1 não existe no Windows-1252, a codificação "
                                         "do arquivo: ficou fora do campo.")
                                   : QStringLiteral(
                                         "os caracteres %1 não existem no Windows-1252, a "
                                         "codificação do arquivo: ficaram fora do campo.");
  text = text.arg(codes.join(QStringLiteral(", ")));
  if (FCurrentReg_ >= 0 && FCurrentReg_ < doc_.RecordCount())
    text.prepend(FromCp1252(FieldPlace(FCurrentReg_, refusedRow_)));
  else
    text[0] = text[0].toUpper();
  ShowErrorText(text, this);
}

// ---------------------------------------------------------------- start and close

void TFEdit::FormCreate(const QStringList& args) {
  DataFileName_.clear();
  SetFieldGridTitles(*sgCampos);
  // -1 means that the grid holds no record's rows: lsRegsClick then has nothing to write back and
  // sgCamposRowExit returns at once.
  FCurrentReg_ = -1;
  FPrintLine = INT_MAX;
  // A history that cannot be written is reported; the file named on the
  // command line is opened all the same.
  Guarded([this] { GeraHistMenu(); }, this);
  if (!args.isEmpty()) Guarded([&] { OpenLayout(args.first()); }, this);
}

bool TFEdit::event(QEvent* e) {
  // The window manager's frame is known once the window is shown: the frame
  // too must fit, the first time only (after that the size is the user's).
  if (e->type() == QEvent::WindowActivate && !framedFit_) {
    framedFit_ = true;
    if (const QScreen* s = screen()) {
      const QRect avail = s->availableGeometry();
      const QRect frame = frameGeometry();
      if (!avail.contains(frame)) {
        const QSize extra = frame.size() - size();
        resize(size().boundedTo(avail.size() - extra));
        const QSize framed = size() + extra;
        move(avail.topLeft() + QPoint(std::max(0, (avail.width() - framed.width()) / 2),
                                      std::max(0, (avail.height() - framed.height()) / 2)));
      }
    }
  }
  return QMainWindow::event(e);
}

namespace {

// The one local layout file among what is dragged, or an empty text.
QString DroppedLayout(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return QString();
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return QString();
  const QString path = url.toLocalFile();
  return path.endsWith(QStringLiteral(".rvl"), Qt::CaseInsensitive) ? path : QString();
}

// The one local file, not a layout, among what is dragged, or an empty text.
QString DroppedDataFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return QString();
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile() || !DroppedLayout(mime).isEmpty()) return QString();
  return QFileInfo(url.toLocalFile()).isFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TFEdit::dragEnterEvent(QDragEnterEvent* e) {
  if (!DroppedLayout(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TFEdit::dropEvent(QDropEvent* e) {
  const QString path = DroppedLayout(e->mimeData());
  if (path.isEmpty()) return;
  e->acceptProposedAction();
  Guarded(
      [&] {
        if (AskToSave()) OpenLayout(path);
      },
      this);
}

bool TFEdit::ViewerDrag(QObject* o, QEvent* e) {
  const auto type = e->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  QTabBar* tabs = PageControl1->tabBar();
  if (o != tabs && o != tbsDados) return false;
  auto* drop = static_cast<QDropEvent*>(e);
  if (!DroppedLayout(drop->mimeData()).isEmpty()) {
    // A layout opens wherever it is dropped.
    if (type == QEvent::Drop)
      dropEvent(drop);
    else
      drop->acceptProposedAction();
    return true;
  }
  const QString dataFile = DroppedDataFile(drop->mimeData());
  const bool here =
      o == tbsDados || PageControl1->widget(tabs->tabAt(drop->position().toPoint())) == tbsDados;
  if (dataFile.isEmpty() || FArquivo_.isEmpty() || !here) {
    drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  if (type == QEvent::Drop) Guarded([&] { ViewDataFile(dataFile); }, this);
  return true;
}

void TFEdit::ViewDataFile(const QString& path) {
  // The page changes only when its check allows (a layout open); the file
  // is the one dropped, no dialog asks for it.
  const QString before = DataFileName_;
  DataFileName_ = path;
  if (PageControl1->currentWidget() != tbsDados && !PageControl1->ChangePage(1)) {
    DataFileName_ = before;
    return;
  }
  viewer_->ShowDataFile(FArquivo_, DataFileName_);
}

void TFEdit::closeEvent(QCloseEvent* e) {
  if (viewer_->Loading()) {
    // The reading stops first; the window closes once nothing uses it.
    viewer_->CancelLoad([this] { close(); });
    e->ignore();
    return;
  }
  bool close = true;
  if (!Guarded([&] { close = AskToSave(); }, this)) close = false;
  if (close)
    e->accept();
  else
    e->ignore();
}

namespace {

const QString kFieldsMime = QStringLiteral("application/x-ravelin-fields");

bool ClipboardHoldsRows() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return false;
  if (mime->hasFormat(kFieldsMime)) return true;
  QString text = mime->text();
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n'));
}

}  // namespace

bool TFEdit::eventFilter(QObject* o, QEvent* e) {
  if (ViewerDrag(o, e)) return true;
  if (o == lsRegs->viewport() && e->type() == QEvent::MouseButtonPress)
    selectedAtPress_ = SelectedRecord();
  // Alt+Insert and Alt+Delete reach the field grid's commands from anywhere in
  // the window; the key goes on to the focused control.
  // A key press that its first receiver ignores travels on to the parents; a
  // command that moved the focus would otherwise see it again there, as if
  // pressed twice (Alt+Delete in the cell editor deleted two fields).
  if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyRelease)
    shortcutKey_ = nullptr;
  // Escape puts the cell editor's text back without a word to the window:
  // the cell as it now stands goes to the document (its typing drops out).
  if (e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
      o->isWidgetType() && sgCampos->isAncestorOf(static_cast<QWidget*>(o)) && !showing_ &&
      sgCampos->Row() != sgCampos->UntouchedAppendedRow()) {  // that row is no field yet
    Guarded(
        [this] {
          CellEdited(sgCampos->Col(), sgCampos->Row());
          UpdateModified();
        },
        this);
  }
  // Ctrl+Z and Ctrl+Y undo the document's last change wherever the focus is:
  // a text box, or the cell editor, would otherwise take them for its own
  // text alone.
  if (e->type() == QEvent::ShortcutOverride && o->isWidgetType() &&
      static_cast<QWidget*>(o)->window() == this) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo) ||
        (k->key() == Qt::Key_Y && k->modifiers() == Qt::ControlModifier)) {
      e->ignore();
      return true;
    }
    // Rows on the clipboard (ours, or a table's lines and columns) pasted in
    // a cell editor are fields, not one cell's text with tabs and breaks.
    if (k->matches(QKeySequence::Paste) && sgCampos->EditorShowing() &&
        sgCampos->isAncestorOf(static_cast<QWidget*>(o)) && ClipboardHoldsRows()) {
      e->ignore();
      return true;
    }
  }
  if (e->type() == QEvent::KeyPress && e != shortcutKey_ && o->isWidgetType() &&
      static_cast<QWidget*>(o)->window() == this) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() == Qt::AltModifier && !k->isAutoRepeat() &&
        o == QApplication::focusWidget()) {
      shortcutKey_ = e;
      if (k->key() == Qt::Key_Insert)
        Guarded([this] { sbInsClick(); }, this);
      else if (k->key() == Qt::Key_Delete)
        Guarded([this] { sbDelClick(); }, this);
      // Alt+Up and Alt+Down move the rows picked, as the arrow buttons do;
      // the grid must not move its current cell as well.
      // In a cell with a pick list Alt+Down opens the list, as it always has.
      bool readOnly = false;
      const bool pickList =
          sgCampos->EditorShowing() &&
          sgCampos->GetCellEditStyle(sgCampos->Col(), sgCampos->Row(), readOnly) == esList;
      if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && !pickList &&
          (o == sgCampos || sgCampos->isAncestorOf(static_cast<QWidget*>(o)))) {
        Guarded(
            [this, k] {
              if (k->key() == Qt::Key_Up)
                SpeedButton1Click();
              else
                SpeedButton2Click();
            },
            this);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(o, e);
}

// ---------------------------------------------------------------- document

void TFEdit::MudaNome(const QString& fileName) {
  FArquivo_ = fileName;
  // "[*]" shows as "*" while the layout has unsaved changes.
  setWindowTitle(FArquivo_.isEmpty() ? kTitle + QStringLiteral("[*]")
                                     : FArquivo_ + QStringLiteral("[*] - ") + kTitle);
  // A file becomes current when it was just opened or saved: nothing is
  // unsaved from here.
  MarkUnchanged();
}

// ---------------------------------------------------------------- changes

bool TFEdit::IsModified() const {
  return !doc_.Stack().isClean();
}

void TFEdit::MarkUnchanged() {
  // What was just opened or saved: undoing past it is a change again.
  doc_.Stack().setClean();
  setWindowModified(false);
  RefreshProblems();
}

// The whole content is compared rather than a flag raised, so typing a character and deleting it
// again takes the asterisk off the title.
void TFEdit::UpdateModified() {
  setWindowModified(IsModified());
  RefreshProblems();
}

// CurrentLayout copies each TRegs, so putting the grid's rows into this result leaves records_
// untouched. That allows a check at every keystroke without committing half-typed fields.
TLayout TFEdit::LayoutAsShown() const {
  TLayout l = CurrentLayout();
  if (FCurrentReg_ >= 0 && FCurrentReg_ < static_cast<int>(l.Records.size()))
    l.Records[static_cast<std::size_t>(FCurrentReg_)].Regs->Fields = GridFields();
  return l;
}

std::vector<TRegFld> TFEdit::GridFields() const {
  std::vector<TRegFld> fields;
  const int phantom = sgCampos->UntouchedAppendedRow();
  for (int row = 1; row < sgCampos->RowCount(); ++row) {
    if (row == phantom) continue;
    std::vector<std::string> cells;
    for (int c = 0; c < kFieldColumnCount; ++c) cells.push_back(ToCp1252(sgCampos->Cells(c, row)));
    fields.push_back(TRegFld::CreateFromGrid(cells));
    fields.back().Extra = FieldRowExtra(*sgCampos, row);
  }
  return fields;
}

void TFEdit::RefreshProblems() {
  std::vector<Problem> problems;
  try {
    // The layout is turned into file bytes and those are checked, so the list describes what a
    // save would write at this moment, pending grid edits included.
    problems = LintLayout(std::string(), LayoutToBytes(LayoutAsShown()));
  } catch (const std::exception& e) {
    // A text the file cannot hold: the same words as the refusal at saving.
    problems.emplace_back(std::string(), 0, 0, std::string(), e.what());
  }
  ShowProblems(*lsProblems, problems);
}

int TFEdit::ErrorCount() const {
  return ProblemErrorCount(*lsProblems);
}

void TFEdit::ProblemDblClick(QListWidgetItem* item) {
  const auto [record, field] = ProblemPlace(*item);
  if (record < 0 || record >= doc_.RecordCount()) return;
  if (SelectedRecord() != record) {
    SelectRecord(record);
    lsRegsClick();
  }
  if (field >= 0 && field + 1 < sgCampos->RowCount()) {
    sgCampos->FocusCell(fcName, field + 1, true);
    sgCampos->setFocus();
  }
}

// True means that the caller may replace or close the layout: nothing was changed, the user gave
// up the changes, or they were saved. Cancelling here or in the file dialog gives false; a failed
// write leaves by exception, which stops the caller too.
bool TFEdit::AskToSave() {
  if (!IsModified()) return true;
  const auto answer = dialogs_.Ask(this, QStringLiteral("Deseja salvar suas alterações?"),
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel || answer == QMessageBox::Escape) return false;
  if (answer != QMessageBox::Yes) return true;
  // A layout that could not be saved is not replaced.
  return FArquivo_.isEmpty() ? SalvarComo() : SaveLayout(FArquivo_);
}

void TFEdit::NewLayout() {
  DataFileName_.clear();
  // Another layout: the grid starts over, hidden until a record is shown.
  FCurrentReg_ = -1;
  sgCampos->SetRowCount(2);
  gbFields->hide();
  doc_.Reset(TLayout{});
  MudaNome(QString());
  Show({});
  statusBar()->clearMessage();  // what was opened or saved is no longer shown
  MarkUnchanged();
}

void TFEdit::Show(TDocPlace place) {
  showing_ = true;
  const TFormatting& fmt = doc_.Format();
  edData->setText(FromCp1252(fmt.DateFormat));
  edDecimal->setText(FromCp1252(fmt.DecimalSeparator));
  edTrue->setText(FromCp1252(fmt.TrueText));
  edFalse->setText(FromCp1252(fmt.FalseText));
  cbEndLine->setCurrentText(FromCp1252(fmt.LineTerminator));
  // The entries that stand are kept (and the list where it was scrolled).
  selecting_ = true;
  const int count = doc_.RecordCount();
  while (lsRegs->count() > count) delete lsRegs->takeItem(lsRegs->count() - 1);
  for (int i = 0; i < count; ++i) {
    const QString text = FromCp1252(doc_.Records()[static_cast<std::size_t>(i)].Text);
    if (i == lsRegs->count())
      lsRegs->addItem(text);
    else if (lsRegs->item(i)->text() != text)
      lsRegs->item(i)->setText(text);
  }
  selecting_ = false;
  const int record = std::min(place.Record, doc_.RecordCount() - 1);
  SelectRecord(record);
  FCurrentReg_ = -1;  // nothing of the grid goes back: it shows the document
  showing_ = false;
  lsRegsClick();
  if (record >= 0 && place.Field >= 0) {
    const int row = std::min(place.Field + 1, sgCampos->RowCount() - 1);
    sgCampos->FocusCell(std::max(sgCampos->Col(), static_cast<int>(fcName)), row, true);
    // The rows a change took stay picked together.
    if (place.Count > 1)
      sgCampos->SetRowAnchor(std::min(row + place.Count - 1, sgCampos->RowCount() - 1));
  }
}

int TFEdit::SelectedRecord() const {
  const QList<QListWidgetItem*> items = lsRegs->selectedItems();
  const int row = items.isEmpty() ? -1 : lsRegs->row(items.first());
  return row < doc_.RecordCount() ? row : -1;
}

// Moves the selection without committing or showing anything; callers that want the record in the
// grid run lsRegsClick afterwards. For a negative index the selection is cleared explicitly,
// because SelectedRecord looks at that alone.
void TFEdit::SelectRecord(int index) {
  selecting_ = true;
  lsRegs->setCurrentRow(index);
  if (index < 0) lsRegs->clearSelection();
  selecting_ = false;
}

void TFEdit::OpenLayout(const QString& given) {
  // The history and the caption keep the path whatever folder the editor
  // starts from next.
  const QString fileName = given.isEmpty() ? given : QFileInfo(given).absoluteFilePath();
  try {
    if (!QFileInfo::exists(fileName)) throw Error(QStringLiteral("Arquivo Inexistente."));
    const QByteArray name = QFile::encodeName(fileName);
    TProcFile file(name.toStdString());
    TLoadResult loaded = LoadLayoutForEditor(file);
    // A file that fails part way is not the layout it was meant to be: shown,
    // its first lines would pass for a whole layout, and a save would write
    // them over what the user had.
    if (!loaded.Ok())
      throw std::runtime_error(
          Problem{name.toStdString(), loaded.ErrorLine, 0, {}, loaded.Error}.Format() +
          ToCp1252(QStringLiteral("\nO layout não foi aberto.")));
    ShowLayout(std::move(loaded.Layout), fileName);
  } catch (...) {
    // The window shows what it showed before; the status says the open failed.
    ShowStatus(QStringLiteral("Não foi possível abrir %1.").arg(fileName));
    throw;
  }
}

void TFEdit::ShowLayout(TLayout layout, const QString& fileName) {
  DataFileName_.clear();
  // Another layout: the grid starts over, hidden until a record is shown.
  FCurrentReg_ = -1;
  sgCampos->SetRowCount(2);
  gbFields->hide();
  doc_.Reset(std::move(layout));
  Show({doc_.RecordCount() > 0 ? 0 : -1, -1});
  // The file is current even when the history cannot be written.
  bool historyOk = Guarded([&] { AddToHistory(fileName); }, this);
  MudaNome(fileName);
  if (historyOk) Guarded([this] { GeraHistMenu(); }, this);
  ShowStatus(QStringLiteral("Layout aberto: %1").arg(fileName));
}

TLayout TFEdit::CurrentLayout() const {
  return doc_.Copy();
}

bool TFEdit::SaveLayout(const QString& given) {
  const QString fileName = given.isEmpty() ? given : QFileInfo(given).absoluteFilePath();
  // Commit the grid and check every text before the file is touched.
  lsRegsClick();
  const TLayout layout = CurrentLayout();
  for (const QString& t : {edData->text(), edDecimal->text(), edTrue->text(), edFalse->text(),
                           cbEndLine->currentText()})
    ToFileText(t);
  WriteFileAtomically(fileName, LayoutToBytes(layout));
  bool historyOk = Guarded([&] { AddToHistory(fileName); }, this);
  MudaNome(fileName);
  if (historyOk) Guarded([this] { GeraHistMenu(); }, this);
  return true;
}

void TFEdit::Salvar() {
  if (FArquivo_.isEmpty())
    SalvarComo();
  else if (SaveLayout(FArquivo_))
    ShowStatus(SavedText(FArquivo_));
}

// The count comes from the problem list on screen, which SaveLayout has just refreshed through
// MudaNome. The number is put into its own piece of text before joining, so a "%1" within a file
// name is left alone.
QString TFEdit::SavedText(const QString& name) const {
  // A layout with errors is saved all the same; the count says it plainly.
  const int errors = ErrorCount();
  QString text = QStringLiteral("Layout salvo em %1").arg(name);
  if (errors > 0)
    text += QStringLiteral(" (com %1 erro(s): veja a lista de problemas)").arg(errors);
  return text;
}

void TFEdit::ShowStatus(const QString& text) {
  statusBar()->showMessage(text);
}

// Refusing to overwrite ends the command and does not open the dialog again. False tells AskToSave
// that the changes are still unsaved, so the action that asked is dropped.
bool TFEdit::SalvarComo() {
  const QString name = dialogs_.SaveFile(this, QStringLiteral("Salvar Lay-out"), kLayoutFilter,
                                         QStringLiteral("rvl"), QString());
  if (name.isEmpty()) return false;
  if (QFileInfo::exists(name) &&
      dialogs_.Ask(this, QStringLiteral("Arquivo já Existe.\nDeseja reescreve-lo ?"),
                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (!SaveLayout(name)) return false;
  ShowStatus(SavedText(name));
  return true;
}

void TFEdit::Abrir() {
  if (!AskToSave()) return;
  const QString name = dialogs_.OpenFile(this, QStringLiteral("Abrir Lay-Out"), kLayoutFilter,
                                         QFileInfo(FArquivo_).path());
  if (!name.isEmpty()) OpenLayout(name);
}

void TFEdit::Visualizar() {
  // Flips between the two tabs: page 0 gives 1, and page 1 gives (1 + 1) % 2 = 0.
  PageControl1->ChangePage((PageControl1->currentIndex() + 1) % 2);
}

// ---------------------------------------------------------------- history

void TFEdit::AddToHistory(const QString& fileName) {
  AddToHistoryFile(histPath_, fileName);
}

void TFEdit::GeraHistMenu() {
  const auto kept = ExistingHistoryEntries(ReadHistoryFile(histPath_));
  // The menu is rebuilt from inside one of its own items' triggered signal
  // (open a recent file, save the changes first): that item must outlive it.
  for (QAction* a : histMenu_->actions()) {
    histMenu_->removeAction(a);
    a->deleteLater();
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The path shown whole ("&" is no accelerator inside it); the item keeps
    // the path itself, which a caption of a file URI line would not give back.
    const QString path = PathOfHistoryLine(kept[i]);
    QAction* item = histMenu_->addAction(FromCp1252(HistoryCaption(i, std::string())) +
                                         QString(path).replace('&', QStringLiteral("&&")));
    item->setData(path);
    connect(item, &QAction::triggered, this,
            [this, item] { Guarded([&] { MenuClick(item); }, this); });
    histMenu_->addSeparator();
  }
  WriteHistoryFile(histPath_, kept);
}

void TFEdit::MenuClick(QAction* item) {
  // Saving the changes first rebuilds this menu.
  const QString path = item->data().toString();
  if (!AskToSave()) return;
  OpenLayout(path);
}

// ---------------------------------------------------------------- records

void TFEdit::CommitGrid() {
  if (FCurrentReg_ < 0 || FCurrentReg_ >= doc_.RecordCount()) return;
  std::vector<TRegFld> fields;
  // A row the grid appended and the user left alone is no field.
  const int phantom = sgCampos->UntouchedAppendedRow();
  try {
    // A rules cell typed and not left yet: its own step, checked as one.
    const int known = static_cast<int>(doc_.Record(FCurrentReg_).Fields.size());
    for (int r = 1; r < sgCampos->RowCount() && r <= known; ++r)
      if (r != phantom &&
          sgCampos->Cells(fcRules, r) != FromCp1252(RulesText(FieldRowExtra(*sgCampos, r))))
        RulesEdited(r);
    for (int r = 1; r < sgCampos->RowCount(); ++r) {
      if (r == phantom) continue;
      std::vector<std::string> cells;
      for (int c = 0; c < kFieldColumnCount; ++c)
        cells.push_back(ToFileText(sgCampos->Cells(c, r), FieldPlace(FCurrentReg_, r)));
      fields.push_back(TRegFld::CreateFromGrid(cells));
      // The items the grid has no column for go back with their row, the
      // rules as their cell shows them.
      fields.back().Extra = RowExtra(r);
    }
  } catch (...) {
    // The grid still shows this record: keep it selected, so the user can
    // mend the text where it stands.
    SelectRecord(FCurrentReg_);
    throw;
  }
  doc_.SetFields(FCurrentReg_, std::move(fields));
}

void TFEdit::CellEdited(int col, int row) {
  if (showing_ || FCurrentReg_ < 0 || FCurrentReg_ >= doc_.RecordCount() || row < 1) return;
  if (col == fcRules) {
    RulesEdited(row);
    return;
  }
  const int field = row - 1;
  if (field > static_cast<int>(doc_.Record(FCurrentReg_).Fields.size())) {
    CommitGrid();
    return;
  }
  std::vector<std::string> cells;
  for (int c = 0; c < kFieldColumnCount; ++c) cells.push_back(ToCp1252(sgCampos->Cells(c, row)));
  TRegFld f = TRegFld::CreateFromGrid(cells);
  f.Extra = FieldRowExtra(*sgCampos, row);
  doc_.SetField(FCurrentReg_, field, col, std::move(f));
}

namespace {

// "Registro "...", campo N (NOME): as regras não foram alteradas: why".
std::string RulesRefused(std::string place, const std::string& name, const std::string& why) {
  if (!name.empty() && place.size() >= 2) place.insert(place.size() - 2, " (" + name + ")");
  return place + W1252("as regras não foram alteradas: ") + why;
}

}  // namespace

std::vector<TExtraItem> TFEdit::RowExtra(int row) const {
  std::vector<TExtraItem> extra = FieldRowExtra(*sgCampos, row);
  const QString shown = sgCampos->Cells(fcRules, row);
  if (shown == FromCp1252(RulesText(extra))) return extra;
  TRegFld f;
  f.FieldType = ToCp1252(sgCampos->Cells(fcType, row));
  try {
    return WithRules(extra, ReadRulesText(ToCp1252(shown), OwnKeys(f)), OwnKeys(f));
  } catch (const ERulesText& e) {
    throw std::runtime_error(RulesRefused(FieldPlace(FCurrentReg_, row),
                                          ToCp1252(sgCampos->Cells(fcName, row)), e.what()));
  }
}

namespace {

// The rule faults of one field of layout, by the rules part itself; false
// when the layout cannot be written or loaded (the rules cannot be judged).
bool FieldRuleFaults(const TLayout& layout, int record, int field,
                     std::vector<std::string>& faults) {
  TLoadedLayout loaded;
  try {
    loaded = LoadFileLayout(LayoutToBytes(layout));
  } catch (const std::exception&) {
    return false;
  }
  std::vector<TRuleFault> all;
  TLayoutRules::Compile(loaded, &all);
  for (const TRuleFault& f : all)
    if (f.Record == static_cast<std::size_t>(record) && f.Entry == static_cast<std::size_t>(field))
      faults.push_back(f.Message);
  return true;
}

}  // namespace

void TFEdit::CheckRules(int row, const std::vector<TExtraItem>& extra) const {
  const TLayout now = LayoutAsShown();
  const auto record = static_cast<std::size_t>(FCurrentReg_);
  if (row < 1 || row > static_cast<int>(now.Records[record].Regs->Fields.size())) return;
  TLayout next = LayoutAsShown();
  next.Records[record].Regs->Fields[static_cast<std::size_t>(row - 1)].Extra = extra;
  std::vector<std::string> before, after;
  const bool judged = FieldRuleFaults(now, FCurrentReg_, row - 1, before);
  if (!FieldRuleFaults(next, FCurrentReg_, row - 1, after)) {
    if (!judged) return;  // neither loads: what the file cannot hold is said at saving
    after.push_back(W1252("o layout não seria lido de volta com estas regras."));
  }
  // A rule the field already had, faulty as it was, is the user's to mend:
  // only what this change brings in is refused.
  for (const std::string& fault : after)
    if (std::find(before.begin(), before.end(), fault) == before.end()) {
      throw std::runtime_error(RulesRefused(FieldPlace(FCurrentReg_, row),
                                            ToCp1252(sgCampos->Cells(fcName, row)), fault));
    }
}

void TFEdit::RulesEdited(int row) {
  if (showing_ || FCurrentReg_ < 0 || FCurrentReg_ >= doc_.RecordCount() || row < 1 ||
      row >= sgCampos->RowCount())
    return;
  const std::vector<TExtraItem> old = FieldRowExtra(*sgCampos, row);
  const QString oldText = FromCp1252(RulesText(old));
  if (sgCampos->Cells(fcRules, row) == oldText) return;
  auto show = [this, row](const QString& text) {
    sgCampos->SetCells(fcRules, row, text);
    if (sgCampos->EditorShowing() && sgCampos->EditorCell() == QPoint(fcRules, row)) {
      const QSignalBlocker block(sgCampos->InplaceEditor());
      sgCampos->InplaceEditor()->setText(text);
    }
    if (sgCampos->Row() == row && sgCampos->Col() == fcRules) sgCampos->RestartTracking();
  };
  std::vector<TExtraItem> extra;
  try {
    extra = RowExtra(row);
    // The loaders read rules from a data field's group only: on a fixed
    // text they would be kept and never applied.
    if (sgCampos->Cells(fcType, row) == FieldTypeName(TFieldKind::Fixo) &&
        !RulesText(extra).empty())
      throw std::runtime_error(
          RulesRefused(FieldPlace(FCurrentReg_, row), ToCp1252(sgCampos->Cells(fcName, row)),
                       W1252("um texto fixo não tem regras; elas valem para os campos.")));
    CheckRules(row, extra);
  } catch (...) {
    show(oldText);  // the field keeps its rules, and the cell shows them
    throw;
  }
  sgCampos->SetRowObject(row, extra);
  show(FromCp1252(RulesText(extra)));
  // A row the document does not have yet goes in whole, its rules with it.
  if (row - 1 >= static_cast<int>(doc_.Record(FCurrentReg_).Fields.size()))
    CommitGrid();
  else
    doc_.SetFieldRules(FCurrentReg_, row - 1, extra);
  UpdateModified();
}

void TFEdit::EditRulesInDialog() {
  if (FCurrentReg_ < 0 || FCurrentReg_ >= doc_.RecordCount() || sgCampos->Col() != fcRules) return;
  const int row = sgCampos->Row();
  // The fields the rules can name: the record's data fields, as the grid
  // shows them; the record types by their identifiers.
  QStringList names, ids;
  for (int r = 1; r < sgCampos->RowCount(); ++r)
    if (sgCampos->Cells(fcType, r) != FieldTypeName(TFieldKind::Fixo) &&
        !sgCampos->Cells(fcName, r).isEmpty())
      names << sgCampos->Cells(fcName, r);
  for (const TRecordEntry& e : doc_.Records()) ids << FromCp1252(e.Regs->LineId);
  QString text = sgCampos->Cells(fcRules, row);
  // The dialog of boxes needs the layout as the reader reads it; one the
  // reader cannot load yet (or a row not in it) gets the rules as text.
  std::optional<TLoadedLayout> loaded;
  const TLayout shown = LayoutAsShown();
  if (row <= static_cast<int>(shown.Records[static_cast<std::size_t>(FCurrentReg_)]
                                  .Regs->Fields.size())) {
    try {
      loaded = LoadFileLayout(LayoutToBytes(shown));
    } catch (const std::exception&) {
      loaded.reset();
    }
  }
  const auto record = static_cast<std::size_t>(FCurrentReg_);
  const auto entry = static_cast<std::size_t>(row - 1);
  if (loaded && record < loaded->Records.size() && entry < loaded->Records[record].Fields.size() &&
      loaded->Records[record].Fields[entry].IsField) {
    TRulesDialog dlg(*loaded, record, entry, loaded->Records[record].Fields[entry].Rules, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const TFieldRuleTexts& r = dlg.Rules();
    const TFieldRuleTexts& had = loaded->Records[record].Fields[entry].Rules;
    // The same rules given back change nothing (the cell may show them in
    // another order, which the file keeps).
    if (r.Check == had.Check && r.Values == had.Values && r.Codes == had.Codes &&
        r.Count == had.Count && r.Sum == had.Sum && r.Seq == had.Seq)
      return;
    QStringList items;
    const std::pair<const char*, const std::string*> texts[] = {
        {"CHECK", &r.Check}, {"VALUES", &r.Values}, {"CODES", &r.Codes},
        {"COUNT", &r.Count}, {"SUM", &r.Sum},       {"SEQ", &r.Seq}};
    for (const auto& [key, value] : texts)
      if (!value->empty())
        items << QString::fromLatin1(key) + QStringLiteral("=\"") + FromCp1252(*value) +
                     QLatin1Char('"');
    text = items.join(QStringLiteral("  "));
  } else if (!EditFieldRules(this, names, ids, text)) {
    return;
  }
  sgCampos->SetCurrentCellText(text);
  RulesEdited(row);
}

void TFEdit::lsRegsClick() {
  CommitGrid();
  const int sel = SelectedRecord();
  if (sel < 0) {
    gbFields->hide();
  } else {
    ShowFieldRows(*sgCampos, doc_.Record(sel).Fields);
    gbFields->show();
    FCurrentReg_ = sel;
  }
  sgCamposRowExit();
  UpdateModified();
}

void TFEdit::btIncClick() {
  TFNewReg dlg(this);
  dlg.setWindowTitle(QStringLiteral("Novo Registro"));
  dlg.edPosition->setText(QStringLiteral("0"));
  if (dialogs_.ExecRecordDialog(dlg) != QDialog::Accepted) return;
  CommitGrid();
  doc_.AddRecord(
      doc_.RecordCount(),
      TRegs(ToCp1252(dlg.edId->text()), ToCp1252(dlg.edNome->text()), ToCp1252(dlg.edGrupo->text()),
            StrToIntDef(ToCp1252(dlg.edPosition->text()), 0),
            StrToIntDef(ToCp1252(dlg.esTam->text()), 1), dlg.ComboBox1->currentIndex()));
  Show({doc_.RecordCount() - 1, -1});
  // Typing goes into the new record's first field at once.
  sgCampos->FocusCell(fcName, 1, true);
  sgCampos->setFocus();
}

void TFEdit::lsRegsDblClick() {
  const int sel = SelectedRecord();
  if (sel < 0) return;
  const TRegs& r = doc_.Record(sel);
  TFNewReg dlg(this);
  dlg.edId->setText(FromCp1252(r.LineId));
  dlg.edNome->setText(FromCp1252(r.LineName));
  dlg.esTam->setText(QString::number(r.LineSize));
  dlg.edGrupo->setText(FromCp1252(r.Group));
  dlg.edPosition->setText(QString::number(r.Position));
  const bool known = r.LineClass >= 0 && r.LineClass < static_cast<int>(std::size(kLineClassNames));
  dlg.ComboBox1->setCurrentIndex(known ? r.LineClass : -1);
  dlg.setWindowTitle(QStringLiteral("Altera Item"));
  if (dialogs_.ExecRecordDialog(dlg) != QDialog::Accepted) return;
  TRegs header;
  header.LineName = ToCp1252(dlg.edNome->text());
  header.LineId = ToCp1252(dlg.edId->text());
  header.LineSize = StrToIntDef(ToCp1252(dlg.esTam->text()), 1);
  header.LineClass = dlg.ComboBox1->currentIndex();
  header.Group = ToCp1252(dlg.edGrupo->text());
  header.Position = StrToIntDef(ToCp1252(dlg.edPosition->text()), 0);
  doc_.EditRecord(sel, header);
  // The grid's rows and current cell stay; only the entry's text changes.
  lsRegs->item(sel)->setText(FromCp1252(doc_.Records()[static_cast<std::size_t>(sel)].Text));
  sgCamposRowExit();
  UpdateModified();
}

void TFEdit::DuplicateRecordClick() {
  const int sel = SelectedRecord();
  if (sel < 0) return;
  CommitGrid();
  TRegs copy = doc_.Record(sel);
  TFNewReg dlg(this);
  // The copy's own identifier is the one thing the user must give.
  dlg.edNome->setText(FromCp1252(copy.LineName));
  dlg.esTam->setText(QString::number(copy.LineSize));
  dlg.edGrupo->setText(FromCp1252(copy.Group));
  dlg.edPosition->setText(QString::number(copy.Position));
  const bool known =
      copy.LineClass >= 0 && copy.LineClass < static_cast<int>(std::size(kLineClassNames));
  dlg.ComboBox1->setCurrentIndex(known ? copy.LineClass : -1);
  dlg.setWindowTitle(QStringLiteral("Duplica Registro"));
  dlg.RequireId();
  dlg.edId->setFocus();
  if (dialogs_.ExecRecordDialog(dlg) != QDialog::Accepted) return;
  copy.LineName = ToCp1252(dlg.edNome->text());
  copy.LineId = ToCp1252(dlg.edId->text());
  copy.LineSize = StrToIntDef(ToCp1252(dlg.esTam->text()), 1);
  copy.LineClass = dlg.ComboBox1->currentIndex();
  copy.Group = ToCp1252(dlg.edGrupo->text());
  copy.Position = StrToIntDef(ToCp1252(dlg.edPosition->text()), 0);
  sgCampos->HideEditor();
  FCurrentReg_ = -1;
  doc_.DuplicateRecord(sel, std::move(copy));
  Show({sel + 1, -1});
}

void TFEdit::btExcClick() {
  const int sel = SelectedRecord();
  if (sel < 0) return;
  // What the grid shows of another record goes back first; the removed
  // record's rows go with it (undo brings them back as they were).
  if (sel != FCurrentReg_) CommitGrid();
  sgCampos->HideEditor();
  FCurrentReg_ = -1;
  doc_.RemoveRecord(sel);
  Show({});
}

// ---------------------------------------------------------------- field grid

std::string TFEdit::FieldPlace(int record, int row) const {
  return "Registro \"" + doc_.Records()[static_cast<std::size_t>(record)].Text + "\", campo " +
         std::to_string(row) + ": ";
}

void TFEdit::sgCamposRowExit() {
  if (FCurrentReg_ == -1) return;
  const int lineSize = doc_.Record(FCurrentReg_).LineSize;
  if (const std::optional<int> end = NumberFieldRows(*sgCampos))
    gbFields->setTitle(*end > lineSize ? QStringLiteral("Tamanho Maior que o Informado.")
                                       : QStringLiteral("Campos do Registro "));
  UpdateModified();
}

// Only numeric fields have decimals, so the cell is emptied for every other type. It looks at the
// current row alone.
void TFEdit::sgCamposClick() {
  const int r = CurrentGridRow();
  if (sgCampos->Cells(fcType, r) != FieldTypeName(TFieldKind::Numerico))
    sgCampos->SetCells(fcDecimals, r, QString());
}

void TFEdit::sbInsClick() {
  if (gbFields->isHidden() || sgCampos->Cells(fcName, sgCampos->RowCount() - 1).isEmpty()) return;
  sgCampos->HideEditor();
  CommitGrid();
  const int record = FCurrentReg_;
  const int field = CurrentGridRow() - 1;
  doc_.InsertFields(record, field, {DefaultField()});
  Show({record, field});
  // The new field is named first, whichever column the cursor stood in and
  // whether the button or its keys asked.
  sgCampos->FocusCell(fcName, field + 1, true);
  sgCampos->setFocus();
}

std::pair<int, int> TFEdit::PickedFields() const {
  const auto [firstRow, lastRow] = sgCampos->SelectedRows();
  const int n = static_cast<int>(doc_.Record(FCurrentReg_).Fields.size());
  const int first = std::clamp(firstRow - 1, 0, n);
  const int last = std::min(lastRow - 1, n - 1);
  return {first, std::max(0, last - first + 1)};
}

void TFEdit::sbDelClick() {
  if (gbFields->isHidden()) return;
  sgCampos->HideEditor();
  const auto [firstRow, lastRow] = sgCampos->SelectedRows();
  const bool appended = firstRow == lastRow && firstRow == sgCampos->UntouchedAppendedRow();
  CommitGrid();
  const int record = FCurrentReg_;
  // The row the grid appended is no field: it only goes away.
  if (!appended) {
    const auto [first, count] = PickedFields();
    doc_.RemoveFields(record, first, count);
  }
  Show({record, std::min(firstRow - 1, static_cast<int>(doc_.Record(record).Fields.size()) - 1)});
}

void TFEdit::SpeedButton1Click() {
  if (gbFields->isHidden()) return;
  sgCampos->ForgetAppendedRow();  // moved rows are the user's own
  const int firstRow = sgCampos->SelectedRows().first;
  if (firstRow <= 1) return;
  sgCampos->HideEditor();
  CommitGrid();
  const auto [first, count] = PickedFields();
  MoveFieldRows(first, count, first - 1);
}

void TFEdit::SpeedButton2Click() {
  if (gbFields->isHidden()) return;
  sgCampos->ForgetAppendedRow();  // moved rows are the user's own
  if (sgCampos->SelectedRows().second >= sgCampos->RowCount() - 1) return;
  sgCampos->HideEditor();
  CommitGrid();
  const auto [first, count] = PickedFields();
  MoveFieldRows(first, count, first + 1);
}

void TFEdit::MoveFieldRows(int first, int count, int to) {
  const int n = static_cast<int>(doc_.Record(FCurrentReg_).Fields.size());
  count = std::min(count, n - first);
  to = std::clamp(to, 0, n - count);
  if (count <= 0 || to == first) return;
  const int record = FCurrentReg_;
  doc_.MoveFields(record, first, count, to);
  // The moved rows stay picked, at their new place.
  Show({record, to, count});
}

// ---------------------------------------------------------------- clipboard

namespace {

QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string Text(const QByteArray& b) {
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The fields exactly, the items the grid has no column for too.
QByteArray FieldsToMime(const std::vector<TRegFld>& fields) {
  QByteArray out;
  QDataStream ds(&out, QIODevice::WriteOnly);
  ds << quint32(1) << quint32(fields.size());
  for (const TRegFld& f : fields) {
    ds << Bytes(f.Name) << Bytes(f.FieldType) << Bytes(f.Observ) << qint32(f.Size)
       << qint32(f.Decimals) << quint32(f.Extra.size());
    for (const TExtraItem& x : f.Extra) ds << Bytes(x.Key) << Bytes(x.Value) << qint32(x.Place);
  }
  return out;
}

std::optional<std::vector<TRegFld>> FieldsFromMime(const QByteArray& data) {
  QDataStream ds(data);
  quint32 version = 0, count = 0;
  ds >> version >> count;
  if (version != 1 || count > 1000000) return std::nullopt;
  std::vector<TRegFld> fields;
  for (quint32 i = 0; i < count && ds.status() == QDataStream::Ok; ++i) {
    QByteArray name, type, observ;
    qint32 size = 0, decimals = 0;
    quint32 extras = 0;
    ds >> name >> type >> observ >> size >> decimals >> extras;
    TRegFld f(Text(name), Text(type), Text(observ), size, decimals);
    for (quint32 k = 0; k < extras && ds.status() == QDataStream::Ok && k < 100000; ++k) {
      QByteArray key, value;
      qint32 place = 0;
      ds >> key >> value >> place;
      f.Extra.push_back({Text(key), Text(value), place});
    }
    fields.push_back(std::move(f));
  }
  if (ds.status() != QDataStream::Ok) return std::nullopt;
  return fields;
}

}  // namespace

void TFEdit::CopyFields() {
  if (gbFields->isHidden()) return;
  sgCampos->HideEditor();
  CommitGrid();
  const std::vector<TRegFld>& all = doc_.Record(FCurrentReg_).Fields;
  const auto [first, count] = PickedFields();
  std::vector<TRegFld> fields;
  QString text;
  for (int r = first + 1; r <= first + count; ++r) {
    fields.push_back(all[static_cast<std::size_t>(r - 1)]);
    // The grid's columns as it shows them: a spreadsheet takes a table.
    QStringList cells;
    for (int c = 0; c < kFieldColumnCount; ++c) cells << sgCampos->Cells(c, r);
    text += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
  }
  if (fields.empty()) return;
  auto* mime = new QMimeData;
  mime->setText(text);
  mime->setData(kFieldsMime, FieldsToMime(fields));
  QGuiApplication::clipboard()->setMimeData(mime);
  ShowStatus(fields.size() == 1 ? QStringLiteral("1 campo copiado")
                                : QStringLiteral("%1 campos copiados").arg(fields.size()));
}

void TFEdit::CutFields() {
  if (gbFields->isHidden()) return;
  CopyFields();
  const auto [first, count] = PickedFields();
  if (count == 0) return;
  const int record = FCurrentReg_;
  doc_.RemoveFields(record, first, count,
                    count == 1 ? QString() : QStringLiteral("recortar %1 campos").arg(count));
  Show({record, first});
}

void TFEdit::PasteFields() {
  if (gbFields->isHidden()) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return;
  std::vector<TRegFld> fields;
  if (mime->hasFormat(kFieldsMime)) {
    if (auto f = FieldsFromMime(mime->data(kFieldsMime))) fields = std::move(*f);
  } else if (mime->hasText()) {
    // A character the file cannot hold would reach it as "?": the line that
    // has one is named and nothing is pasted, as a cell typed with one is
    // refused.
    const QStringList lines = mime->text().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
      ToFileText(lines[i], ToCp1252(QStringLiteral("Nada foi colado: linha %1: ").arg(i + 1)));
    const std::string text = ToCp1252(mime->text());
    TFieldTableResult table = ParseFieldTable(text);
    if (table.ErrorLine > 0 || !table.Error.empty())
      throw std::runtime_error(
          ToCp1252(QStringLiteral("Nada foi colado: linha %1: ").arg(table.ErrorLine)) +
          table.Error);
    fields = std::move(table.Fields);
  }
  if (fields.empty()) return;
  sgCampos->HideEditor();
  CommitGrid();
  const int record = FCurrentReg_;
  const int at =
      std::min(CurrentGridRow() - 1, static_cast<int>(doc_.Record(record).Fields.size()));
  const std::size_t n = fields.size();
  doc_.PasteFields(
      record, at, std::move(fields),
      n == 1 ? QStringLiteral("colar um campo") : QStringLiteral("colar %1 campos").arg(n));
  Show(doc_.LastPlace());
}

// Where undo or redo leaves the window: the place the change took, or, for
// a change of no record type (the formatting), the record type shown before.
TDocPlace TFEdit::PlaceAfterStep(int recordsBefore, int shownBefore) const {
  TDocPlace place = doc_.LastPlace();
  if (place.Record < 0 && doc_.RecordCount() == recordsBefore) place.Record = shownBefore;
  return place;
}

void TFEdit::Undo() {
  sgCampos->HideEditor();
  CommitGrid();  // what the grid holds unreported is the last change
  if (!doc_.Stack().canUndo()) return;
  const int records = doc_.RecordCount(), shown = SelectedRecord();
  doc_.Stack().undo();
  Show(PlaceAfterStep(records, shown));
}

void TFEdit::Redo() {
  sgCampos->HideEditor();
  CommitGrid();
  if (!doc_.Stack().canRedo()) return;
  const int records = doc_.RecordCount(), shown = SelectedRecord();
  doc_.Stack().redo();
  Show(PlaceAfterStep(records, shown));
}

void TFEdit::EnableEditCommands(bool all) {
  const bool fields = all || (!gbFields->isHidden() && FCurrentReg_ >= 0);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  const bool pasteable = mime && (mime->hasFormat(kFieldsMime) || !mime->text().isEmpty());
  for (QAction* a : {actCut, actCopy, actInsertField, actDeleteField}) a->setEnabled(fields);
  actPaste->setEnabled(fields && (all || pasteable));
  actDuplicate->setEnabled(all || SelectedRecord() >= 0);
}

void TFEdit::UpdateUndoActions() {
  QUndoStack& st = doc_.Stack();
  actUndo->setEnabled(st.canUndo());
  actRedo->setEnabled(st.canRedo());
  actUndo->setToolTip(st.canUndo() ? QStringLiteral("Desfazer: %1").arg(st.undoText())
                                   : QStringLiteral("Desfazer"));
  actRedo->setToolTip(st.canRedo() ? QStringLiteral("Refazer: %1").arg(st.redoText())
                                   : QStringLiteral("Refazer"));
}

// ---------------------------------------------------------------- viewer

void TFEdit::PageControl1Changing(int leaving, bool& allowChange) {
  allowChange = false;
  if (FArquivo_.isEmpty()) return;
  const bool leavingViewer = PageControl1->widget(leaving) == tbsDados;
  if (leavingViewer || !DataFileName_.isEmpty()) {
    allowChange = true;
    if (leavingViewer) {
      viewer_->CancelLoad();
      DataFileName_.clear();
      scbMain->update();
    }
    return;
  }
  const QString name =
      dialogs_.OpenFile(this, QStringLiteral("Abrir Arquivo para Visualização"), kDataFilter,
                        QFileInfo(FArquivo_).path());  // data files usually sit beside their layout
  if (name.isEmpty()) return;
  DataFileName_ = name;
  PageControl1->AfterChange = [this] { viewer_->ShowDataFile(FArquivo_, DataFileName_); };
  allowChange = true;
}

// ---------------------------------------------------------------- report

void TFEdit::PrintLayout() {
  if (doc_.Records().empty()) {
    ShowErrorText(QStringLiteral("O layout não tem registros: não há nada a imprimir."), this);
    return;
  }
  std::unique_ptr<QPrinter> printer = dialogs_.Printer(this);
  if (!printer) return;
  PrintLayoutReport(*printer, doc_.Records(), FPrintLine);
}

void TFEdit::TBXItem7Click() {
  // A text file named after the layout, beside it; ".txt" is added to a
  // name typed without an extension.
  const QFileInfo layoutFile(FArquivo_);
  const QString suggestion =
      FArquivo_.isEmpty() ? QString()
                          : layoutFile.dir().filePath(layoutFile.completeBaseName() + ".txt");
  QString name =
      dialogs_.SaveFile(this, QString(), QStringLiteral("Texto (*.txt);;Todos os Arquivos (*)"),
                        QStringLiteral("txt"), suggestion);
  if (name.isEmpty()) return;
  // The report replaces what the name holds: never the layout it reports
  // on, and another file only when the user says so.
  if (!FArquivo_.isEmpty() && QFileInfo(name) == QFileInfo(FArquivo_)) {
    ShowErrorText(QStringLiteral("%1 é o layout aberto: o relatório em texto não o substitui.")
                      .arg(QDir::toNativeSeparators(name)),
                  this);
    return;
  }
  if (QFileInfo::exists(name) &&
      dialogs_.Ask(this, QStringLiteral("Arquivo já Existe.\nDeseja reescreve-lo ?"),
                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  ExportLayoutText(name, doc_.Records());
  ShowStatus(QStringLiteral("Layout exportado como texto em %1").arg(name));
}

}  // namespace ravelin
