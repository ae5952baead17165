#pragma once
// Data module of the hotel accommodation rate scale: the datasets of
// NM_RANHO (range heads with SEC_RANG 1, their lines above 1), their defaults,
// audit stamps, line numbering, delete refusal, place names and the copy of
// a range's lines into a pasted range.
#include "DataSource.h"
#include "SClientDataSet.h"
#include <QCborMap>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>

class QWidget;
class SDCOMConnection;
class TZReport;

// What the data module asks of its screen. The rate scale form implements
// it; without a screen the module opens the lines itself.
class INmRanhoPantalla {
public:
    virtual ~INmRanhoPantalla() = default;
    // Set by a paste whose source range has lines.
    virtual bool CopiaDetallePendiente() const = 0;
    virtual void SetCopiaDetallePendiente(bool on) = 0;
    // Chosen in the copy dialog.
    virtual bool CopiaConDetalle() const = 0;
    // "Registros Detalle: " + count.
    virtual void MostrarRegistrosDetalle(int count) = 0;
    virtual void HabilitarActTarifas(bool on) = 0;
    // Runs the line QBE button with the given extra condition.
    virtual void ConsultarDetalle(const QString& condicion) = 0;
    virtual QString TituloForma() const = 0;
    virtual QWidget* Ventana() = 0;
};

// The lines' dataset: its rows are shown to the module once they are
// loaded and before the dataset shows any, so the place names of all lines
// come in one call.
class TNmRanhoDetDataSet : public SClientDataSet {
public:
    std::function<void(const TNmRanhoDetDataSet& lineas)> AlCargarFilas;
    // The stored values of the columns `cols` (in the structure's order) of
    // every loaded row, in the order they came.
    void RecorrerFilas(const QVector<int>& cols, const std::function<void(const QVariantList&)>& visitar) const;
protected:
    void InternalOpen() override;
};

class TDtmNmRanho : public QObject {
    Q_OBJECT
public:
    explicit TDtmNmRanho(QObject* parent = nullptr);
    ~TDtmNmRanho() override;

    // Every dataset talks to the screen's connection.
    void SetConexion(SDCOMConnection* connection);
    SDCOMConnection* Conexion() const { return m_conexion; }
    void SetPantalla(INmRanhoPantalla* pantalla) { m_pantalla = pantalla; }
    INmRanhoPantalla* Pantalla() const { return m_pantalla; }

    SClientDataSet QryNmRanho;
    TNmRanhoDetDataSet QryNmRanhoDet;
    TNmRanhoDetDataSet QryNmRanhoDet2;
    SClientDataSet QryGnEmpre;
    SClientDataSet QryTemporal;
    TDataSource DtsNmRanho;
    TDataSource DtsNmRanhoDet;
    TDataSource DtsGnEmpre;

    // The printed scale.
    TZReport& frxRNmRanho();
    // Prepares its pages over the current query, discarding earlier ones;
    // the cursor of the ranges comes back to the row it was on.
    void PrepararReporte();

    // Gives SEC_RANG of DataSet's current row the next free line number of
    // the current range (the server's maximum + 1).
    void CalcularrSecRanm(TDataSet* DataSet);
    // Whether the server holds lines of the range in the current row.
    bool RangoTieneLineas(TDataSet& rango);

    // Opens the lines of the current range (company, range, SEC_RANG 1).
    void AbrirDetalle();
    // Opens the company record.
    void AbrirEmpresa(qint16 codEmpr);

    // Place names (country, department, municipality) of a line's codes, -1
    // for an empty code. Known names come from the session's cache; others
    // cost one DiviPol call.
    using TCodigosLugar = std::array<qint32, 3>;
    QStringList NombresLugar(const TCodigosLugar& codigos);
    // Asks DiviPolLote once for every code set not yet known.
    void PrecargarLugares(const QVector<TCodigosLugar>& codigos);
    bool LugarConocido(const TCodigosLugar& codigos) const { return m_lugares.contains(Clave(codigos)); }

    // --- handlers of the datasets
    void QryNmRanhoNewRecord(TDataSet* DataSet);
    void QryNmRanhoAfterEdit(TDataSet* DataSet);
    void QryNmRanhoCalcFields(TDataSet* DataSet);
    void QryNmRanhoBeforeDelete(TDataSet* DataSet);
    void QryNmRanhoAfterScroll(TDataSet* DataSet);
    void QryNmRanhoBeforePost(TDataSet* DataSet);
    void QryNmRanhoBeforeCancel(TDataSet* DataSet);
    void QryNmRanhoAfterApplyUpdates(TDataSet* DataSet);
    void QryNmRanhoDetNewRecord(TDataSet* DataSet);
    void QryNmRanhoDetAfterEdit(TDataSet* DataSet);
    void QryNmRanhoDetCalcFields(TDataSet* DataSet);
    void QryNmRanhoDetAfterOpen(TDataSet* DataSet);
    void QryNmRanhoDetAfterApplyUpdates(TDataSet* DataSet);
    // Report variables.
    void frxRNmRanhoGetValue(const QString& VarName, QVariant& Value);

    // Statements of the datasets, as sent.
    static QStringList SentenciaMaestro();
    static QStringList SentenciaDetalle();

private:
    static quint64 Clave(const TCodigosLugar& c);
    static TCodigosLugar CodigosDe(TDataSet& ds);
    void CopiarDetalle();
    void PrecargarFilas(const TNmRanhoDetDataSet& lineas);
    void CrearCampos();

    SDCOMConnection* m_conexion = nullptr;
    INmRanhoPantalla* m_pantalla = nullptr;
    QHash<quint64, QStringList> m_lugares;
    // The post being applied stores a new range (not an edit of another one).
    bool m_postEsInsercion = false;
    std::unique_ptr<TZReport> m_reporte;
};

// The module's one data module (null when none exists).
extern TDtmNmRanho* DtmNmRanho;
