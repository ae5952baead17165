#pragma once
// Money amounts written in upper-case Spanish words for printed documents:
// «UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON CINCUENTA CENTAVOS  MCTE *****».
// Report templates call ValorEscrito by that name.
//
// Not reentrant: the currency words live in module storage between calls,
// as the report engine calls this on the user-interface thread only.
#include <QString>
#include <QVariant>

class TDataSet;

// Currency words of a company.
struct TTextosMoneda {
    QString Unidad = QStringLiteral("PESO");              // singular; loaded, not used in the text
    QString Unidades = QStringLiteral("PESOS");           // written after the integer part
    QString Centavos = QStringLiteral("CENTAVOS");        // written after the cents
    QString Terminal = QStringLiteral("MCTE");            // closing word
    QString FormatoCentavo = QStringLiteral("$U");        // "$U": cents in words; else first "U" = cents number
};

// The amount in words with the currency words loaded from the client's
// textos.ini (or the defaults). Integer parts of 16 digits or more, and values
// that are not numbers, fail with EConvertError.
QString ValorEscrito(long double pExValor);

// Loads the currency words: from the company table when a dataset is given
// and it can be read (the statement as a client dataset's command text, or
// as any other dataset's SQL text), else from textos.ini, else the defaults.
// In textos.ini the converter's section (SeccionMonto) is read when present,
// else the common "MONTO" section, so a file set up for every module works.
void CargarTextosMoneda(qint32 company, TDataSet* dataset = nullptr);

// The currency words in use (as the last CargarTextosMoneda left them).
const TTextosMoneda& TextosMoneda();

// Where the dataset path puts what it read from GN_EMPRE: the five column
// values in the order UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO; a null
// value gives that setting's default.
void AsignarTextosMoneda(const QVariant& uniDade, const QVariant& uniDads, const QVariant& cenTavo,
                         const QVariant& terMina, const QVariant& forCtvo);

// The statement the dataset path runs for a company's currency words.
QString SqlTextosMoneda(qint32 company);

// Section of textos.ini for a company number: 1 reads "MONTO", n reads "MONTO" + n.
QString SeccionMonto(qint16 company);

// Words of a text of decimal digits (most significant first, at most 15),
// each word followed by a blank; only zeros give the empty text.
QString LetrasDeDigitos(const QString& pStDigitos);

// Word of a two-digit text 11 to 19; empty for any other text.
QString PalabraOnceDiecinueve(const QString& pStDigitos);
