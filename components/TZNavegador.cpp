/*
 * Draws a row of twelve tool buttons and turns clicks on them into calls on the dataset behind a
 * data source. Notifications from the dataset arrive through the data link and lead to
 * ActualizarBotones, which works out afresh which buttons are enabled. A click goes to BtnClick,
 * which executes Run under ZEjecutar and then refreshes the buttons. The TNavigateBtn value ties
 * the parts together: the same number indexes the buttons, names, images and hints, and gives the
 * bit in the visibility set.
 */
#include "TZNavegador.h"
#include "ClientDataSet.h"
#include "DataSource.h"
#include "Dialogs.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

// Keeps no dataset state of its own, since ActualizarBotones reads everything it needs again at
// each notification.
class TZNavegador::TNavLink : public TDataLink {
public:
    explicit TNavLink(TZNavegador* nav) : m_nav(nav) {}
protected:
    void ActiveChanged() override { m_nav->ActualizarBotones(); }
    void DataSetChanged() override { m_nav->ActualizarBotones(); }
    void EditingChanged() override { m_nav->ActualizarBotones(); }
    void RecordChanged(TField*) override { m_nav->ActualizarBotones(); }
private:
    TZNavegador* m_nav;
};

namespace {
// Must follow the order of TNavigateBtn, because entry b becomes the object name of button b. A
// new button needs its place here, in NavIcon and in StandardHints.
const char* const kNames[ZNavButtonCount] = {
    "nbFirst", "nbPrior", "nbNext", "nbLast", "nbInsert", "nbDelete", "nbEdit", "nbPost",
    "nbCancel", "nbRefresh", "nbApplyUpdates", "nbCancelUpdates"};

// Our own navigator images, drawn on a 20 x 20 grid.
QIcon NavIcon(int b) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 60, 110);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(ink);
    // x is the left edge in both directions: tri(7, true) has its tip at (7, 10) and its base at x
    // = 13, while tri(7, false) has its base at x = 7 and its tip at (13, 10).
    auto tri = [&](qreal x, bool left) {
        QPolygonF t;
        if (left) t << QPointF(x, 10) << QPointF(x + 6, 4) << QPointF(x + 6, 16);
        else t << QPointF(x + 6, 10) << QPointF(x, 4) << QPointF(x, 16);
        p.drawPolygon(t);
    };
    switch (b) {
    case nbFirst: p.drawRect(QRectF(4, 4, 1.5, 12)); tri(7, true); break;
    case nbPrior: tri(7, true); break;
    case nbNext: tri(7, false); break;
    case nbLast: tri(7, false); p.drawRect(QRectF(14.5, 4, 1.5, 12)); break;
    case nbInsert: p.drawRect(QRectF(9, 3, 2, 14)); p.drawRect(QRectF(3, 9, 14, 2)); break;
    case nbDelete: p.drawRect(QRectF(3, 9, 14, 2)); break;
    case nbEdit:
        p.setBrush(QColor(230, 190, 60)); p.drawPolygon(QPolygonF() << QPointF(4, 16) << QPointF(5, 12) << QPointF(13, 4) << QPointF(16, 7) << QPointF(8, 15));
        break;
    case nbPost: p.setPen(QPen(QColor(30, 130, 50), 2.4)); p.setBrush(Qt::NoBrush); p.drawPolyline(QPolygonF() << QPointF(4, 10) << QPointF(8, 15) << QPointF(16, 5)); break;
    case nbCancel: p.setPen(QPen(QColor(180, 40, 40), 2.4)); p.drawLine(5, 5, 15, 15); p.drawLine(15, 5, 5, 15); break;
    case nbRefresh: {
        // Qt measures arcs in sixteenths of a degree: this one starts at 30 degrees and spans 300,
        // leaving a gap of 60 on the right.
        p.setBrush(Qt::NoBrush); p.setPen(QPen(ink, 2)); p.drawArc(QRectF(4, 4, 12, 12), 30 * 16, 300 * 16);
        p.setBrush(ink); p.drawPolygon(QPolygonF() << QPointF(14, 2) << QPointF(18, 7) << QPointF(12, 8));
        break;
    }
    case nbApplyUpdates: p.setBrush(QColor(60, 140, 60)); p.drawRect(QRectF(4, 4, 12, 12)); p.setPen(QPen(Qt::white, 2)); p.drawPolyline(QPolygonF() << QPointF(6, 10) << QPointF(9, 13) << QPointF(14, 7)); break;
    default: p.setBrush(QColor(160, 60, 60)); p.drawRect(QRectF(4, 4, 12, 12)); p.setPen(QPen(Qt::white, 2)); p.drawLine(7, 7, 13, 13); p.drawLine(13, 7, 7, 13); break;
    }
    return QIcon(pm);
}
} // namespace

QStringList TZNavegador::StandardHints() {
    return {QStringLiteral("Primer registro"), QStringLiteral("Registro anterior"), QStringLiteral("Registro siguiente"),
            QStringLiteral("Último registro"), QStringLiteral("Insertar registro"), QStringLiteral("Borrar registro"),
            QStringLiteral("Editar registro"), QStringLiteral("Guardar cambios"), QStringLiteral("Cancelar cambios"),
            QStringLiteral("Refrescar datos"), QStringLiteral("Aplicar actualizaciones"),
            QStringLiteral("Cancelar actualizaciones")};
}

TZNavegador::TZNavegador(QWidget* parent) : QWidget(parent), m_link(std::make_unique<TNavLink>(this)) {
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int b = 0; b < ZNavButtonCount; ++b) {
        auto* btn = new QToolButton(this);
        btn->setObjectName(QLatin1String(kNames[b]));
        btn->setIcon(NavIcon(b));
        btn->setFixedSize(28, 28);
        // A click leaves the keyboard focus in the control that has it, such as the field being
        // edited.
        btn->setFocusPolicy(Qt::NoFocus);
        btn->installEventFilter(this);
        connect(btn, &QToolButton::clicked, this, [this, b] { BtnClick(TNavigateBtn(b)); });
        m_buttons[b] = btn;
        row->addWidget(btn);
    }
    row->addStretch(1);
    // These calls go through all of m_buttons, so they must stay after the loop that fills it. The
    // empty list selects the standard hints.
    SetHints({});
    Layout();
    ActualizarBotones();
}

// Defined here because unique_ptr needs the complete TNavLink to delete it, and the header only
// declares that class.
TZNavegador::~TZNavegador() = default;

TDataSource* TZNavegador::DataSource() const { return m_link->DataSource(); }

void TZNavegador::SetDataSource(TDataSource* ds) {
    m_link->SetDataSource(ds);
    ActualizarBotones();
}

void TZNavegador::SetVisibleButtons(TButtonSet set) {
    m_visible = set;
    Layout();
}

void TZNavegador::SetButtonVisible(TNavigateBtn b, bool visible) {
    // Button b owns bit b: nbEdit is 6, so its flag is 64. Visibility is independent of the
    // enabled state.
    m_visible.setFlag(TButtonFlag(1 << b), visible);
    Layout();
}

void TZNavegador::Layout() {
    for (int b = 0; b < ZNavButtonCount; ++b) m_buttons[b]->setVisible(ButtonVisible(TNavigateBtn(b)));
}

void TZNavegador::SetHints(const QStringList& hints) {
    m_hints = hints;
    const QStringList std = StandardHints();
    for (int b = 0; b < ZNavButtonCount; ++b) {
        // A short list is allowed: {"", "Atrás"} gives the first button its standard hint, the
        // second "Atrás" and the rest their standard ones.
        const QString h = b < hints.size() && !hints[b].trimmed().isEmpty() ? hints[b] : std[b];
        m_buttons[b]->setToolTip(h);
    }
}

void TZNavegador::ActualizarBotones() {
    // ds is null while the link is inactive; the tests below start with active, so they never
    // reach a null dataset.
    TDataSet* ds = m_link->Active() ? m_link->DataSet() : nullptr;
    const bool active = ds != nullptr && isEnabled();
    const bool editing = active && m_link->Editing();
    const bool canModify = active && ds->CanModify() && !m_link->ReadOnly();
    const bool up = active && !ds->Bof();
    const bool down = active && !ds->Eof();
    // Bof and Eof together mean there are no rows. A row being inserted into an empty dataset does
    // not count as empty, so nbDelete stays enabled for it.
    const bool empty = active && ds->Bof() && ds->Eof() && !editing;
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    const bool pending = active && cds && cds->ChangeCount() > 0;
    m_buttons[nbFirst]->setEnabled(up);
    m_buttons[nbPrior]->setEnabled(up);
    m_buttons[nbNext]->setEnabled(down);
    m_buttons[nbLast]->setEnabled(down);
    m_buttons[nbInsert]->setEnabled(canModify);
    m_buttons[nbDelete]->setEnabled(canModify && !empty);
    m_buttons[nbEdit]->setEnabled(canModify && !editing && !empty);
    m_buttons[nbPost]->setEnabled(canModify && editing);
    m_buttons[nbCancel]->setEnabled(canModify && editing);
    m_buttons[nbRefresh]->setEnabled(active && !editing);
    // Applying waits until the current edit is posted or cancelled; discarding the pending changes
    // is also offered during an edit.
    m_buttons[nbApplyUpdates]->setEnabled(pending && !editing);
    m_buttons[nbCancelUpdates]->setEnabled(pending);
}

void TZNavegador::Run(TNavigateBtn b) {
    TDataSet* ds = m_link->DataSet();
    // Checks only that the dataset is open, not whether the button is enabled: a BtnClick made
    // from code reaches the dataset method in either case.
    if (!ds || !ds->Active()) return;
    // An exception thrown here leaves Run before the dataset is touched, and OnClick is not
    // raised.
    if (BeforeAction) BeforeAction(this, b);
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    switch (b) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
        // Answering no skips the deletion but not the OnClick below.
        if (!ConfirmDelete || Dialogs().OkCancel(this, ZTituloAplicacion(), QStringLiteral("Eliminar Registro ?")))
            ds->Delete();
        break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    case nbApplyUpdates: if (cds) cds->ApplyUpdates(-1); break;
    case nbCancelUpdates: if (cds) cds->CancelUpdates(); break;
    }
    if (OnClick) OnClick(this, b);
}

void TZNavegador::BtnClick(TNavigateBtn b) {
    ZEjecutar(this, OnError, [this, b] { Run(b); });
    // Comes after ZEjecutar so that the buttons show the state the action left behind.
    ActualizarBotones();
}

bool TZNavegador::eventFilter(QObject* o, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(o);
    // Reacts just to direct children. The event is not consumed, so the button still gets its own
    // hover handling.
    if (w && w->parent() == this) {
        if (e->type() == QEvent::Enter && OnMouseEnter) OnMouseEnter(w);
        else if (e->type() == QEvent::Leave && OnMouseLeave) OnMouseLeave(w);
    }
    return QWidget::eventFilter(o, e);
}

void TZNavegador::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // While the navigator is disabled, ActualizarBotones turns off all the buttons one by one;
    // without this call they would stay off after it is enabled again, until the next dataset
    // notification.
    if (e->type() == QEvent::EnabledChange) ActualizarBotones();
}
