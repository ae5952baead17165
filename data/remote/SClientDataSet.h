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
// AfterApplyUpdates follows. A refused change stays in the change log; it
// goes to OnReconcileError, or without a handler the Post or Delete raises
// EDatabaseError with the server's message.
#include "ClientDataSet.h"
#include "RemoteProvider.h"
#include <QStringList>

class SDCOMConnection;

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
    // dialogs service and keeps the change in the log (raSkip).
    static void HandleReconcileError(TClientDataSet* dataSet, EReconcileError& error, TUpdateKind kind,
                                     TReconcileAction& action);

    // Lines of a statement text, as a text list reads them.
    static QStringList SplitLines(const QString& text);
    static QString JoinLines(const QStringList& lines);

protected:
    bool FetchRecords(TFieldDefs& defs, std::vector<TRecord>& rows) override;
    QCborMap FetchPacket() override;
    QCborMap ApplyDelta(const QCborArray& delta, int maxErrors) override;
    void DoAfterPost() override;
    void DoAfterDelete() override;

private:
    void StatementChanged(const QString& text);
    void AutoApplyChanges();

    TRemoteProvider m_remote;
    TSQLLines m_sql;
    QString m_mainTable;
    bool m_auditFields = false;
    int m_company = 0;
    bool m_autoApply = true;
};
