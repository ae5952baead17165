#pragma once
// Which columns each export takes, and the copy the XML packet is written
// from.
#include "ClientDataSet.h"
#include "Field.h"
#include <QList>
#include <QString>

// A column is offered when the user may see it (audit columns only for the
// auditor, type "A"), it is visible, it is not a plain binary column and,
// for the database file, it is a data column.
bool CampoOfrecido(const TField& campo, const QString& tipoUsuario, bool access);
// A column of the XML packet: a stored, visible column; the audit columns
// only for an auditor. The screen and zuldar-exportar write the same packet.
bool CampoExportableXml(const TField& campo, bool auditor);
// Column of the text export: a stored column, and the audit columns
// (ACT_USUA, ACT_HORA, ACT_ESTA in any case) only for an auditor.
bool CampoExportable(const TField& campo, bool auditor);
// The XML packet holds every column of its dataset: the chosen ones go
// through a copy of their own (every row, the metadata kept).
void CopiarColumnas(TDataSet& origen, const QList<TField*>& campos, TClientDataSet& copia);
