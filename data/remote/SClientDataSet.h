#pragma once
// Remote dataset: a client dataset bound to a named provider of the
// application server through a connection.
//
// CommandText and SQL are one statement in two forms: SQL's lines joined by
// carriage return and line feed, each line ended by one (as a text list's
// text is). Changing either re-reads the other and adds parameters for the
// ":NAME" markers it finds (existing ones keep their type and value).
//
// AutoApply (on by default): each Post and each Delete is sent to the server
// at once (ApplyUpdates(0)) after the AfterPost / AfterDelete event, and
// AfterApplyUpdates follows. A change the server refuses goes to
// OnReconcileError; one it never answered (server down) raises. Either way
// a change that is still not stored leaves nothing pending in the log: the
// posted row goes back into edit or insert with its values (a deleted row
// comes back), and the Post or Delete fails: EChangeNotSaved when the
// handler has told the user, else EDatabaseError saying the change was not
// saved. A failure after the change was stored (an after-apply handler's)
// reaches the caller as it was raised.
#include "ClientDataSet.h"
#include "RemoteProvider.h"
#include <QStringList>

class SDCOMConnection;

// A change the server did not store, already told to the user by the
// reconcile handler: as silent as EAbort, but a loop over many rows can
// tell it from the user's cancel.
class EChangeNotSaved : public EAbort {
public:
    EChangeNotSaved() : EAbort(QStringLiteral("El cambio no se guardó")) {}
};

class SClientDataSet : public TClientDataSet {
public:
    SClientDataSet();
    ~SClientDataSet() override;

    SDCOMConnection* RemoteServer() const { return m_remote.Connection(); }
    void SetRemoteServer(SDCOMConnection* connection);

    void SetCommandText(const QString& text) override;

    // The statement as a line list; every change rewrites CommandText.
    class TSQLLines {
    public:
        void Clear();
        void Add(const QString& line);
        int Count() const { return m_lines.size(); }
        const QString& operator[](int i) const { return m_lines.at(i); }
        const QString& Strings(int i) const { return m_lines.at(i); }
        QString Text() const;
        void SetText(const QString& text);
        const QStringList& Lines() const { return m_lines; }
        TSQLLines& operator=(const QStringList& lines);
    private:
        friend class SClientDataSet;
        explicit TSQLLines(SClientDataSet& owner) : m_owner(owner) {}
        SClientDataSet& m_owner;
        QStringList m_lines;
    };
    TSQLLines& SQL() { return m_sql; }
    const TSQLLines& SQL() const { return m_sql; }
    void SetSQL(const QStringList& lines) { m_sql = lines; }

    const QString& SMainTable() const { return m_mainTable; }
    void SetSMainTable(const QString& t) { m_mainTable = t; }
    // Own stamping of the audit columns; kept for the designs, which all
    // switch it off and stamp in their handlers.
    bool SAuditFields() const { return m_auditFields; }
    void SetSAuditFields(bool on) { m_auditFields = on; }
    int Company() const { return m_company; }
    void SetCompany(int c) { m_company = c; }
    bool AutoApply() const { return m_autoApply; }
    void SetAutoApply(bool on) { m_autoApply = on; }

    // The standard reconcile handler: shows the server's message through the
    // dialogs service, says the change was not saved and keeps it (raSkip).
    static void HandleReconcileError(TClientDataSet* dataSet, EReconcileError& error, TUpdateKind kind,
                                     TReconcileAction& action);

    // Lines of a statement text, as a text list reads them.
    static QStringList SplitLines(const QString& text);
    // "No se guardó ..." for a change of that kind that did not reach the
    // server, with the reason.
    static QString NotSavedMessage(bool deleted, const QString& reason);
    static QString JoinLines(const QStringList& lines);

protected:
    bool FetchRecords(TFieldDefs& defs, std::vector<TRecord>& rows) override;
    QCborMap FetchPacket() override;
    QCborMap ApplyDelta(const QCborArray& delta, int maxErrors) override;
    void DoAfterPost() override;
    void DoBeforeDelete() override;
    void DoAfterDelete() override;

private:
    void StatementChanged(const QString& text);
    void AutoApplyChanges(int rowId, bool deleted);

    TRemoteProvider m_remote;
    TSQLLines m_sql;
    QString m_mainTable;
    bool m_auditFields = false;
    int m_company = 0;
    bool m_autoApply = true;
    int m_deletingId = -1;
};
