#pragma once
// Report designer window: the engine's designer on a template, its item and
// edit actions, a property editor on the selected item (or on the report
// when nothing is selected), and Aceptar / Cancelar. The edited template is
// taken back with Template() after the window was accepted.
#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QVector>
#include <memory>
#include "ZReport.h"

class QDialogButtonBox;
class QSplitter;
class QToolBar;

class TZReportDesigner : public QDialog {
    Q_OBJECT
public:
    // columns: the field names offered to data-bound items.
    TZReportDesigner(const QByteArray& xml, const QStringList& columns, QWidget* parent = nullptr,
                     const QVector<TZReportCatalogEntry>& catalog = {});
    ~TZReportDesigner() override;

    QByteArray Template() const;
    bool Modified() const;
    // The designer widget, for tests and screenshots.
    QWidget* DesignerWidget() const;

    // Asks before throwing away changes.
    void reject() override;

private:
    void LoadTemplate(const QByteArray& xml, const QStringList& columns);
    QToolBar* BuildToolBar();
    void AddItemActions(QToolBar* bar);
    void AddEditActions(QToolBar* bar);
    QSplitter* BuildWorkArea(const QVector<TZReportCatalogEntry>& catalog);
    QDialogButtonBox* BuildButtons();

    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
