/*
 * Builds the Spanish messages that the data layer shows to the user, each function returning a
 * finished QString. The functions hold no state and raise nothing themselves: the caller picks the
 * exception, as the packet reader does when it puts InvalidPacket into either EDatabaseError or
 * EConvertError. The accented letters sit directly in the literals, so the compiler has to read
 * them in the encoding the source is saved in.
 */
#include "DBConsts.h"

namespace DBConsts {
QString NotEditing() { return QStringLiteral("El conjunto de datos no está en modo de edición o inserción"); }
QString FieldNotFound(const QString& name) { return QStringLiteral("Campo '%1' no encontrado").arg(name); }
QString FieldRequired(const QString& label) { return QStringLiteral("El campo '%1' debe tener un valor").arg(label); }
QString FieldReadOnly(const QString& label) { return QStringLiteral("El campo '%1' no se puede modificar").arg(label); }
QString DataSetReadOnly() { return QStringLiteral("No se puede modificar un conjunto de datos de solo lectura"); }
QString DataSetEmpty() { return QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"); }
QString DataSetClosed() { return QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"); }
QString DataSetOpen() { return QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"); }
QString RecordNotFound() { return QStringLiteral("Registro no encontrado"); }
QString ParamNotFound(const QString& name) { return QStringLiteral("Parámetro '%1' no encontrado").arg(name); }
QString MissingDataProvider() { return QStringLiteral("Falta el proveedor de datos o el paquete de datos"); }
QString RangeError(const QString& value, const QString& label, qint64 low, qint64 high) {
    // The two-text form of arg fills %1 and %2 in one pass. Each later call fills the lowest
    // number still left, so low has to come before high: limits of -32768 and 32767 land in %3 and
    // %4 in that order.
    return QStringLiteral("%1 no es un valor válido para el campo '%2'. El rango permitido es de %3 a %4")
        .arg(value, label).arg(low).arg(high);
}
QString InvalidBoolean(const QString& text) { return QStringLiteral("'%1' no es un valor lógico válido").arg(text); }
QString InvalidNumber(const QString& text, const QString& displayLabel) {
    return QStringLiteral("'%1' no es un número válido para el campo '%2'").arg(text, displayLabel);
}

QString InvalidConversion(const QString& label) {
    return QStringLiteral("Conversión de tipo no válida para el campo '%1'").arg(label);
}
QString FilterError(const QString& detail) { return QStringLiteral("Expresión de filtro no válida: %1").arg(detail); }
QString InvalidPacket(const QString& detail) { return QStringLiteral("Paquete de datos no válido: %1").arg(detail); }
QString CannotOpenFile(const QString& f, const QString& reason) {
    // Both texts go in with one arg call, which does not look at inserted text again. A file named
    // 'a%2.xml' keeps its %2, while two chained calls would put the reason into the name.
    return QStringLiteral("No se puede abrir el archivo '%1': %2").arg(f, reason);
}
QString CannotCreateFile(const QString& f, const QString& reason) {
    return QStringLiteral("No se puede crear el archivo '%1': %2").arg(f, reason);
}
QString RefreshPending() {
    return QStringLiteral("Debe aplicar o cancelar los cambios pendientes antes de refrescar");
}
QString DuplicateField(const QString& name) { return QStringLiteral("Nombre de campo duplicado: '%1'").arg(name); }
QString NoFieldDefs() { return QStringLiteral("No hay definiciones de campos para crear el conjunto de datos"); }
QString TypeMismatch(const QString& name, const QString& expected, const QString& actual) {
    // One call for all three values, for the same reason: a field name with a percent mark and a
    // digit in it stays as it is.
    return QStringLiteral("Tipo de dato no coincide para el campo '%1': se esperaba %2 y se recibió %3").arg(name, expected, actual);
}
QString LocateValueCount() {
    return QStringLiteral("El número de valores de búsqueda no coincide con el número de campos");
}
} // namespace DBConsts
