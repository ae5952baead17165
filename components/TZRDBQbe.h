#pragma once
// Query-by-example button: re-runs its dataset's statement with extra
// conditions, chosen in its own dialog or given by the form (Kquery).
#include "TZSpeedButton.h"
#include "ZComun.h"
#include "ZQbeCondicion.h"
#include <QDialog>
#include <QStringList>
#include <QVector>
#include <functional>

class TClientDataSet;
class QComboBox;
class QLineEdit;
class QMenu;
class TZRDBQbe;

// The dialog: one line per offered field with an operator and a value.
class TFrmZQbe : public QDialog {
    Q_OBJECT
public:
    TFrmZQbe(TZRDBQbe* qbe, QWidget* parent = nullptr);
    struct TLinea {
        TQbeCondicion condicion;
        QComboBox* operador;
        QLineEdit* valor;
        QLineEdit* valor2;
    };
    const QVector<TLinea>& Lineas() const { return m_lineas; }
    // Sets a line by column name (case-insensitive); false when not offered.
    bool Asignar(const QString& columna, TQbeOperador op, const QString& valor, const QString& valor2 = QString());
    void Limpiar();
    // Checks the values; a bad one is reported and the dialog stays open.
    // True (and the dialog accepted) when the condition could be built.
    bool Aceptar();
    QString Condicion() const { return m_condicion; }
    QVector<TQbeCondicion> Condiciones() const;
private:
    TZRDBQbe* m_qbe;
    QVector<TLinea> m_lineas;
    QString m_condicion;
};

class TZRDBQbe : public TZSpeedButton {
    Q_OBJECT
public:
    explicit TZRDBQbe(QWidget* parent = nullptr);

    void SetDataset(TClientDataSet* ds);
    TClientDataSet* Dataset() const { return m_dataset; }

    // Tag (TZSpeedButton::Tag): 1 when the statement already has a WHERE.
    // Offer the drop-down with the extra actions.
    bool PermiteFiltro() const { return m_permiteFiltro; }
    void SetPermiteFiltro(bool on);
    // Columns never offered in the dialog (compared without regard to case).
    QStringList ExcluirCampos;
    // Raised after the statement is set and before the dataset opens.
    std::function<void(TZRDBQbe*)> OnSetupParametros;
    // Raised after the button's own handling of a click (the form's handler).
    std::function<void(TZRDBQbe*)> OnClick;
    // Failures of a click; without it they are shown.
    TZErrorHandler OnError;

    // Current company code as text; empty or "0": no company condition.
    QString Empresa() const { return m_empresa; }
    void SetEmpresa(const QString& code) { m_empresa = code.trimmed(); }
    // Date pattern of the session for reading dates typed in the dialog.
    QString FormatoFecha() const { return m_formatoFecha; }
    void SetFormatoFecha(const QString& f) { m_formatoFecha = f; }
    // Column names written in upper case (read by export and group update).
    bool NombresMayusculas() const { return m_mayusculas; }
    void SetNombresMayusculas(bool on) { m_mayusculas = on; }
    // Alias of the main table used to qualify the company condition and the
    // dialog's columns; empty: unqualified. Unless set here, Inicializar
    // takes it from the base statement of a remote dataset (its SMainTable).
    QString AliasTabla() const { return m_alias; }
    void SetAliasTabla(const QString& a) { m_alias = a.trimmed(); m_aliasFijado = true; }

    // Remembers the dataset's current statement as the base (unless it is
    // the one this button last produced) and whether audit columns are offered.
    void Inicializar(bool auditor);
    bool Auditor() const { return m_auditor; }
    QString SqlBase() const { return m_base; }
    // base + company condition + text; the dataset is closed, given that
    // statement, parameters raised, then opened. Every call starts from the base.
    void Kquery(const QString& text);
    // The statement Kquery would run for text.
    QString SentenciaPara(const QString& text) const;
    // " AND " or " WHERE ": what joins a new condition to SentenciaPara("").
    QString Conector() const;

    // The dialog: shows it, and on acceptance runs the query. False when cancelled.
    bool Consultar();
    // Replaces the modal show of the dialog (tests); return true to accept.
    std::function<bool(TFrmZQbe&)> OnEjecutarDialogo;
    // The conditions last accepted in the dialog (filled in again next time).
    const QVector<TQbeCondicion>& UltimasCondiciones() const { return m_ultimas; }

private:
    friend class TFrmZQbe;
    void Clicked();
    static QSize ZGlyphSizeWithArrow();
    QString CondicionEmpresa() const;
    QString Columna(const QString& fieldName) const;

    TClientDataSet* m_dataset = nullptr;
    bool m_permiteFiltro = false;
    bool m_auditor = false;
    bool m_mayusculas = false;
    bool m_aliasFijado = false;
    QString m_empresa, m_formatoFecha, m_alias;
    QString m_base, m_ultimaSentencia;
    QVector<TQbeCondicion> m_ultimas;
    QMenu* m_menu = nullptr;
};
