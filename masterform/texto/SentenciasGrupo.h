#pragma once
// Texts of the group update: the column=value pairs of the record update,
// the UPDATE of the whole selection, and the table name of the general log.
// Values are checked by the column's type letter before they go anywhere:
// a number must read as one (written with a point), a date is read with the
// session date format (written in the engine's date-time form), a text is a
// literal with its quotes doubled.
#include <QString>
#include <QStringList>
#include <QVector>

// One updatable column of the main dataset (the structure list's record).
struct TCampoUpdate {
    QString Campo;
    QString Descripcion;
    QString Tipo;    // "S" text, "N" number, "D" date-time, empty: no syntax
    QString Valor;
};

// Parameters the group UPDATE carries for its audit columns.
inline const QString kPStCodUsua = QStringLiteral("PST_COD_USUA");
inline const QString kPDtActHora = QStringLiteral("PDT_ACT_HORA");
inline const QString kPStActEsta = QStringLiteral("PST_ACT_ESTA");

// "C=V,C2=V2" of the records with a value (blanks are a value: they empty
// a text column), in order; empty when none. Numbers are written as typed,
// with a point for the session's decimal separator; texts and dates as typed. The text is
// later cut at every comma, so a value with one is refused. Raises
// Exception (Spanish) for a value the column cannot take.
QString ParesActualizacion(const QVector<TCampoUpdate>& campos);
// "set  C = V, C2 = 'x', ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA,
// ACT_ESTA = :PST_ACT_ESTA"; empty when no record has a value. Raises
// Exception for a value the column cannot take.
QString SetActualizacion(const QVector<TCampoUpdate>& campos);
// "Update <table> <set> <condition>" from the lines of the main statement:
// the condition runs from WHERE to ORDER BY, with the alias prefixes removed
// outside literals (kept when it holds a sub-select). A statement without a
// condition raises Exception: the update would reach the whole table.
QString SentenciaActualizacion(const QStringList& lineas, const QString& set);
