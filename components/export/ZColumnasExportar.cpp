/*
 * Decides which fields an export may take and fills the separate dataset the XML packet is written
 * from. The three filters share the audit-column test but differ on hidden, calculated and binary
 * fields. CopiarColumnas filters nothing itself and takes the caller's list as it stands.
 */
#include "ZColumnasExportar.h"
#include "ZExportar.h"

bool CampoOfrecido(const TField& campo, const QString& tipoUsuario, bool access) {
    const bool auditor = tipoUsuario.trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0;
    if (!auditor && EsColumnaAuditoria(campo.FieldName())) return false;
    if (!campo.Visible()) return false;
    if (campo.DataType() == ftBlob) return false;
    // Calculated fields pass for the other formats, but not for the database file.
    if (access && campo.FieldKind() != fkData) return false;
    return true;
}

bool CampoExportableXml(const TField& campo, bool auditor) {
    if (campo.FieldKind() != fkData || !campo.Visible()) return false;
    return auditor || !EsColumnaAuditoria(campo.FieldName());
}

bool CampoExportable(const TField& campo, bool auditor) {
    if (campo.FieldKind() != fkData) return false;
    return auditor || !EsColumnaAuditoria(campo.FieldName());
}

void CopiarColumnas(TDataSet& origen, const QList<TField*>& campos, TClientDataSet& copia) {
    for (TField* f : campos) copia.FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    copia.SetName(origen.Name());
    copia.CreateDataSet();
    // Logging goes off before the first append, so the copied rows are not kept as pending
    // inserts.
    copia.SetLogChanges(false);
    for (int i = 0; i < origen.RecordCount(); ++i) {
        TActiveRecordScope fila(origen, i, true);
        QVariantList valores;
        for (TField* f : campos) valores << f->Value();
        copia.AppendRecord(valores);
    }
}
