#pragma once
// Variant conversions with the platform's rules: texts are read with the
// session settings; a value that does not convert raises EVariantError.
// Date-times travel in QVariant as QDateTime (or QDate / QTime).
#include "TDateTime.h"
#include <QVariant>

bool VarIsNull(const QVariant& v);        // invalid or null
bool VarIsNumeric(const QVariant& v);     // integer or floating type
QString VarToStr(const QVariant& v);      // null gives ""
long double VarToFloat(const QVariant& v);
qint64 VarToInt(const QVariant& v);
TDateTime VarToDateTime(const QVariant& v);
bool VarToBool(const QVariant& v);
QVariant VarFromDateTime(TDateTime dt);
