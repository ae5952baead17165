#pragma once
// Process information window for long loops on the user-interface thread:
// item counter, current item, process message, last error, error count,
// timings, a bar that goes from green through yellow to red, and a stop
// button. Each step processes pending events; the loop polls Continuar().
#include "TDateTime.h"
#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>

class QFrame;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

class TFrmInfoP50 : public QDialog {
    Q_OBJECT
public:
    explicit TFrmInfoP50(QWidget* parent = nullptr);

    void Inicializar(qint32 total, bool reset = true);
    void NombreItemActual(const QString& text);
    void NombreItemActual(const QString& text, qint32 number);
    void EmpleadoActual(const QString& name, double code);
    void EmpleadoActual(const QString& name, double code, qint32 number);
    void MensajeDelProceso(const QString& text);
    // With a message: «item: message» and one more error; empty: clears it.
    void UltimoError(const QString& message = QString());
    void ItemActualTerminado();
    void EmpleadoActualTerminado();
    void EmpleadoActualTerminado(qint32 progress);
    void Finalizar();

    bool Continuar() const { return m_continuar; }
    qint32 ItemActual() const { return m_itemActual; }
    qint32 Total() const { return m_total; }
    qint32 NumeroDeErrores() const { return m_errores; }
    qint32 Posicion() const { return m_posicion; }
    bool DetallesVisibles() const { return m_detalles; }
    QColor ColorBarra() const { return m_color; }

    // Clock of the timings; tests give a fixed one.
    void SetReloj(std::function<TDateTime()> reloj) { m_reloj = std::move(reloj); }

    // «1m:5s:30ms» (hours not shown) and «0h:01m:05s».
    static QString FormatoUltimoTiempo(TDateTime lapso);
    static QString FormatoTiempoTranscurrido(TDateTime lapso);

    QFrame* PnlDetalles;
    QLabel* LNombreItemActual;
    QLabel* LItemActual;
    QLabel* LMensajeDelProceso;
    QLabel* LUltimoError;
    QLabel* LNumeroDeErroresProducidos;
    QGroupBox* GrbEstadisticas;
    QFrame* PnlTiempos;
    QLabel* LUltimoTiempo;
    QLabel* LTiempoTranscurrido;
    QProgressBar* GBarraDeAvance;
    QPushButton* SBVerDetalles;
    QPushButton* BDetenerProceso;
    QPushButton* BSalir;

public slots:
    void SBVerDetallesClick();
    void BDetenerProcesoClick();
    void BSalirClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;   // Esc acts as "Salir" once the process ended

private:
    void CrearDetalles();
    void CrearEstadisticas();
    QHBoxLayout* CrearBotones();
    void TerminarItem(bool avanzar, qint32 progress);
    void MostrarContador();
    void PintarBarra(const QColor& color);

    bool m_continuar = false;
    qint32 m_itemActual = 0;
    qint32 m_total = 0;
    qint32 m_posicion = 0;
    bool m_tiempoIniciado = false;
    TDateTime m_inicio;
    TDateTime m_ultimoItem;
    qint32 m_errores = 0;
    bool m_detalles = true;
    double m_rojo = 0;
    double m_verde = 255;
    double m_paso = 255;
    QColor m_color;
    std::function<TDateTime()> m_reloj;
};
