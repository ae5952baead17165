#pragma once
// The argument arrays tests and benchmarks send to the server's calls, built
// by the named positions of ServerCalls.h and ProgramLogin.h, for the
// transport's QCborArray as for the client's QVariantList. Whatever a test
// does not name takes the value a screen of the rate scale sends.
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

namespace server_requests {

// What ProgramLogin's request says besides the session and the user.
struct TProgramStart {
    int company = 1;
    QString program = QStringLiteral("ZNmRanho");
    QString userType = QStringLiteral("D");
    QString protocol = QStringLiteral("DCOM");
    QString clientAddress{};
    QString secondUser{};
};

// ProgramLogin's request array.
template <class List>
List ProgramLoginRequest(const QString& session, const QString& user, const TProgramStart& s = TProgramStart()) {
    namespace pl = program_login;
    return ArgsAt<List>(pl::RequestSize, {{pl::ReqSession, session}, {pl::ReqUser, user}, {pl::ReqSecondUser, s.secondUser},
                                          {pl::ReqUserType, s.userType}, {pl::ReqCompany, s.company}, {pl::ReqProgram, s.program},
                                          {pl::ReqClientAddress, s.clientAddress}, {pl::ReqProtocol, s.protocol}});
}

// The arguments of the calls that answer through them: the request, an
// empty answer for the server to fill, an empty message.
template <class List>
List AnsweredArgs(const List& request) {
    using V = typename List::value_type;
    return ArgsAt<List>(call_args::Size, {{call_args::Request, V(request)}, {call_args::Answer, V(List())},
                                          {call_args::Message, V(QString())}});
}

// ProgramLogin's arguments.
template <class List>
List ProgramLoginArgs(const QString& session, const QString& user, const TProgramStart& s = TProgramStart()) {
    return AnsweredArgs<List>(ProgramLoginRequest<List>(session, user, s));
}

// AS_GetRecords' arguments.
inline QCborArray GetRecordsArgs(const QString& provider, const QString& sql = QString(), const QCborMap& params = QCborMap()) {
    namespace pa = provider_args;
    return ArgsAt<QCborArray>(pa::GetRecordsSize, {{pa::Provider, provider}, {pa::CommandText, sql}, {pa::Params, params}});
}

// AS_ApplyUpdates' arguments; maxErrors -1: every error.
inline QCborArray ApplyUpdatesArgs(const QString& provider, const QString& sql, const QCborArray& delta, int maxErrors = -1) {
    namespace pa = provider_args;
    return ArgsAt<QCborArray>(pa::ApplyUpdatesSize,
                              {{pa::Provider, provider}, {pa::CommandText, sql}, {pa::Delta, delta}, {pa::MaxErrors, maxErrors}});
}

// One change of an AS_ApplyUpdates delta.
inline QCborMap InsertChange(const QCborMap& values) {
    return {{QStringLiteral("op"), QStringLiteral("insert")}, {QStringLiteral("new"), values}};
}
inline QCborMap UpdateChange(const QCborMap& old, const QCborMap& changed) {
    return {{QStringLiteral("op"), QStringLiteral("update")}, {QStringLiteral("old"), old}, {QStringLiteral("new"), changed}};
}
inline QCborMap DeleteChange(const QCborMap& old) {
    return {{QStringLiteral("op"), QStringLiteral("delete")}, {QStringLiteral("old"), old}};
}

// Row `i` of a fetched packet by field name: the old values of an update
// or a delete.
inline QCborMap PacketRow(const QCborMap& packet, qsizetype i) {
    const QCborArray fields = packet.value(QStringLiteral("fields")).toArray();
    const QCborArray row = packet.value(QStringLiteral("rows")).toArray().at(i).toArray();
    QCborMap m;
    for (qsizetype k = 0; k < fields.size(); ++k) m.insert(fields.at(k).toMap().value(QStringLiteral("name")), row.at(k));
    return m;
}

// DiviPol's request, and each line of DiviPolLote's; locality -1: none.
inline QCborArray PlaceCodes(const QCborValue& country, const QCborValue& department, const QCborValue& municipality,
                             const QCborValue& locality = -1) {
    namespace pc = place_codes;
    return ArgsAt<QCborArray>(pc::Size, {{pc::Country, country}, {pc::Department, department},
                                         {pc::Municipality, municipality}, {pc::Locality, locality}});
}

} // namespace server_requests
