#pragma once
#include "zuldar_core_export.h"
// The suite's own pattern formatting (not Qt's letters).
//
// Dates: d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss, z zzz,
// am/pm, "/" and ":" for the session separators, "quoted" or 'quoted' text.
// Numbers: 0 # . , E+ E- ; sections, quoted text; rounding half away from zero.
#include "TDateTime.h"
#include "FormatSettings.h"
#include <QString>

ZULDAR_CORE_EXPORT QString FormatDateTime(const QString& pattern, TDateTime value);
ZULDAR_CORE_EXPORT QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& fs);
ZULDAR_CORE_EXPORT QString FormatFloat(const QString& pattern, long double value);
ZULDAR_CORE_EXPORT QString FormatFloat(const QString& pattern, long double value, const TFormatSettings& fs);

// General decimal form: shortest text with up to 15 significant digits,
// exponent form for very large or small magnitudes; session decimal separator.
ZULDAR_CORE_EXPORT QString FloatToStr(long double value);
ZULDAR_CORE_EXPORT QString FloatToStr(long double value, const TFormatSettings& fs);

// Readers with the session separators and short date format. The Str*
// forms fail with EConvertError and the platform's messages.
ZULDAR_CORE_EXPORT bool TryStrToFloat(const QString& text, long double& out);
ZULDAR_CORE_EXPORT bool TryStrToFloat(const QString& text, long double& out, const TFormatSettings& fs);
ZULDAR_CORE_EXPORT long double StrToFloat(const QString& text);
ZULDAR_CORE_EXPORT bool TryStrToInt(const QString& text, qint64& out);
ZULDAR_CORE_EXPORT qint64 StrToInt(const QString& text);
ZULDAR_CORE_EXPORT bool TryStrToDate(const QString& text, TDateTime& out);
ZULDAR_CORE_EXPORT bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& fs);
ZULDAR_CORE_EXPORT TDateTime StrToDate(const QString& text);
ZULDAR_CORE_EXPORT bool TryStrToTime(const QString& text, TDateTime& out);
ZULDAR_CORE_EXPORT bool TryStrToDateTime(const QString& text, TDateTime& out);
ZULDAR_CORE_EXPORT TDateTime StrToDateTime(const QString& text);
ZULDAR_CORE_EXPORT QString DateToStr(TDateTime value);      // ShortDateFormat
ZULDAR_CORE_EXPORT QString DateTimeToStr(TDateTime value);  // ShortDateFormat + LongTimeFormat (time omitted at midnight)

// Messages of the platform's conversion errors.
ZULDAR_CORE_EXPORT QString InvalidFloatMessage(const QString& text);   // "'x' no es un valor de punto flotante válido"
ZULDAR_CORE_EXPORT QString InvalidIntegerMessage(const QString& text);
ZULDAR_CORE_EXPORT QString InvalidDateTextMessage(const QString& text);
