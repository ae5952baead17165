/*
 * Prepares both halves of the audit filter: the statement, with parameters in place of the dates,
 * and the two instants its caller binds to them. The upper instant is exclusive, so the "<" of the
 * statement and the day added to the end date belong together and must change together.
 */
#include "FiltroAuditoria.h"
#include "Exceptions.h"
#include "SqlTexto.h"
#include <cmath>

bool TeclaFechaAuditoria(QChar tecla, QChar separadorFecha) {
    if (tecla >= QLatin1Char('0') && tecla <= QLatin1Char('9')) return true;
    if (tecla == separadorFecha) return true;
    const ushort u = tecla.unicode();
    return u == 8 || u == 9 || u == 13 || u == 7;
}

QString SentenciaAuditoria(const QString& sqlBase, const QString& alias, qint16 empresa) {
    const QString a = MayusculasSql(alias.trimmed());
    const QString p = a.isEmpty() ? QString() : a + QLatin1Char('.');
    const QString fechas = p + QStringLiteral("ACT_HORA >= :") + kPDtActHoraInic + QStringLiteral(" AND ") + p +
                           QStringLiteral("ACT_HORA < :") + kPDtActHoraFina;
    const QString c = QStringLiteral("WHERE ") + p + QStringLiteral("COD_EMPR = :") + kPCodEmpr + QStringLiteral(" AND ") + fechas;
    const QString o = QStringLiteral("ORDER BY ") + p + QStringLiteral("ACT_HORA");
    QString inicio, condicion;
    EmpalmarSqlBase(sqlBase, c, a, empresa, inicio, condicion);
    return inicio + QLatin1Char(' ') + condicion + QLatin1Char(' ') + o;
}

void RangoAuditoria(TDateTime inicio, TDateTime fin, TDateTime& desde, TDateTime& hasta) {
    desde = DateOf(inicio);
    hasta = DateOf(fin);
    if (desde.Value() > hasta.Value())
        throw Exception(QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    // Added after the comparison. An end day of 31 March becomes 1 April 00:00, so a change at
    // 23:59 on the 31st still passes.
    hasta += 1;
}
