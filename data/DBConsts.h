#pragma once
// Messages of the data access layer (Spanish, shown to the user).
#include <QString>

namespace DBConsts {
QString NotEditing();                                  // assigning a field in browse state
QString FieldNotFound(const QString& name);            // "Campo 'X' no encontrado"
QString FieldRequired(const QString& displayLabel);
QString FieldReadOnly(const QString& displayLabel);
QString DataSetReadOnly();
QString DataSetEmpty();
QString DataSetClosed();
QString DataSetOpen();
QString RecordNotFound();
QString ParamNotFound(const QString& name);
QString MissingDataProvider();
QString RangeError(const QString& value, const QString& displayLabel, qint64 low, qint64 high);
QString InvalidBoolean(const QString& text);
QString InvalidConversion(const QString& displayLabel);
QString InvalidNumber(const QString& text, const QString& displayLabel);   // a number field given text
QString FilterError(const QString& detail);
QString InvalidPacket(const QString& detail);
QString CannotOpenFile(const QString& fileName, const QString& reason);
QString CannotCreateFile(const QString& fileName, const QString& reason);
QString RefreshPending();
QString DuplicateField(const QString& name);
QString NoFieldDefs();
QString TypeMismatch(const QString& name, const QString& expected, const QString& actual);
QString LocateValueCount();
} // namespace DBConsts
