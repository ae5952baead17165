/*
 * Shows the progress of a long loop in a modeless window and lets the user cancel it. Inicializar
 * sets the texts and range and shows the window, the Estado overloads and Siguiente update it, and
 * Finalizar closes it. Position and maximum go through SetPosicion and SetMaximo, which keep the
 * bar and the count label in step. Cancel clicks are handled while these calls process events, and
 * the loop learns of them from Cancelado().
 */
#include "Uprogres.h"
#include "Dialogs.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
void ProcesarEventos() { QCoreApplication::processEvents(); }
QString TituloAplicacion() { return QGuiApplication::applicationDisplayName(); }
} // namespace

TFrmProgress::TFrmProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmProgress"));
    setModal(false);
    setWindowTitle(m_caption);

    ImgLogo = new QLabel(this);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setFixedSize(48, 48);
    lblMensaje = new QLabel(this);
    lblMensaje->setObjectName(QStringLiteral("lblMensaje"));
    QFont negrita = lblMensaje->font();
    negrita.setBold(true);
    lblMensaje->setFont(negrita);
    lblSubMensaje = new QLabel(this);
    lblSubMensaje->setObjectName(QStringLiteral("lblSubMensaje"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // Busy animation until Inicializar gives a real maximum.
    ProgressBar1->setRange(0, 0);
    LblRelacion = new QLabel(this);
    LblRelacion->setObjectName(QStringLiteral("LblRelacion"));
    LblRelacion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BtnCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmProgress::BtnCancelClick);

    auto* textos = new QVBoxLayout;
    textos->addWidget(lblMensaje);
    textos->addWidget(lblSubMensaje);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(ImgLogo, 0, Qt::AlignTop);
    arriba->addLayout(textos, 1);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch(1);
    abajo->addWidget(BtnCancel);
    auto* raiz = new QVBoxLayout(this);
    raiz->addLayout(arriba);
    raiz->addWidget(ProgressBar1);
    raiz->addWidget(LblRelacion);
    raiz->addLayout(abajo);
    resize(380, 150);
}

void TFrmProgress::Inicializar(qint32 maximum) {
    Inicializar(QStringLiteral("Procesando Información ..."), maximum);
}

void TFrmProgress::Inicializar(const QString& title, qint32 maximum) {
    lblMensaje->setText(title.trimmed());
    lblSubMensaje->clear();
    LblRelacion->clear();
    SetMaximo(maximum);
    SetPosicion(0);
    ProcesarEventos();
    // Cleared after the events, so a cancel confirmed while they ran does not reach the new run.
    // showEvent clears it too, but does not run when the window is already visible.
    m_cancelado = false;
    if (!isVisible()) show();
}

// The caption is stored because showEvent sets the title again from it; an empty one gives the
// application's display name.
void TFrmProgress::Inicializar(const QString& caption, const QString& title, qint32 maximum) {
    m_caption = caption.trimmed();
    setWindowTitle(m_caption.isEmpty() ? TituloAplicacion() : m_caption);
    Inicializar(title, maximum);
}

void TFrmProgress::Titulo(const QString& text) { lblMensaje->setText(text); }

void TFrmProgress::SetSubMensaje(const QString& text) { lblSubMensaje->setText(text.trimmed()); }

void TFrmProgress::Estado(const QString& text) {
    SetSubMensaje(text);
    ProcesarEventos();
}

void TFrmProgress::Estado(const QString& text, qint32 position) {
    SetSubMensaje(text);
    SetPosicion(position);
    ProcesarEventos();
}

// A total of 0 keeps the earlier maximum; with no maximum at all the count is ignored.
void TFrmProgress::Estado(const QString& text, qint32 count, qint32 total) {
    SetSubMensaje(text);
    if (total != 0) SetMaximo(total);
    if (m_maximo > 0) SetPosicion(count);
    ProcesarEventos();
}

void TFrmProgress::Siguiente(const QString& text) {
    SetSubMensaje(text);
    SetPosicion(m_posicion + 1);
    ProcesarEventos();
}

void TFrmProgress::Finalizar() { close(); }

void TFrmProgress::SetMaximo(qint32 value) {
    m_maximo = qMax(value, 0);
    // A zero range would show the busy animation; keep an empty bar instead.
    ProgressBar1->setRange(0, qMax(m_maximo, 1));
    ActualizarRelacion();
}

void TFrmProgress::SetPosicion(qint32 value) {
    m_posicion = qMax(value, 0);
    ActualizarRelacion();
}

// The position may run past the maximum, but the display does not: position 12 of 10 shows 10/10
// while Posicion() still returns 12.
void TFrmProgress::ActualizarRelacion() {
    // The bar ignores values beyond its range: show it full instead.
    ProgressBar1->setValue(qMin(m_posicion, m_maximo));
    const qint32 cuenta = m_posicion >= m_maximo ? m_maximo : m_posicion;
    LblRelacion->setText(QString::asprintf("%d/%d ", cuenta, m_maximo));
}

// A confirmed cancel sets the flag and closes the window; the work itself runs on until the loop
// polls Cancelado().
void TFrmProgress::BtnCancelClick() {
    if (!Dialogs().YesNo(this, TituloAplicacion(), QStringLiteral("Esta seguro de cancelar el proceso?"))) return;
    m_cancelado = true;
    close();
}

// QDialog would close on Escape without setting m_cancelado. The key asks the same question as the
// button instead, and does nothing if the button is hidden or disabled.
void TFrmProgress::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (BtnCancel->isVisible() && BtnCancel->isEnabled()) BtnCancelClick();
}

// A window closed by a cancel keeps its flag until it is shown again, so the loop can still read
// it after the close.
void TFrmProgress::showEvent(QShowEvent* event) {
    m_cancelado = false;
    setWindowTitle(m_caption.trimmed().isEmpty() ? TituloAplicacion() : m_caption);
    QDialog::showEvent(event);
}
