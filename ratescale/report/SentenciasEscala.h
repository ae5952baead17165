#pragma once
// The statements of the rate scale datasets, shared by the screen's data
// module and the command-line PDF tool. Lines are joined by CR LF.
#include <QStringList>

inline QStringList SentenciaMaestroEscala() {
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR, "),
            QStringLiteral("       COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, FEC_INIC, FEC_FINA  "),
            QStringLiteral(" FROM NM_RANHO"),
            QStringLiteral(" WHERE SEC_RANG = 1")};
}

inline QStringList SentenciaDetalleEscala() {
    return {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_CIUD, "),
            QStringLiteral("       COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, VAL_ALOJ, "),
            QStringLiteral("       SEC_RANG, COD_RANG "),
            QStringLiteral(" FROM NM_RANHO"),
            QStringLiteral(" WHERE COD_EMPR = :P_COD_EMPR"),
            QStringLiteral("   AND COD_RANG = :P_COD_RANG"),
            QStringLiteral("   AND SEC_RANG > :P_SEC_RANG")};
}
