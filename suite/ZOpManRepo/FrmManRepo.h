#pragma once
// The report manager: the stored dynamic reports of the user's programs
// (GN_DREPO, templates in REP_PLAN) and the report templates of the client
// folder ($ZULDAR_HOME/Reportes/*.kreport), to preview, print, export to PDF
// or open in the designer. Reports run over "QryDatos" (the calling form's
// rows when the report is of its program, none otherwise) and "QryGnEmpre"
// (the company row).
#include <QDialog>
#include <QVector>
#include <memory>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class SDCOMConnection;
class TDataSet;
class TZReport;

struct TContextoReportes {
    SDCOMConnection* conexion = nullptr;
    TDataSet* datos = nullptr;
    QString programa, usuario;
    int empresa = 0;
};

struct TReporteListado {
    bool guardado = false;     // in GN_DREPO; otherwise a file
    QString programa;          // FOR_DREP
    int numero = 0;            // RMT_DREP
    QString nombre;
    QString archivo;           // file of a folder template
};

class TFrmManRepo : public QDialog {
    Q_OBJECT
public:
    TFrmManRepo(TContextoReportes contexto, QWidget* parent = nullptr);
    ~TFrmManRepo() override;

    void Cargar();
    const QVector<TReporteListado>& Reportes() const { return m_reportes; }
    void Seleccionar(int indice);
    // The selected report, ready to run; raises Exception when it cannot load.
    std::unique_ptr<TZReport> Preparar();

    void VistaPreviaClick();
    void ImprimirClick();
    void ExportarPdfClick();
    void DisenarClick();

    static QString CarpetaPlantillas();
    QTreeWidget* Arbol() const { return m_arbol; }

private:
    int IndiceActual() const;
    QStringList ProgramasUsuario();
    QByteArray Plantilla(const TReporteListado& r);
    void GuardarPlantilla(const TReporteListado& r, const QByteArray& xml);

    TContextoReportes m_ctx;
    QVector<TReporteListado> m_reportes;
    std::unique_ptr<TDataSet> m_empresa, m_vacio;
    QTreeWidget* m_arbol;
    QLabel* m_estado;
};
