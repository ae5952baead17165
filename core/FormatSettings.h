#pragma once
#include "zuldar_core_export.h"
// Process-wide number and date format settings (the session separators).
// The login sets them; every text conversion of the suite reads them.
#include <QChar>
#include <QString>

struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dd/mm/yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("a.m.");
    QString TimePMString = QStringLiteral("p.m.");
};

// The one settings object of the process. Not thread-safe by design: the
// screens run on one thread and batch code sets it once at start.
ZULDAR_CORE_EXPORT TFormatSettings& FormatSettings();
