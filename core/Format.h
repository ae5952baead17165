#pragma once
// The suite's own pattern formatting (not Qt's letters).
//
// Dates: d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz,
// am/pm, "/" and ":" for the session separators, "quoted" or 'quoted' text.
// Numbers: 0 # . , E+ E- ; sections, quoted text; rounding half away from zero.
#include "TDateTime.h"
#include "FormatSettings.h"
#include <QString>

QString FormatDateTime(const QString& pattern, TDateTime value);
QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& fs);
QString FormatFloat(const QString& pattern, long double value);
QString FormatFloat(const QString& pattern, long double value, const TFormatSettings& fs);

// General decimal form: shortest text with up to 15 significant digits,
// exponent form for very large or small magnitudes; session decimal separator.
QString FloatToStr(long double value);
QString FloatToStr(long double value, const TFormatSettings& fs);

// Readers with the session separators and short date format. The Str*
// forms fail with EConvertError and the platform's messages.
bool TryStrToFloat(const QString& text, long double& out);
bool TryStrToFloat(const QString& text, long double& out, const TFormatSettings& fs);
long double StrToFloat(const QString& text);
bool TryStrToInt(const QString& text, qint64& out);
qint64 StrToInt(const QString& text);
bool TryStrToDate(const QString& text, TDateTime& out);
bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& fs);
TDateTime StrToDate(const QString& text);
bool TryStrToTime(const QString& text, TDateTime& out);
bool TryStrToDateTime(const QString& text, TDateTime& out);
TDateTime StrToDateTime(const QString& text);
QString DateToStr(TDateTime value);      // ShortDateFormat
QString DateTimeToStr(TDateTime value);  // ShortDateFormat + LongTimeFormat (time omitted at midnight)

// Messages of the platform's conversion errors.
QString InvalidFloatMessage(const QString& text);   // "'x' no es un valor de punto flotante válido"
QString InvalidIntegerMessage(const QString& text);
QString InvalidDateTextMessage(const QString& text);
