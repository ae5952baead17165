/*
 * Shows the progress of a long process in a non-modal window that the process itself drives.
 * Inicializar sets the number of items; for each one the process announces a name, may report
 * messages or errors, and then marks it as finished, which updates times, bar and colour.
 * Finalizar ends the run and enables the exit button. The window has no thread of its own: the
 * main calls process pending events, and only then is it repainted and are clicks handled.
 * Stopping is cooperative, since the button just clears m_continuar.
 */
#include "UINFOP50.h"
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Button handlers can run inside this call, so m_continuar may have changed by the time a progress
// method returns to the process.
void ProcesarEventos() { QCoreApplication::processEvents(); }

QLabel* Etiqueta(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return l;
}

QLabel* Valor(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
} // namespace

// All times are read through m_reloj, which uses Now by default, so one replaceable clock serves
// every measurement.
TFrmInfoP50::TFrmInfoP50(QWidget* parent) : QDialog(parent), m_reloj([] { return Now(); }) {
    setObjectName(QStringLiteral("FrmInfoP50"));
    setModal(false);
    setWindowTitle(QStringLiteral("Información del Proceso"));

    // The three builders must run before the rest of the constructor, which places their widgets
    // in the layout and writes into their labels.
    CrearDetalles();

    CrearEstadisticas();

    QHBoxLayout* botones = CrearBotones();

    auto* raiz = new QVBoxLayout(this);
    // The window follows its content, so hiding the details shrinks it.
    raiz->setSizeConstraint(QLayout::SetFixedSize);
    raiz->addWidget(PnlDetalles);
    raiz->addWidget(GrbEstadisticas);
    raiz->addLayout(botones);

    LUltimoTiempo->setText(QStringLiteral("00m:00s:00ms"));
    LTiempoTranscurrido->setText(QStringLiteral("0h:00m:00s"));
    LNumeroDeErroresProducidos->setText(QStringLiteral("0"));
    BSalir->setEnabled(false);
    MostrarContador();
    PintarBarra(QColor(0, 255, 0));
}

// The current item, the process message and the last error.
void TFrmInfoP50::CrearDetalles() {
    PnlDetalles = new QFrame(this);
    PnlDetalles->setObjectName(QStringLiteral("PnlDetalles"));
    PnlDetalles->setFrameShape(QFrame::StyledPanel);
    PnlDetalles->setMinimumWidth(440);
    LNombreItemActual = Valor("LNombreItemActual", PnlDetalles);
    LItemActual = Valor("LItemActual", PnlDetalles);
    LItemActual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont negrita = LItemActual->font();
    negrita.setBold(true);
    LItemActual->setFont(negrita);
    QPalette navy = LItemActual->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    LItemActual->setPalette(navy);
    LMensajeDelProceso = Valor("LMensajeDelProceso", PnlDetalles);
    LUltimoError = Valor("LUltimoError", PnlDetalles);
    LUltimoError->setWordWrap(true);
    // Room for two lines is reserved from the start, so the window does not grow when a first
    // error of that length appears.
    LUltimoError->setMinimumHeight(2 * LUltimoError->fontMetrics().lineSpacing());
    LUltimoError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LNumeroDeErroresProducidos = Valor("LNumeroDeErroresProducidos", PnlDetalles);

    auto* detalles = new QGridLayout(PnlDetalles);
    detalles->addWidget(LNombreItemActual, 0, 0, 1, 2);
    detalles->addWidget(LItemActual, 0, 2);
    detalles->addWidget(Etiqueta(QStringLiteral("Mensaje del Proceso:"), PnlDetalles), 1, 0);
    detalles->addWidget(LMensajeDelProceso, 1, 1, 1, 2);
    detalles->addWidget(Etiqueta(QStringLiteral("Ultimo Error:"), PnlDetalles), 2, 0);
    detalles->addWidget(LUltimoError, 2, 1, 1, 2);
    detalles->addWidget(Etiqueta(QStringLiteral("Número de errores producidos:"), PnlDetalles), 3, 0);
    detalles->addWidget(LNumeroDeErroresProducidos, 3, 1, 1, 2);
    detalles->setColumnStretch(1, 1);
}

// Times and the progress bar.
void TFrmInfoP50::CrearEstadisticas() {
    GrbEstadisticas = new QGroupBox(QStringLiteral(" Estadísticas "), this);
    GrbEstadisticas->setObjectName(QStringLiteral("GrbEstadisticas"));
    PnlTiempos = new QFrame(GrbEstadisticas);
    PnlTiempos->setObjectName(QStringLiteral("PnlTiempos"));
    LUltimoTiempo = Valor("LUltimoTiempo", PnlTiempos);
    LTiempoTranscurrido = Valor("LTiempoTranscurrido", PnlTiempos);
    auto* tiempos = new QGridLayout(PnlTiempos);
    tiempos->setContentsMargins(0, 0, 0, 0);
    tiempos->addWidget(Etiqueta(QStringLiteral("Ultimo tiempo Registrado:"), PnlTiempos), 0, 0);
    tiempos->addWidget(LUltimoTiempo, 0, 1);
    tiempos->addWidget(Etiqueta(QStringLiteral("Tiempo Transcurrido:"), PnlTiempos), 1, 0);
    tiempos->addWidget(LTiempoTranscurrido, 1, 1);
    tiempos->setColumnStretch(1, 1);
    GBarraDeAvance = new QProgressBar(GrbEstadisticas);
    GBarraDeAvance->setObjectName(QStringLiteral("GBarraDeAvance"));
    GBarraDeAvance->setTextVisible(false);
    GBarraDeAvance->setRange(0, 1);
    auto* estadisticas = new QVBoxLayout(GrbEstadisticas);
    estadisticas->addWidget(PnlTiempos);
    estadisticas->addWidget(GBarraDeAvance);
}

QHBoxLayout* TFrmInfoP50::CrearBotones() {
    SBVerDetalles = new QPushButton(QStringLiteral("&Ver Detalles"), this);
    SBVerDetalles->setObjectName(QStringLiteral("SBVerDetalles"));
    BDetenerProceso = new QPushButton(QStringLiteral("Detener Proceso"), this);
    BDetenerProceso->setObjectName(QStringLiteral("BDetenerProceso"));
    BSalir = new QPushButton(QStringLiteral("&Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    // Push buttons in a QDialog react to Enter by default. With that turned off, a stray Enter
    // cannot stop the process.
    for (QPushButton* b : {SBVerDetalles, BDetenerProceso, BSalir}) b->setAutoDefault(false);
    connect(SBVerDetalles, &QPushButton::clicked, this, &TFrmInfoP50::SBVerDetallesClick);
    connect(BDetenerProceso, &QPushButton::clicked, this, &TFrmInfoP50::BDetenerProcesoClick);
    connect(BSalir, &QPushButton::clicked, this, &TFrmInfoP50::BSalirClick);
    auto* botones = new QHBoxLayout;
    botones->addWidget(SBVerDetalles);
    botones->addStretch(1);
    botones->addWidget(BDetenerProceso);
    botones->addWidget(BSalir);
    return botones;
}

// Starts a run, or with reset false a further stage of the same one: the counter, bar and colour
// start again, while the error count, the times and a stop already requested are kept.
void TFrmInfoP50::Inicializar(qint32 total, bool reset) {
    LNombreItemActual->clear();
    // A negative total counts as zero.
    m_total = qMax(total, 0);
    m_itemActual = 0;
    MostrarContador();
    if (reset) {
        m_errores = 0;
        LNumeroDeErroresProducidos->setText(QStringLiteral("0"));
        LUltimoError->clear();
        LUltimoTiempo->setText(QStringLiteral("00m:00s:00ms"));
        LTiempoTranscurrido->setText(QStringLiteral("0h:00m:00s"));
        BSalir->setEnabled(false);
        BDetenerProceso->setEnabled(true);
        // The clock is not started here but by the first item, so preparation before it is not
        // measured.
        m_tiempoIniciado = false;
        m_continuar = true;
    }
    LMensajeDelProceso->clear();
    m_posicion = 0;
    // An empty range would animate as busy; an empty process shows an empty bar.
    GBarraDeAvance->setRange(0, qMax(m_total, 1));
    GBarraDeAvance->setValue(0);
    m_rojo = 0;
    m_verde = 255;
    // Red rises over the first half and green falls over the second; with no
    // items there is nothing to spread, any step will do.
    m_paso = m_total > 0 ? 255.0 / (m_total / 2.0) : 255.0;
    PintarBarra(QColor(0, 255, 0));
    // Events are processed right after show, so the window can be drawn before the process starts
    // its work.
    show();
    ProcesarEventos();
}

// Numbers the items in sequence: Inicializar leaves the counter at 0, so the first call shows 1.
void TFrmInfoP50::NombreItemActual(const QString& text) { NombreItemActual(text, m_itemActual + 1); }

// Marks the start of an item. The first one also starts the total time, and m_ultimoItem is the
// moment from which TerminarItem measures this item.
void TFrmInfoP50::NombreItemActual(const QString& text, qint32 number) {
    LNombreItemActual->setText(text);
    m_itemActual = number;
    MostrarContador();
    const TDateTime ahora = m_reloj();
    if (!m_tiempoIniciado) {
        m_inicio = ahora;
        m_tiempoIniciado = true;
    }
    m_ultimoItem = ahora;
    ProcesarEventos();
}

void TFrmInfoP50::EmpleadoActual(const QString& name, double code) { EmpleadoActual(name, code, m_itemActual + 1); }

void TFrmInfoP50::EmpleadoActual(const QString& name, double code, qint32 number) {
    // The code arrives as a double and is rounded to an integer before printing; written directly
    // as a double, 12345678 would come out in exponent form.
    NombreItemActual(QString::number(std::llround(code)) + QStringLiteral("   ") + name, number);
}

void TFrmInfoP50::MensajeDelProceso(const QString& text) {
    // Once a stop is requested further messages are ignored, so the stopping notice stays in view,
    // even when Finalizar sends its closing text.
    if (m_continuar) LMensajeDelProceso->setText(text);
}

// An empty message clears the label without counting as an error. Any other is prefixed with the
// name shown at that moment, so the item has to be announced before its errors are reported.
void TFrmInfoP50::UltimoError(const QString& message) {
    if (message.isEmpty()) {
        LUltimoError->clear();
        return;
    }
    LUltimoError->setText(LNombreItemActual->text() + QStringLiteral(": ") + message);
    ++m_errores;
    LNumeroDeErroresProducidos->setText(QString::number(m_errores));
}

void TFrmInfoP50::ItemActualTerminado() { TerminarItem(true, 0); }
void TFrmInfoP50::EmpleadoActualTerminado() { TerminarItem(true, 0); }
// Here the caller gives the absolute position, whereas the two methods above advance by one.
void TFrmInfoP50::EmpleadoActualTerminado(qint32 progress) { TerminarItem(false, progress); }

// Common end of an item: it measures the times, moves the bar and shifts the colour by one step
// per call.
void TFrmInfoP50::TerminarItem(bool avanzar, qint32 progress) {
    const TDateTime ahora = m_reloj();
    // If no item was announced, both starting points are set to now and the times come out as zero
    // instead of being measured from an unset date.
    if (!m_tiempoIniciado) {
        m_inicio = m_ultimoItem = ahora;
        m_tiempoIniciado = true;
    }
    LUltimoTiempo->setText(FormatoUltimoTiempo(ahora - m_ultimoItem));
    LTiempoTranscurrido->setText(FormatoTiempoTranscurrido(ahora - m_inicio));

    m_posicion = avanzar ? m_posicion + 1 : progress;
    // The value is limited to the bar's range, while m_posicion keeps the real figure. With a
    // total of 0 the range is 0 to 1, so one finished item fills the bar.
    GBarraDeAvance->setValue(qBound(0, m_posicion, GBarraDeAvance->maximum()));
    if (m_total > 0) {
        // The position picks the half: with 10 items, item 5 gives 0.5 and still adds red, and
        // item 6 begins to take away green. The test on m_total avoids dividing by zero.
        const double r = static_cast<double>(m_posicion) / m_total;
        if (r <= 0.5)
            m_rojo = qMin(m_rojo + m_paso, 255.0);
        else
            m_verde = qMax(m_verde - m_paso, 0.0);
    }
    PintarBarra(QColor(static_cast<int>(std::lround(m_rojo)), static_cast<int>(std::lround(m_verde)), 0));
    ProcesarEventos();
}

// Blue marks the end, a colour the item steps never produce because they mix only red and green.
void TFrmInfoP50::Finalizar() {
    MensajeDelProceso(QStringLiteral("PROCESO TERMINADO"));
    BSalir->setEnabled(true);
    BDetenerProceso->setEnabled(false);
    PintarBarra(QColor(0, 0, 255));
    ProcesarEventos();
}

// Writes the label directly, because MensajeDelProceso drops texts once the flag is false. Nothing
// is interrupted here; the items go on until the process itself stops.
void TFrmInfoP50::BDetenerProcesoClick() {
    LMensajeDelProceso->setText(QStringLiteral("DETENIENDO EL PROCESO..."));
    m_continuar = false;
}

// Hides or shows the details and the times together, while the statistics box with its bar stays.
void TFrmInfoP50::SBVerDetallesClick() {
    m_detalles = !m_detalles;
    PnlDetalles->setVisible(m_detalles);
    PnlTiempos->setVisible(m_detalles);
}

void TFrmInfoP50::BSalirClick() { close(); }

// QDialog would close on Escape at once. Here the key works only while the exit button is enabled,
// so it cannot dismiss the window during a run.
void TFrmInfoP50::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (BSalir->isEnabled()) close();
}

void TFrmInfoP50::MostrarContador() {
    LItemActual->setText(QString::number(m_itemActual) + QStringLiteral(" de ") + QString::number(m_total));
}

// The filled part of the bar is coloured through the palette's Highlight role, and m_color keeps
// the last colour set.
void TFrmInfoP50::PintarBarra(const QColor& color) {
    m_color = color;
    QPalette pal = GBarraDeAvance->palette();
    pal.setColor(QPalette::Highlight, color);
    GBarraDeAvance->setPalette(pal);
}

// The parts are written without leading zeros: 75.25 seconds give "1m:15s:250ms".
QString TFrmInfoP50::FormatoUltimoTiempo(TDateTime lapso) {
    quint16 h, m, s, ms;
    DecodeTime(lapso, h, m, s, ms);
    return QStringLiteral("%1m:%2s:%3ms").arg(m).arg(s).arg(ms);
}

// Minutes and seconds are padded to two digits and hours are not: 3725 seconds give "1h:02m:05s".
QString TFrmInfoP50::FormatoTiempoTranscurrido(TDateTime lapso) {
    quint16 h, m, s, ms;
    DecodeTime(lapso, h, m, s, ms);
    return QStringLiteral("%1h:%2m:%3s").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}
