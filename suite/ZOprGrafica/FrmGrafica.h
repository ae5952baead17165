#pragma once
// The graph designer: over a copy of the rows it receives, the user picks
// the category (and series) column, the value column, the aggregate and the
// chart kind, and sees the chart and the cross table change at once. The
// chart goes to PNG or PDF, the table to .xlsx, and the definition (never
// the data) to the program's stored graphs.
#include "CuboDatos.h"
#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class SDCOMConnection;
namespace QtCharts { class QChartView; }

class TFrmGrafica : public QDialog {
    Q_OBJECT
public:
    // For a user who is not an auditor the audit and bookkeeping columns
    // are left out of the rows, and the key columns are not offered as
    // series or values.
    TFrmGrafica(TTablaDatos datos, SDCOMConnection* conexion, QString programa, QString usuario = QString(),
                QWidget* parent = nullptr, bool auditor = false);
    ~TFrmGrafica() override;

    // Starts from a stored graph (its number is kept for Guardar).
    void AbrirDefinicion(int numero, const QString& nombre, const TDefinicionGrafica& d);
    void SetDefinicion(const TDefinicionGrafica& d);
    TDefinicionGrafica Definicion() const;
    const TCubo& Cubo() const { return m_cubo; }
    QString Error() const { return m_error; }   // why there is no chart, empty when there is one
    int Numero() const { return m_numero; }
    bool Guardada() const { return m_guardada; }

    // The buttons' actions (file names asked through the dialogs service).
    void ExportarPngClick();
    void ExportarPdfClick();
    void ExportarExcelClick();
    void GuardarClick();

    QtCharts::QChartView* Vista() const { return m_vista; }
    QTableWidget* Tabla() const { return m_tabla; }

private:
    QWidget* CrearPanel(bool auditor);
    void LlenarSelectores(bool auditor);
    QWidget* CrearVista();
    void ElegirPrimeraGrafica();
    void Conectar();
    void Actualizar();
    void LlenarTabla();
    void Ejecutar(const std::function<void()>& accion);
    QString TituloCategoria() const;
    QString Archivo(const QString& extension, const QString& filtro);

    TTablaDatos m_datos;
    SDCOMConnection* m_conexion;
    QString m_programa;
    QString m_usuario;
    TCubo m_cubo;
    QString m_error;
    int m_numero = 0;
    QString m_nombre;
    bool m_guardada = false;
    bool m_llenando = false;

    QLineEdit* EdtTitulo;
    QComboBox* CmbCategoria;
    QComboBox* CmbFechas;
    QComboBox* CmbSerie;
    QComboBox* CmbValor;
    QComboBox* CmbAgregado;
    QComboBox* CmbTipo;
    QLabel* LblEstado;
    QtCharts::QChartView* m_vista;
    QTableWidget* m_tabla;
    QPushButton *BtnPng, *BtnPdf, *BtnExcel, *BtnGuardar;
};

// Stored graphs of the program, to rename (edit mode) or to delete.
class TFrmGraficasGuardadas : public QDialog {
    Q_OBJECT
public:
    enum TModo { mdEditar, mdEliminar };
    TFrmGraficasGuardadas(SDCOMConnection* conexion, QString programa, TModo modo, QWidget* parent = nullptr);
    void Cargar();
    void SeleccionarNumero(int numero);
    void RenombrarClick();
    void EliminarClick();
    class QListWidget* Lista() const { return m_lista; }
    bool Cambios() const { return m_cambios; }

private:
    int NumeroActual() const;
    SDCOMConnection* m_conexion;
    QString m_programa;
    TModo m_modo;
    bool m_cambios = false;
    class QListWidget* m_lista;
};
