/*
 * Keeps a dataset's statement the same as text and as a list of lines, fetches and applies through
 * its own remote provider, and sends each change to the server as soon as it is posted or deleted.
 * Every edit of the statement ends in StatementChanged, which gives the text to the base class and
 * re-reads the parameters. Around a post or delete, the hooks note the row's id before it can be
 * lost and hand it to AutoApplyChanges. That method returns when the change is settled and
 * otherwise gives the row back and throws.
 */
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include <exception>

// --- line list

QStringList SClientDataSet::SplitLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    // The pair must go first: replacing lone carriage returns before it would turn each pair into
    // two breaks and add an empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A final break ends the last line and opens no new one: "a\r\nb\r\n" splits into "a", "b" and
    // "", and the empty tail is dropped.
    if (t.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

QString SClientDataSet::JoinLines(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    return text;
}

void SClientDataSet::TSQLLines::Clear()
{
    m_lines.clear();
    m_owner.StatementChanged(Text());
}

// SplitLines gives no lines for an empty text, so an empty line is passed on as one entry by hand.
void SClientDataSet::TSQLLines::Add(const QString& line)
{
    // A line with breaks of its own becomes several lines.
    const QStringList parts = line.isEmpty() ? QStringList{QString()} : SplitLines(line);
    m_lines += parts.isEmpty() ? QStringList{QString()} : parts;
    m_owner.StatementChanged(Text());
}

QString SClientDataSet::TSQLLines::Text() const
{
    return JoinLines(m_lines);
}

void SClientDataSet::TSQLLines::SetText(const QString& text)
{
    m_lines = SplitLines(text);
    m_owner.StatementChanged(Text());
}

SClientDataSet::TSQLLines& SClientDataSet::TSQLLines::operator=(const QStringList& lines)
{
    m_lines = lines;
    m_owner.StatementChanged(Text());
    return *this;
}

// --- dataset

SClientDataSet::SClientDataSet() : m_sql(*this) {}

SClientDataSet::~SClientDataSet() = default;

void SClientDataSet::SetRemoteServer(SDCOMConnection* connection)
{
    m_remote.SetConnection(connection);
    // Without a connection the dataset has no provider, and AutoApplyChanges then leaves changes
    // in the log.
    SetProvider(connection ? &m_remote : nullptr);
}

void SClientDataSet::SetCommandText(const QString& text)
{
    // Written straight to the list, since SetText would pass on the rejoined text: "SELECT 1"
    // would reach the base class with a line end added.
    m_sql.m_lines = SplitLines(text);
    StatementChanged(text);
}

void SClientDataSet::StatementChanged(const QString& text)
{
    // The qualified call matters: the override in this class calls StatementChanged, so a virtual
    // call would recurse without end.
    TClientDataSet::SetCommandText(text);
    Params().ParseSQL(text, true);
}

bool SClientDataSet::FetchRecords(TFieldDefs& defs, std::vector<TRecord>& rows)
{
    m_remote.SetProviderName(ProviderName());
    return TClientDataSet::FetchRecords(defs, rows);
}

QCborMap SClientDataSet::FetchPacket()
{
    // The provider name is the dataset's at the time of the call.
    m_remote.SetProviderName(ProviderName());
    return TClientDataSet::FetchPacket();
}

QCborMap SClientDataSet::ApplyDelta(const QCborArray& delta, int maxErrors)
{
    m_remote.SetProviderName(ProviderName());
    return TClientDataSet::ApplyDelta(delta, maxErrors);
}

QString SClientDataSet::NotSavedMessage(bool deleted, const QString& reason)
{
    const QString what = deleted ? QStringLiteral("El registro no se eliminó") : QStringLiteral("El cambio no se guardó");
    return reason.trimmed().isEmpty() ? what + QLatin1Char('.') : QStringLiteral("%1: %2").arg(what, reason);
}

void SClientDataSet::AutoApplyChanges(int rowId, bool deleted)
{
    if (!m_autoApply || !Provider() || ChangeCount() == 0)
        return;
    std::exception_ptr failure;
    QString reason;
    bool told = false;
    // Failures are held, not passed on at once, because the row has to be given back before the
    // caller sees an exception.
    try {
        if (ApplyUpdates(0) == 0)
            return;
        told = true;   // the reconcile handler had each refusal
    } catch (const EAbort&) {
        // An abort counts as already told, so it adds no second message.
        failure = std::current_exception();
        told = true;
    } catch (const Exception& e) {
        failure = std::current_exception();
        reason = e.Message();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = QString::fromUtf8(e.what());
    }
    // A change left in the log would look saved on the screen and block
    // every refresh: the user gets it back to correct, post again or cancel.
    if (!ResumeChange(rowId)) {
        // Stored, or settled by the handler (merged, cancelled).
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    if (told)
        throw EChangeNotSaved();
    throw EDatabaseError(NotSavedMessage(deleted, reason));
}

void SClientDataSet::DoAfterPost()
{
    // Taken before the base hook, whose event handlers may move to another row.
    const int id = CurrentId();
    TClientDataSet::DoAfterPost();
    AutoApplyChanges(id, false);
}

void SClientDataSet::DoBeforeDelete()
{
    TClientDataSet::DoBeforeDelete();
    m_deletingId = CurrentId();
}

void SClientDataSet::DoAfterDelete()
{
    // Copied and reset before the event runs, so a handler that deletes another row can use the
    // member without changing this id.
    const int id = m_deletingId;
    m_deletingId = -1;
    TClientDataSet::DoAfterDelete();
    AutoApplyChanges(id, true);
}

void SClientDataSet::HandleReconcileError(TClientDataSet* dataSet, EReconcileError& error, TUpdateKind kind,
                                          TReconcileAction& action)
{
    const QString what = kind == ukInsert ? QStringLiteral("insertar")
                         : kind == ukDelete ? QStringLiteral("borrar")
                                            : QStringLiteral("modificar");
    const QString title = dataSet && !dataSet->Name().isEmpty() ? dataSet->Name() : QStringLiteral("Actualización");
    // A refused insert with reason "x" reads "No se pudo insertar el registro: x", then "El cambio
    // no se guardó." on a line of its own.
    Dialogs().Error(nullptr, title,
                    QStringLiteral("No se pudo %1 el registro: %2\n%3")
                        .arg(what, error.Message(), NotSavedMessage(kind == ukDelete, QString())));
    action = raSkip;
}
