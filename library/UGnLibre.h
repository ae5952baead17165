#pragma once
// General library data module: the shared services of the suite's payroll
// processes. The date and number routines need no database or display.
#include "TDateTime.h"
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>

enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };

// Lower and upper bound of a numeric range.
using TArrayVar = std::array<QVariant, 2>;
// Words of a phrase in order of appearance.
using TArrayPalabras = QStringList;

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;

    // ---- Date and time -----------------------------------------------------
    // Calendar types: "A" real days, "C" commercial (30-day months, 360-day year).
    // Units of SumaAFecha: "D" days, "S" weeks, "M" months, "A"/"Y" years.
    TDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const;
    TDateTime SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia) const;
    TDateTime SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia,
                               QChar pChTipoCalen) const;
    qint16 DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) const;
    qint16 DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) const;
    void ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) const;
    void ValidarLimFecCalComInic(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) const;
    quint16 Year(TDateTime pTDFecha) const;
    quint16 Month(TDateTime pTDFecha) const;
    quint16 Day(TDateTime pTDFecha) const;
    TDateTime EneroPrimero(TDateTime pDTFecha) const;
    TDateTime DiciembreUltimo(TDateTime pDTFecha) const;
    TDateTime PrimerDiaDelMes(TDateTime pDTFecha) const;
    TDateTime UltimoDiaDelMes(TDateTime pDTFecha) const;
    bool EsBisiesto(quint16 Year) const;
    QString NombreMes(qint16 pSmMes, QChar pChTipo) const;
    // The date as the database server wants it in SQL text (format from textos.ini).
    QString FechaServidor(TDateTime pDTFecha) const;
    TDateTime SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) const;
    QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const;
    // Five stopwatches shared by the whole process, numbered 1 to 5.
    TDateTime Cronometro(quint8 pByCronometro, QChar pChAccion) const;
    void IniciarCronometro(quint8 pByCronometro) const;
    TDateTime GetTiempoCronometro(quint8 pByCronometro) const;
    bool EsFecha(const QVariant& pVrFecha) const;

    // ---- Rounding and number formatting ------------------------------------
    long double RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez) const;
    long double RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                               TTipoRedondeo pTipoRedondeo) const;
    long double RedondearVenez(long double pExNumero) const;
    long double FormatearFloat(const QString& pStFormato, long double pExNumero) const;
    QString FormatFloatDef(const QString& Format, const QVariant& Value, long double Default) const;
    // A number literal for SQL text, with a point whatever the session uses.
    QString FStFormatearFlotante(long double PExValFlot) const;
    QString FormatearNumero(long double pExNumero, const QString& pStSeparador, qint16 pSmDecimales) const;
    QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato) const;
    QString CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena, QChar pChTruncamiento,
                             QChar pChRelleno, QChar pChJustificacion) const;
    bool EsNumero(const QVariant& pVrNumero) const;
    TArrayVar IntersecRangNum(QVariant pVrRango1Izq, QVariant pVrRango1Der, QVariant pVrRango2Izq,
                              QVariant pVrRango2Der) const;
    TArrayPalabras SepararPalabras(const QString& pStFrase) const;
};
