#pragma once
// The audit date filter: the rows of the current company whose last change
// (ACT_HORA) falls between two days, ordered by that time. The company and
// the two instants go as parameters, never as text.
#include "TDateTime.h"
#include <QChar>
#include <QString>

// Parameter names of the filtered statement.
inline const QString kPDtActHoraInic = QStringLiteral("PDT_ACT_HORA_INIC");
inline const QString kPDtActHoraFina = QStringLiteral("PDT_ACT_HORA_FINA");
inline const QString kPCodEmpr = QStringLiteral("P_COD_EMPR");

// True for a key the date boxes take: digits, the date separator, backspace,
// tab, carriage return and the bell character.
bool TeclaFechaAuditoria(QChar tecla, QChar separadorFecha);

// The filtered statement: the remembered statement spliced (EmpalmarSqlBase)
// with "WHERE [A.]COD_EMPR = :P_COD_EMPR AND [A.]ACT_HORA >= :PDT_ACT_HORA_INIC
// AND [A.]ACT_HORA < :PDT_ACT_HORA_FINA" and "ORDER BY [A.]ACT_HORA".
QString SentenciaAuditoria(const QString& sqlBase, const QString& alias, qint16 empresa);

// The two instants of the filter: the start day at 00:00 and the day after
// the end day at 00:00. Raises Exception when the start is after the end.
void RangoAuditoria(TDateTime inicio, TDateTime fin, TDateTime& desde, TDateTime& hasta);
