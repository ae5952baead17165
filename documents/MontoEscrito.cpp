/*
 * Turns a money amount into upper-case Spanish words and keeps the currency words used around
 * them. ValorEscrito drives the work: it reloads the words, splits the amount into integer part
 * and cents, and has LetrasDeDigitos spell the digits from right to left with PalabraEscala
 * supplying the scale words. The currency words sit in one module-wide set, which each loader
 * replaces whole. They come from a dataset, else from the INI file, else from the defaults of
 * TTextosMoneda.
 */
#include "MontoEscrito.h"
#include "ClientDataSet.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "Paths.h"
#include <QFileInfo>
#include <cmath>

namespace {

// The digit itself is the index in these three tables, so slot 0 is only a filler.
const char* const kUnidades[10] = {"", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
// DIEZ serves exactly 10 and VEINTE exactly 20; LetrasDeDigitos builds 11 to 19 and 21 to 29 in
// other ways.
const char* const kDecenas[10] = {"", "DIEZ", "VEINTE", "TREINTA", "CUARENTA", "CINCUENTA", "SESENTA",
                                  "SETENTA", "OCHENTA", "NOVENTA"};
const char* const kCentenas[10] = {"", "CIEN", "DOSCIENTOS", "TRESCIENTOS", "CUATROCIENTOS", "QUINIENTOS",
                                   "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};
const char* const kOnceDiecinueve[9] = {"ONCE", "DOCE", "TRECE", "CATORCE", "QUINCE", "DIECISEIS",
                                        "DIECISIETE", "DIECIOCHO", "DIECINUEVE"};

// Tied to the five groups of three in LetrasDeDigitos and to the 1e15 limit in ValorEscrito; the
// three must change together.
constexpr int kMaxDigitos = 15;

TTextosMoneda g_textos;
// Company number that picks the textos.ini section; nothing in the module sets it.
qint16 g_smEmpresaMonto = 0;

QString Palabra(const char* p) { return QString::fromLatin1(p); }

// Only an invalid or null value takes the default; anything else goes through toString.
QString TextoDe(const QVariant& v, const QString& def) {
    return (!v.isValid() || v.isNull()) ? def : v.toString();
}

// Reads the company's words from the dataset: the statement goes in as the
// command text of a client dataset, otherwise as the text of the dataset's SQL
// list. False when the dataset cannot give them (no statement of its own, a
// failing open, a missing column), so the caller falls back to textos.ini.
bool CargarTextosDeDataSet(qint32 company, TDataSet* dataset) {
    try {
        dataset->Close();
        const QString sql = SqlTextosMoneda(company);
        if (auto* cds = dynamic_cast<TClientDataSet*>(dataset)) cds->SetCommandText(sql);
        else if (!dataset->SetSQLText(sql)) throw Exception(QStringLiteral("DataSet No Asignado"));
        dataset->Open();
        static const char* const cols[5] = {"UNI_DADE", "UNI_DADS", "CEN_TAVO", "TER_MINA", "FOR_CTVO"};
        QVariant v[5];
        for (int i = 0; i < 5; ++i) {
            // A missing column throws before anything is assigned, so a partial read leaves the
            // current words untouched.
            TField* f = dataset->FindField(QLatin1String(cols[i]));
            if (!f) throw Exception(QStringLiteral("Campo No Asignado"));
            v[i] = f->Value();
        }
        AsignarTextosMoneda(v[0], v[1], v[2], v[3], v[4]);
        return true;
    } catch (const Exception&) {
        // Nothing is reported: the INI file and then the defaults stand in.
        return false;
    }
}

void CargarTextosDeIni(const QString& path) {
    const TIniFile ini(path);
    // The number stays 0, so section "MONTO0" is looked for first.
    QString seccion = SeccionMonto(g_smEmpresaMonto);
    // The documented section is "MONTO"; a company-numbered one wins when present.
    if (!ini.SectionExists(seccion)) seccion = QStringLiteral("MONTO");
    // Each missing key falls back to its own default, not to the word of an earlier load.
    const TTextosMoneda def;
    TTextosMoneda t;
    t.Unidad = ini.ReadString(seccion, QStringLiteral("unidad"), def.Unidad);
    t.Unidades = ini.ReadString(seccion, QStringLiteral("unidades"), def.Unidades);
    t.Centavos = ini.ReadString(seccion, QStringLiteral("Centavos"), def.Centavos);
    t.Terminal = ini.ReadString(seccion, QStringLiteral("terminal"), def.Terminal);
    t.FormatoCentavo = ini.ReadString(seccion, QStringLiteral("formato_centavo"), def.FormatoCentavo);
    g_textos = t;
}

// Scale word written after the group of three digits that follows the
// completed group g (1 = thousands come next), from the group values.
QString PalabraEscala(int g, const int grupo[5]) {
    switch (g) {
    case 1:
        if (grupo[1] != 0) return QStringLiteral("MIL ");
        // A whole number of millions (or more) reads «... MILLON DE PESOS»;
        // zeros with nothing above them read as nothing.
        return (grupo[0] == 0 && (grupo[2] != 0 || grupo[3] != 0 || grupo[4] != 0)) ? QStringLiteral("DE ")
                                                                                       : QString();
    case 2:
        if (grupo[2] == 0) return QString();
        return (grupo[2] == 1 && grupo[3] == 0) ? QStringLiteral("MILLON ") : QStringLiteral("MILLONES ");
    case 3:
        // The test on group 2 avoids saying MILLONES twice: 2500000000 gets MIL here and MILLONES
        // from case 2, while 2000000000 has no millions of its own and gets MIL MILLONES here.
        if (grupo[3] == 0) return QString();
        // With millions of its own, «MIL» joins them: «DOS MIL QUINIENTOS MILLONES».
        return grupo[2] != 0 ? QStringLiteral("MIL ") : QStringLiteral("MIL MILLONES ");
    case 4:
        if (grupo[4] == 0) return QString();
        return grupo[4] == 1 ? QStringLiteral("BILLON ") : QStringLiteral("BILLONES ");
    default:
        return QString();
    }
}

// The cast to double is for QString::number, and format 'f' with no decimals keeps the exponent
// out of the message.
QString MensajeDemasiadoGrande(long double valor) {
    return QStringLiteral("El valor %1 no se puede escribir en letras: la parte entera admite como máximo %2 dígitos.")
        .arg(QString::number(static_cast<double>(valor), 'f', 0))
        .arg(kMaxDigitos);
}

} // namespace

const TTextosMoneda& TextosMoneda() { return g_textos; }

void AsignarTextosMoneda(const QVariant& uniDade, const QVariant& uniDads, const QVariant& cenTavo,
                         const QVariant& terMina, const QVariant& forCtvo) {
    const TTextosMoneda def;
    TTextosMoneda t;
    t.Unidad = TextoDe(uniDade, def.Unidad);
    t.Unidades = TextoDe(uniDads, def.Unidades);
    t.Centavos = TextoDe(cenTavo, def.Centavos);
    t.Terminal = TextoDe(terMina, def.Terminal);
    t.FormatoCentavo = TextoDe(forCtvo, def.FormatoCentavo);
    g_textos = t;
}

QString SqlTextosMoneda(qint32 company) {
    return QStringLiteral("SELECT UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO  FROM GN_EMPRE WHERE COD_EMPR = ")
           + QString::number(company);
}

QString SeccionMonto(qint16 company) {
    return company == 1 ? QStringLiteral("MONTO") : QStringLiteral("MONTO") + QString::number(company);
}

// The company number matters only on the dataset path. The last step resets the words, so none
// from an earlier load remain.
void CargarTextosMoneda(qint32 company, TDataSet* dataset) {
    if (dataset && CargarTextosDeDataSet(company, dataset)) return;
    const QString path = ClientPath(QStringLiteral("c:\\Zuldar\\Version\\textos.ini"));
    if (QFileInfo(path).isFile()) {
        CargarTextosDeIni(path);
        return;
    }
    g_textos = TTextosMoneda();
}

QString PalabraOnceDiecinueve(const QString& pStDigitos) {
    bool ok = false;
    const int v = pStDigitos.toInt(&ok);
    // The length test is needed besides the range: "015" also converts to 15 but is not a
    // two-digit text.
    if (!ok || pStDigitos.size() != 2 || v < 11 || v > 19) return QString();
    return Palabra(kOnceDiecinueve[v - 11]);
}

// Builds the text by prepending, since the place of a digit is known only from the right end. An
// empty text passes the checks and gives an empty result.
QString LetrasDeDigitos(const QString& pStDigitos) {
    const int n = pStDigitos.size();
    if (n > kMaxDigitos)
        throw EConvertError(QStringLiteral("El número %1 no se puede escribir en letras: admite como máximo %2 dígitos.")
                                .arg(pStDigitos).arg(kMaxDigitos));
    for (QChar ch : pStDigitos)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("'%1' no es un número entero válido").arg(pStDigitos));

    // D(1) is the most significant digit; positions outside the text read 0.
    auto D = [&](int i) { return (i >= 1 && i <= n) ? pStDigitos.at(i - 1).unicode() - '0' : 0; };
    // Groups are numbered from the right: "1234567" gives 567, 234, 1, 0, 0. They are computed
    // before the loop because PalabraEscala looks at groups the loop has not reached yet.
    int grupo[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k)
        for (int i = n - 3 * k - 2; i <= n - 3 * k; ++i) grupo[k] = grupo[k] * 10 + D(i);

    QString r;
    QString escala;
    int c = 1;   // 1 units, 2 tens, 3 hundreds
    int g = 0;   // completed groups of three
    for (int p = n; p >= 1; --p) {
        // The scale word waits until a further digit exists, so none is written above the leading
        // group. For "1234", MIL is set after the 2 and goes in just before UN.
        r.prepend(escala);
        const int d = D(p);
        if (c == 1) {
            if (d != 0) {
                if (p == 1 || D(p - 1) != 1) {
                    r.prepend(Palabra(kUnidades[d]) + QLatin1Char(' '));
                } else {
                    r.prepend(PalabraOnceDiecinueve(pStDigitos.mid(p - 2, 2)) + QLatin1Char(' '));
                    // Position and place advance together here, and the loop's own steps then move
                    // on to the hundreds.
                    --p;   // the tens digit was part of the teen word
                    ++c;
                }
            }
        } else if (c == 2) {
            if (d != 0) {
                // The units digit to the right decides the form: 30 is TREINTA, 34 is TREINTA Y
                // CUATRO, 25 is VEINTICINCO.
                if (D(p + 1) == 0)
                    r.prepend(Palabra(kDecenas[d]) + QLatin1Char(' '));
                else if (d == 2)
                    r.prepend(QStringLiteral("VEINTI"));
                else
                    r.prepend(Palabra(kDecenas[d]) + QStringLiteral(" Y "));
            }
        } else if (d != 0) {
            // CIEN needs both lower digits of its group at zero, so 100234 starts with CIEN MIL
            // although other digits follow.
            if (d == 1)
                r.prepend((D(p + 1) == 0 && D(p + 2) == 0) ? QStringLiteral("CIEN ") : QStringLiteral("CIENTO  "));
            else
                r.prepend(Palabra(kCentenas[d]) + QLatin1Char(' '));
        }
        ++c;
        if (c <= 3) {
            escala.clear();
        } else {
            c = 1;
            ++g;
            escala = PalabraEscala(g, grupo);
        }
    }
    return r;
}

// Reloads the words on every call without a dataset, so words assigned earlier do not reach the
// result. As an example, -2000000.25 with the default words gives «MENOS DOS MILLONES DE PESOS CON
// VEINTICINCO CENTAVOS  MCTE *****».
QString ValorEscrito(long double pExValor) {
    CargarTextosMoneda(0, nullptr);
    const TTextosMoneda& t = g_textos;
    // Must come before the conversion to qint64, which is undefined for NaN and infinity.
    if (std::isnan(pExValor) || std::isinf(pExValor))
        throw EConvertError(QStringLiteral("El valor no es un número válido: no se puede escribir en letras."));
    // Zero needs its own text because LetrasDeDigitos returns nothing for it; this form carries no
    // closing asterisks.
    if (pExValor == 0) return QStringLiteral("CERO ") + t.Unidades + QLatin1Char(' ') + t.Terminal;

    QString signo;
    long double valor = pExValor;
    if (valor < 0) {
        signo = QStringLiteral("MENOS ");
        valor = -valor;
    }
    const long double entero = std::trunc(valor);
    // 999999999999999 is the largest integer part accepted; the check also keeps the cast below
    // within qint64.
    if (entero >= 1e15L) throw EConvertError(MensajeDemasiadoGrande(pExValor));
    const QString palabras = LetrasDeDigitos(QString::number(static_cast<qint64>(entero)));

    // Halves go to the even neighbour (the default rounding mode).
    const qint64 centavos = static_cast<qint64>(std::nearbyint((valor - entero) * 100.0L));
    QString textoCentavos;
    if (centavos != 0) {
        const QString numero = QString::number(centavos);
        const int u = t.FormatoCentavo.indexOf(QLatin1Char('U'));
        // Tested before the general case, since "$U" also contains a U.
        if (t.FormatoCentavo == QLatin1String("$U")) {
            textoCentavos = QStringLiteral("CON ") + LetrasDeDigitos(numero) + t.Centavos + QLatin1Char(' ');
        } else if (u >= 0) {
            QString formato = t.FormatoCentavo;
            // Only the first U is replaced: format "U/100" with 50 cents gives "CON 50/100
            // CENTAVOS".
            formato.replace(u, 1, numero);
            textoCentavos = QStringLiteral("CON ") + formato + QLatin1Char(' ') + t.Centavos + QLatin1Char(' ');
        } else {
            textoCentavos = QStringLiteral("CON ") + numero + t.Centavos + QLatin1Char(' ');
        }
    }
    // Two blanks precede the closing word, with or without cents.
    return signo + palabras + t.Unidades + QLatin1Char(' ') + textoCentavos + QLatin1Char(' ') + t.Terminal
           + QStringLiteral(" *****");
}
