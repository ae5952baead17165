#include <MontoEscrito.h>
#include <SqlTexto.h>
#include <UGnLibre.h>
#include <TDateTime.h>
#include <cstdio>

int main() {
    TDtmGnLibre lib;
    const TDateTime d = lib.SumaAFecha(1, QChar('M'), EncodeDate(2024, 1, 31), false);
    quint16 y, m, dd;
    DecodeDate(d, y, m, dd);
    const QString words = ValorEscrito(1250);
    const QString alias = AliasTablaPrincipal("SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1", "NM_RANHO");
    std::printf("%04u-%02u-%02u|%s|%s|%s\n", y, m, dd, words.toUtf8().constData(), alias.toUtf8().constData(),
                lib.NombreMes(9, QChar('C')).toUtf8().constData());
    return (y == 2024 && m == 2 && dd == 29 && alias == "R" && !words.isEmpty()) ? 0 : 1;
}
