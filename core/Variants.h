#pragma once
#include "zuldar_core_export.h"
// Variant conversions with the platform's rules: texts are read with the
// session settings; a value that does not convert raises EVariantError.
// Date-times travel in QVariant as QDateTime (or QDate / QTime).
#include "TDateTime.h"
#include <QVariant>

ZULDAR_CORE_EXPORT bool VarIsNull(const QVariant& v);        // invalid or null
ZULDAR_CORE_EXPORT bool VarIsNumeric(const QVariant& v);     // integer or floating type
ZULDAR_CORE_EXPORT QString VarToStr(const QVariant& v);      // null gives ""
ZULDAR_CORE_EXPORT long double VarToFloat(const QVariant& v);
ZULDAR_CORE_EXPORT qint64 VarToInt(const QVariant& v);
ZULDAR_CORE_EXPORT TDateTime VarToDateTime(const QVariant& v);
ZULDAR_CORE_EXPORT bool VarToBool(const QVariant& v);
ZULDAR_CORE_EXPORT QVariant VarFromDateTime(TDateTime dt);
