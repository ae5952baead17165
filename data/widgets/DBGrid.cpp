/*
 * Shows a dataset as a table and keeps the view's current cell and the dataset's current row in
 * step. Dataset notifications reach the model, which resets or repaints and emits
 * CurrentRowChanged; the grid then follows through FollowDataSet. In the other direction
 * currentChanged moves the dataset, with m_syncing stopping the echo. Cell edits pass from the
 * delegate to the model's setData, which puts the record into edit. Keys pass through HandleKey,
 * from the editor's event filter or from the grid, and m_lastKey and m_inKeyHandler keep the hooks
 * from running twice for one key.
 */
#include "DBGrid.h"
#include "Dialogs.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include "DBControls.h"
#include <QTimer>
#include <QtDebug>

namespace {
bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }
}

// --- columns

QString TColumn::Caption() const {
    // Falls back from the explicit title to the field's label, and to the bare field name while no
    // field is attached.
    if (!Title.isEmpty()) return Title;
    return m_field ? m_field->DisplayLabel() : FieldName;
}

TColumn& TDBGridColumns::Add(const QString& fieldName) {
    // The first explicit column drops the automatic ones. The flag is set before m_changed runs,
    // as the rebuild would otherwise replace the new column with the dataset's fields.
    if (!m_customized) {
        m_items.clear();
        m_customized = true;
    }
    // Columns are held by pointer, so the returned reference survives later additions; it ends
    // when the list is cleared.
    m_items.push_back(std::make_unique<TColumn>());
    m_items.back()->FieldName = fieldName;
    if (m_changed) m_changed();
    return *m_items.back();
}

TColumn* TDBGridColumns::Find(const QString& fieldName) {
    // Searches hidden columns too, unlike ColumnOfField.
    for (auto& c : m_items)
        if (c->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return c.get();
    return nullptr;
}

void TDBGridColumns::Clear() { RestoreDefaults(); }

void TDBGridColumns::RestoreDefaults() {
    // Destroys the columns, so pointers and references got from Add or Find end here. With the
    // flag off, the rebuild started by m_changed fills the list from the dataset.
    m_items.clear();
    m_customized = false;
    if (m_changed) m_changed();
}

// --- model

TDBGridModel::TDBGridModel(QObject* parent) : QAbstractTableModel(parent), m_link(*this) {
    m_columns.m_changed = [this] { Reset(); };
}

TDBGridModel::~TDBGridModel() {
    // Detach while the model is still whole: neither the column list nor the link may call back
    // into a model being destroyed.
    m_columns.m_changed = nullptr;
    m_link.SetDataSource(nullptr);
}

void TDBGridModel::Report(const Exception& e, bool reading) const {
    if (OnError) OnError(e, reading);
    else qWarning().noquote() << e.Message();
}

void TDBGridModel::RebuildColumns() {
    TDataSet* ds = DataSet();
    const bool active = m_link.Active() && ds;
    // Automatic columns are made anew on each rebuild; explicit ones are kept and just get their
    // field looked up again.
    if (!m_columns.m_customized) {
        m_columns.m_items.clear();
        if (active)
            for (TField* f : ds->Fields())
                if (f->Visible()) {
                    m_columns.m_items.push_back(std::make_unique<TColumn>());
                    m_columns.m_items.back()->FieldName = f->FieldName();
                }
    }
    // Maps model columns to places in the list: with the second of three columns hidden it holds
    // {0, 2}, so model column 1 is list item 2. A column whose field is not found is left out as
    // well.
    m_visible.clear();
    for (size_t i = 0; i < m_columns.m_items.size(); ++i) {
        TColumn& c = *m_columns.m_items[i];
        // Cleared while the dataset is closed, so that no column keeps a pointer to a field that
        // may be gone.
        c.m_field = active ? ds->FindField(c.FieldName) : nullptr;
        if (c.Visible && c.m_field) m_visible.push_back(int(i));
    }
}

void TDBGridModel::Reset() {
    beginResetModel();
    // Columns and row count must change between begin and end of the reset, since views drop their
    // old indexes there.
    RebuildColumns();
    TDataSet* ds = DataSet();
    m_rowCount = m_link.Active() && ds ? ds->DisplayRowCount() : 0;
    endResetModel();
    m_lastRow = m_link.Active() && ds ? ds->CurrentDisplayRow() : -1;
    emit CurrentRowChanged(m_lastRow);
}

void TDBGridModel::DataSetChanged() {
    TDataSet* ds = DataSet();
    const int n = ds ? ds->DisplayRowCount() : 0;
    // A different row count needs a reset, which costs the view its current index; with the same
    // count a repaint of cells and row headers is enough. Columns are not rebuilt here.
    if (n != m_rowCount) {
        beginResetModel();
        m_rowCount = n;
        endResetModel();
    } else if (n > 0 && !m_visible.empty()) {
        emit dataChanged(index(0, 0), index(n - 1, int(m_visible.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, n - 1);
    }
    m_lastRow = ds ? ds->CurrentDisplayRow() : -1;
    emit CurrentRowChanged(m_lastRow);
}

void TDBGridModel::Scrolled() {
    TDataSet* ds = DataSet();
    const int row = ds ? ds->CurrentDisplayRow() : -1;
    const int cols = int(m_visible.size());
    // Moving from row 3 to row 5 repaints both, headers included, because the row marker leaves
    // one and appears on the other. Rows outside the current count, such as -1, are skipped.
    for (int r : {m_lastRow, row})
        if (r >= 0 && r < m_rowCount && cols > 0) {
            emit dataChanged(index(r, 0), index(r, cols - 1));
            emit headerDataChanged(Qt::Vertical, r, r);
        }
    m_lastRow = row;
    emit CurrentRowChanged(row);
}

// The row is the same and just its contents or state changed, so CurrentRowChanged is not emitted.
void TDBGridModel::CurrentRowData() {
    TDataSet* ds = DataSet();
    const int row = ds ? ds->CurrentDisplayRow() : -1;
    if (row >= 0 && row < m_rowCount && !m_visible.empty()) {
        emit dataChanged(index(row, 0), index(row, int(m_visible.size()) - 1));
        emit headerDataChanged(Qt::Vertical, row, row);
    }
}

TColumn* TDBGridModel::ColumnAt(int column) const {
    // Callers may pass the -1 of an invalid index and get nullptr, which FieldAt passes on.
    if (column < 0 || column >= int(m_visible.size())) return nullptr;
    return m_columns.m_items[size_t(m_visible[size_t(column)])].get();
}

TField* TDBGridModel::FieldAt(int column) const {
    TColumn* c = ColumnAt(column);
    return c ? c->Field() : nullptr;
}

int TDBGridModel::ColumnOfField(const QString& fieldName) const {
    // Gives a position among the visible columns, usable as a model column; -1 when hidden or
    // absent.
    for (int i = 0; i < int(m_visible.size()); ++i)
        if (ColumnAt(i)->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TDBGridModel::CanEdit(int column) const {
    TColumn* c = ColumnAt(column);
    TDataSet* ds = DataSet();
    if (!c || c->ReadOnly || m_readOnly || !ds || !c->Field() || !c->Field()->CanModify()) return false;
    // Without AutoEdit a cell can be edited only once the record is already in edit or insert.
    return DataSource()->AutoEdit() || IsEditState(ds->State());
}

// A flat table: a valid parent is a cell, and cells have no children.
int TDBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

int TDBGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_visible.size()); }

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    TDataSet* ds = DataSet();
    TField* f = index.isValid() ? FieldAt(index.column()) : nullptr;
    if (!f || !ds || !m_link.Active()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        try {
            // Selects the record the field reads from, so it must stay alive while the text is
            // taken. A row that is no longer valid shows as an empty cell.
            TActiveRecordScope scope(*ds, index.row());
            if (!scope.Valid()) return QVariant();
            return role == Qt::DisplayRole ? f->DisplayText() : f->Text();
        } catch (const Exception& e) {
            // Qt calls this while painting, and an exception must not pass through Qt's code; the
            // cell stays blank instead.
            Report(e, true);
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return int((IsNumericType(f->DataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        TColumn* c = ColumnAt(section);
        return c ? c->Caption() : QVariant();
    }
    TDataSet* ds = DataSet();
    // Just the dataset's current row carries a marker; the others get an empty text, which
    // replaces Qt's default row number.
    if (!ds || section != ds->CurrentDisplayRow()) return QString();
    if (ds->State() == dsInsert) return QStringLiteral("*");
    if (ds->State() == dsEdit) return QStringLiteral("I");
    return QStringLiteral("▶");
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (CanEdit(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !CanEdit(index.column())) return false;
    TDataSet* ds = DataSet();
    TField* f = FieldAt(index.column());
    try {
        // The move may end elsewhere without throwing; the second test keeps the value from being
        // written into another record.
        if (index.row() != ds->CurrentDisplayRow()) ds->GotoDisplayRow(index.row());
        if (index.row() != ds->CurrentDisplayRow()) return false;
        // Leaving an editor that changed nothing must not put the record into editing.
        if (!IsEditState(ds->State()) && value.toString() == f->Text()) return true;
        // Edit can be refused without an exception, so the state is read again before the field is
        // touched.
        if (!IsEditState(ds->State())) m_link.Edit();
        if (!IsEditState(ds->State())) return false;
        f->SetText(value.toString());
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& e) {
        Report(e, false);
        return false;
    }
}

// --- delegate

TDBGridDelegate::TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TColumn* col = m_grid->Model()->ColumnAt(index.column());
    // A pick list replaces the default editor; the size and number rules below concern line edits
    // alone.
    if (col && !col->PickList.isEmpty()) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("PickList"));
        combo->addItems(col->PickList);
        return combo;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    TField* f = col ? col->Field() : nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (f && (f->DataType() == ftString || f->DataType() == ftFixedChar) && f->Size() > 0) line->setMaxLength(f->Size());
        // The validator belongs to the line edit and goes with it.
        if (f && IsNumericType(f->DataType())) line->setValidator(new TNumberKeysValidator(line, [f] { return f; }));
    }
    return editor;
}

void TDBGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QColor c = m_grid->RowColor(index.row());
    // An invalid colour means no special colour: the style's own background stays.
    if (c.isValid()) option->backgroundBrush = c;
}

void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The field may hold only the start of an item ("P" of "P - Principal").
        const QString text = index.data(Qt::EditRole).toString();
        // An exact match wins, then the first item that starts with the text. An empty or unknown
        // text gives -1, and the combo opens with nothing chosen.
        int found = combo->findText(text);
        for (int i = 0; found < 0 && !text.isEmpty() && i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(text)) found = i;
        combo->setCurrentIndex(found);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // With nothing chosen the field keeps its value, so opening and leaving the list does not
        // wipe a text that matches no item.
        if (combo->currentIndex() >= 0) model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool TDBGridDelegate::eventFilter(QObject* editor, QEvent* event) {
    // The delegate filters its editor's events, so the hooks see a key before the editor does.
    // While m_inKeyHandler is set the event is one being passed on, and its hooks are not run
    // again.
    if (event->type() == QEvent::KeyPress && !m_grid->m_inKeyHandler) {
        // The editor may leave the key to the view: the hooks ran already.
        m_grid->m_lastKey = event;
        if (m_grid->HandleKey(static_cast<QKeyEvent*>(event), editor)) return true;
    } else if (event->type() == QEvent::KeyRelease) {
        // The address is compared later to recognise the same event; it is forgotten here, as a
        // later event could reuse it.
        m_grid->m_lastKey = nullptr;
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}

// --- grid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), m_model(new TDBGridModel(this)) {
    setModel(m_model);
    setItemDelegate(new TDBGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_model->OnError = [this](const Exception& e, bool reading) { ReportError(e, reading); };
    connect(m_model, &TDBGridModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
    // A reset (rows added or removed) keeps the column the user was in.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The reset makes the current index invalid, so the column has to be saved beforehand.
        if (currentIndex().isValid()) m_resetColumn = currentIndex().column();
    });
    // Connected after setModel, so the view's own reset has run by now and FollowDataSet finds no
    // current index; it then takes the saved column.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnWidths();
        TDataSet* ds = m_model->DataSet();
        if (ds && ds->Active()) FollowDataSet(ds->CurrentDisplayRow());
    });
}

// The model is a child and outlives this destructor's body, while its handler captures the grid.
TDBGrid::~TDBGrid() { m_model->OnError = nullptr; }

void TDBGrid::SetDataSource(TDataSource* ds) { m_model->SetDataSource(ds); }

void TDBGrid::ApplyColumnWidths() {
    const QFontMetrics cell = fontMetrics();
    // The current column's title is drawn in bold: measured so, it is never cut.
    QFont negrita = horizontalHeader()->font();
    negrita.setBold(true);
    const QFontMetrics titulo(negrita);
    // Digits are wider than the average letter: numbers and dates by the digit.
    const int digito = std::max(cell.averageCharWidth(), cell.horizontalAdvance(QLatin1Char('0')));
    for (int c = 0; c < m_model->VisibleColumnCount(); ++c) {
        TColumn* col = m_model->ColumnAt(c);
        int w = col->Width;
        // A positive Width is used as it stands. Otherwise the wider of value and title counts,
        // held between 40 and 400 pixels: 10 digits of 7 pixels need 82, a 90 pixel title needs
        // 110, so the column gets 110.
        if (w <= 0) {
            const TField* f = col->Field();
            const bool cifras = f && (IsNumericType(f->DataType()) || IsDateTimeType(f->DataType()));
            const int valor = (f ? f->DisplayWidth() : 10) * (cifras ? digito : cell.averageCharWidth()) + 12;
            w = std::clamp(std::max(valor, titulo.horizontalAdvance(col->Caption()) + 20), 40, 400);
        }
        setColumnWidth(c, w);
    }
}

// With no current cell the column is -1, and the result is nullptr.
TField* TDBGrid::SelectedField() const { return m_model->FieldAt(currentIndex().column()); }

int TDBGrid::SelectedIndex() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

void TDBGrid::SetSelectedIndex(int column) {
    if (column < 0 || column >= m_model->columnCount()) return;
    int row = currentIndex().row();
    // With no current cell the dataset's row is used, so a column can be chosen right after a
    // reset.
    if (row < 0 && m_model->DataSet()) row = m_model->DataSet()->CurrentDisplayRow();
    if (row < 0) return;
    setCurrentIndex(m_model->index(row, column));
}

void TDBGrid::FollowDataSet(int row) {
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0) return;
    // Already on the row: leaving early keeps the user's cell and any selection as they are.
    if (currentIndex().row() == row) return;
    const int wanted = currentIndex().isValid() ? currentIndex().column() : std::max(m_resetColumn, 0);
    // Column 5 saved before a rebuild that left three columns becomes column 2; with nothing saved
    // it is column 0.
    const int col = std::clamp(wanted, 0, m_model->columnCount() - 1);
    // Tells currentChanged that the dataset made this move, so it is not sent back as a new one.
    m_syncing = true;
    setCurrentIndex(m_model->index(row, col));
    scrollTo(m_model->index(row, col));
    m_syncing = false;
}

void TDBGrid::ReportError(const Exception& e, bool reading) {
    // A handler set by the owner gets every error, repeated reading errors included, and replaces
    // the dialogs.
    if (OnError) { OnError(this, e); return; }
    if (reading) {
        // Drawing may fail on every paint: say it once, later.
        if (e.Message() == m_lastError) return;
        m_lastError = e.Message();
        const QString msg = e.Message();
        // A box opened during painting would run an event loop inside the paint. With the grid as
        // context, the call is dropped if the grid goes first.
        QTimer::singleShot(0, this, [this, msg] { Dialogs().Error(window(), window()->windowTitle(), msg); });
        return;
    }
    Dialogs().Error(window(), window()->windowTitle(), e.Message());
}

// True only when the action ran to its end, so callers can make a next step depend on it. An
// EAbort counts as failure but shows nothing.
bool TDBGrid::Guard(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& e) {
        ReportError(e, false);
        return false;
    }
}

bool TDBGrid::CanAppend() const {
    TDataSet* ds = m_model->DataSet();
    return ds && ds->Active() && ds->CanModify() && !ReadOnly() && DataSource()->AutoEdit();
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base commits an open editor of the previous cell first.
    QTableView::currentChanged(current, previous);
    if (!m_syncing && current.isValid() && current.row() != previous.row()) {
        // On a new row the same reading error may be reported again.
        m_lastError.clear();
        TDataSet* ds = m_model->DataSet();
        if (ds && ds->Active() && current.row() != ds->CurrentDisplayRow()) {
            // The move can fail or end on another row, so the dataset's real position is read
            // afterwards.
            Guard([&] { ds->GotoDisplayRow(current.row()); });
            if (ds->Active()) {
                const int row = ds->CurrentDisplayRow();
                // The view returns to the dataset's row later, since changing the current cell
                // here would nest inside the change still being handled.
                if (row != currentIndex().row())
                    QTimer::singleShot(0, this, [this, row] { FollowDataSet(row); });
            }
        }
    }
    // After a reset there is no previous cell; the saved column stands in, so returning to it
    // fires neither OnColExit nor OnColEnter. It is used once and then cleared.
    const int previousColumn = previous.isValid() ? previous.column() : m_resetColumn;
    m_resetColumn = -1;
    if (current.isValid() && current.column() != previousColumn) {
        if (previousColumn >= 0 && OnColExit) OnColExit(this);
        if (OnColEnter) OnColEnter(this);
    }
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The editor's key is done with; the grid must not take a later event for it.
    m_lastKey = nullptr;
    QTableView::closeEditor(editor, hint);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // Runs before the base class, which may open the editor on a double click.
    if (OnDblClick) OnDblClick(this);
    QTableView::mouseDoubleClickEvent(event);
}

bool TDBGrid::HandleKey(QKeyEvent* event, QObject* target) {
    // The hook gets the key by reference, and setting it to 0 swallows the key. Other new values
    // have no effect.
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(this, key, event->modifiers());
        if (key == 0) { event->accept(); return true; }
    }
    const QString text = event->text();
    // Printable single characters alone reach OnKeyPress; Enter, Tab and Backspace do not. The
    // hook may change the character, or clear it to swallow the key.
    if (OnKeyPress && text.size() == 1 && text[0].isPrint()) {
        QChar ch = text[0];
        const QChar typed = ch;
        OnKeyPress(this, ch);
        if (ch.isNull()) { event->accept(); return true; }
        if (ch != typed) {
            // A hook that turns "a" into "A" gets a new event with the same key code and the new
            // text, and the original is consumed.
            QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(ch), event->isAutoRepeat(),
                              ushort(event->count()));
            m_inKeyHandler = true;
            // The grid's own key goes straight to the base class; an editor's is sent to it, with
            // the flag keeping the event filter from calling the hooks again.
            if (target == this) QTableView::keyPressEvent(&changed);
            else QCoreApplication::sendEvent(target, &changed);
            m_inKeyHandler = false;
            event->accept();
            return true;
        }
    }
    return false;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    // A key being passed on has been through the hooks and the grid's own keys, so the base class
    // takes it directly.
    if (m_inKeyHandler) { QTableView::keyPressEvent(event); return; }
    // A key the cell editor did not take comes here too: its hooks already ran.
    const bool fromEditor = event == m_lastKey;
    m_lastKey = nullptr;
    if (!fromEditor && HandleKey(event, this)) return;
    TDataSet* ds = m_model->DataSet();
    const QModelIndex cur = currentIndex();
    const bool lastRow = cur.isValid() && cur.row() == m_model->rowCount() - 1;
    // A fresh row with nothing entered: Down or Tab on it is consumed without appending another
    // empty row.
    const bool pendingEmpty = ds && ds->State() == dsInsert && !ds->Modified();
    switch (event->key()) {
    case Qt::Key_Down:
        if (lastRow && CanAppend()) {
            if (!pendingEmpty) Guard([ds] { ds->Append(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Tab:
        if (lastRow && event->modifiers() == Qt::NoModifier && cur.column() == m_model->columnCount() - 1 && CanAppend()) {
            // Goes to the first column only if the append succeeded; after a failure the user
            // stays in the cell. Shift+Tab does not come here and moves back as usual.
            if (!pendingEmpty && Guard([ds] { ds->Append(); })) SetSelectedIndex(0);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // While a cell editor is open Escape belongs to it; once it is closed, Escape cancels the
        // whole record.
        if (ds && IsEditState(ds->State()) && state() != QAbstractItemView::EditingState) {
            Guard([ds] { ds->Cancel(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Insert:
        // A modifier leaves the key to the base class, so Ctrl+Insert does not add a row.
        if (CanAppend() && event->modifiers() == Qt::NoModifier) {
            Guard([ds] { ds->Insert(); });
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // The base class may open an editor and hand it this same key; the flag keeps the editor's
    // filter from running the hooks a second time.
    m_inKeyHandler = true;
    QTableView::keyPressEvent(event);
    m_inKeyHandler = false;
}
