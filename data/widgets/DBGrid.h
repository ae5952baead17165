#pragma once
// Data-aware grid: a table model over a dataset (through a data source) and
// a QTableView that edits through the dataset's Edit and Post.
//
// The model reads only the rows the view asks for (through
// TActiveRecordScope), so a 100,000-row dataset costs nothing per row. The
// view's current row follows the dataset's cursor and the other way round;
// moving to another row posts a pending edit (the platform's implicit post).
// EAbort from a dataset event is swallowed; other errors go to OnError.
#include "DataSource.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

class TDBGrid;

// One grid column bound to a field by name.
class TColumn {
public:
    QString FieldName;
    QString Title;          // empty: the field's DisplayLabel
    bool Visible = true;
    bool ReadOnly = false;
    QStringList PickList;   // allowed values offered in a combo box
    int Width = -1;         // pixels; -1 from the field's DisplayWidth
    TField* Field() const { return m_field; }
    QString Caption() const;
private:
    friend class TDBGridModel;
    TField* m_field = nullptr;
};

class TDBGridColumns {
public:
    // Default columns come from the visible fields and follow the dataset;
    // adding a column makes the list the grid's own.
    TColumn& Add(const QString& fieldName);
    int Count() const { return int(m_items.size()); }
    TColumn& operator[](int i) { return *m_items[size_t(i)]; }
    const TColumn& operator[](int i) const { return *m_items[size_t(i)]; }
    TColumn* Find(const QString& fieldName);
    void Clear();
    bool Customized() const { return m_customized; }
    // Back to default columns.
    void RestoreDefaults();
private:
    friend class TDBGridModel;
    std::vector<std::unique_ptr<TColumn>> m_items;
    bool m_customized = false;
    std::function<void()> m_changed;
};

class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    TDataSource* DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource* ds) { m_link.SetDataSource(ds); }
    TDataSet* DataSet() const { return m_link.DataSet(); }
    TDBGridColumns& Columns() { return m_columns; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }

    // Shown columns in order (visible ones with a field).
    int VisibleColumnCount() const { return int(m_visible.size()); }
    TColumn* ColumnAt(int column) const;
    TField* FieldAt(int column) const;
    int ColumnOfField(const QString& fieldName) const;   // -1 when not shown
    bool CanEdit(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Errors other than EAbort from reads (reading is true: a calculated
    // field failing while a row is drawn) and edits; without a handler they
    // are written to the log.
    std::function<void(const Exception& error, bool reading)> OnError;

signals:
    // The dataset's current row moved (display row, -1 when none).
    void CurrentRowChanged(int row);

private:
    class Link : public TDataLink {
    public:
        explicit Link(TDBGridModel& m) : m_model(m) {}
    protected:
        void ActiveChanged() override { m_model.Reset(); }
        void LayoutChanged() override { m_model.Reset(); }
        void DataSetChanged() override { m_model.DataSetChanged(); }
        void DataSetScrolled(int) override { m_model.Scrolled(); }
        void RecordChanged(TField*) override { m_model.CurrentRowData(); }
        void EditingChanged() override { m_model.CurrentRowData(); }
    private:
        TDBGridModel& m_model;
    };
    void Reset();
    void RebuildColumns();
    void DataSetChanged();
    void Scrolled();
    void CurrentRowData();
    void Report(const Exception& e, bool reading) const;

    Link m_link;
    TDBGridColumns m_columns;
    std::vector<int> m_visible;
    int m_rowCount = 0;
    int m_lastRow = -1;
    bool m_readOnly = false;
};

// Edits cells with a line edit, or a combo box for columns with a pick list.
class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDBGridDelegate(TDBGrid* grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* editor, QEvent* event) override;
private:
    TDBGrid* m_grid;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return m_model->DataSource(); }
    void SetDataSource(TDataSource* ds);
    TDBGridModel* Model() const { return m_model; }
    TDBGridColumns& Columns() { return m_model->Columns(); }
    bool ReadOnly() const { return m_model->ReadOnly(); }
    void SetReadOnly(bool on) { m_model->SetReadOnly(on); }
    // The field and index of the current column (among shown columns).
    TField* SelectedField() const;
    int SelectedIndex() const;
    void SetSelectedIndex(int column);

    // Keys, as the platform's grid events: OnKeyDown may set key to 0 to
    // discard it; OnKeyPress may change the typed character or set it null.
    // Both also see the keys typed into a cell editor.
    std::function<void(TDBGrid* sender, int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    std::function<void(TDBGrid* sender, QChar& key)> OnKeyPress;
    std::function<void(TDBGrid* sender)> OnColEnter, OnColExit, OnDblClick;
    // Errors other than EAbort; default: the dialogs service's error box.
    std::function<void(TDBGrid* sender, const Exception& error)> OnError;

protected:
    // The background of the cells of a row; invalid: the view's own. Rows
    // only: the area below the last row keeps the view's colour.
    virtual QColor RowColor(int row) const { Q_UNUSED(row); return QColor(); }
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TDBGridDelegate;
    void FollowDataSet(int row);
    void ApplyColumnWidths();
    void ReportError(const Exception& e, bool reading);
    bool CanAppend() const;
    // Runs a dataset action, swallowing EAbort and reporting other errors.
    bool Guard(const std::function<void()>& action);
    bool HandleKey(QKeyEvent* event, QObject* target);

    TDBGridModel* m_model;
    bool m_syncing = false;
    bool m_inKeyHandler = false;
    const QEvent* m_lastKey = nullptr;   // a key seen by the editor and again by the view
    int m_resetColumn = -1;              // current column before a model reset
    QString m_lastError;
};
