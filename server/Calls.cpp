// The table of the server's calls. Handle reads from it whether a call needs
// a session, whether a blocked user may make it and whether its answer is
// kept; the metrics count by its names; server/README.md lists the same.
#include "ServerCore_p.h"
#include "Admin_p.h"
#include "ServerModule.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "Exceptions.h"

const std::vector<TCallDef>& TServerCore::BuiltInCalls() {
    using namespace call_args;
    // The ones that set the session's program or company set the same again
    // when repeated and reads are read again: only writes keep their answer
    // (a log-in has no session to keep it in).
    static const std::vector<TCallDef> calls = {
        {QStringLiteral("IniciarSesion"), [](TServerCore& s, TCall& c) { return s.IniciarSesion(c); },
         {{QStringLiteral("user"), login_args::User}, {QStringLiteral("password"), login_args::Password}},
         /*session*/ false, false, false, /*ownWorkers*/ true},
        {QStringLiteral("CerrarSesion"), [](TServerCore& s, TCall& c) { return s.CerrarSesion(c); }, {},
         true, /*whenBlocked*/ true, /*writes*/ true},
        {QStringLiteral("ProgramasUsuario"), [](TServerCore& s, TCall& c) { return s.ProgramasUsuario(c); }, {},
         true, /*whenBlocked*/ true},
        {QStringLiteral("AS_GetRecords"), [](TServerCore& s, TCall& c) { return s.GetRecords(c); },
         {{QStringLiteral("provider"), provider_args::Provider},
          {QStringLiteral("commandText"), provider_args::CommandText},
          {QStringLiteral("params"), provider_args::Params}}},
        {QStringLiteral("AS_ApplyUpdates"), [](TServerCore& s, TCall& c) { return s.ApplyUpdates(c); },
         {{QStringLiteral("provider"), provider_args::Provider},
          {QStringLiteral("commandText"), provider_args::CommandText},
          {QStringLiteral("delta"), provider_args::Delta},
          {QStringLiteral("maxErrors"), provider_args::MaxErrors}},
         true, false, /*writes*/ true},
        {QStringLiteral("Set_Appserver"), [](TServerCore&, TCall&) { return QCborValue(0); },
         {{QStringLiteral("protocol"), set_appserver::Protocol}, {QStringLiteral("server"), set_appserver::Server}},
         true, /*whenBlocked*/ true},
        {QStringLiteral("ProgramLogin"), [](TServerCore& s, TCall& c) { return s.ProgramLogin(c); },
         {{QStringLiteral("request"), Request}, {QStringLiteral("answer"), Answer}, {QStringLiteral("message"), Message}},
         /*session*/ false},
        {QStringLiteral("AsignaEmpresa"), [](TServerCore& s, TCall& c) { return s.AsignaEmpresa(c); },
         {{QStringLiteral("company"), Request}}},
        {QStringLiteral("ActualizarSalidas"), [](TServerCore& s, TCall& c) { return s.ActualizarSalidas(c); },
         {{QStringLiteral("program"), program_exit::Program}}, true, /*whenBlocked*/ true},
        {QStringLiteral("DiviPol"), [](TServerCore& s, TCall& c) { return s.DiviPol(c); },
         {{QStringLiteral("codes"), Request}, {QStringLiteral("names"), Answer}, {QStringLiteral("message"), Message}}},
        {QStringLiteral("DiviPolLote"), [](TServerCore& s, TCall& c) { return s.DiviPolLote(c); },
         {{QStringLiteral("lines"), Request}}},
        {QStringLiteral("EjecutarSQL"), [](TServerCore& s, TCall& c) { return s.EjecutarSQL(c); },
         {{QStringLiteral("request"), Request}, {QStringLiteral("answer"), Answer}, {QStringLiteral("message"), Message},
          {QStringLiteral("log"), LogRow}},
         true, false, /*writes*/ true},
        {QStringLiteral("BuscarFechaServidor"), [](TServerCore&, TCall&) { return QCborValue(ServerNow()); }, {},
         true, /*whenBlocked*/ true},
        {QStringLiteral("AsignarClave"), AdminSetPasswordCall,
         {{QStringLiteral("user"), login_args::User}, {QStringLiteral("password"), login_args::Password}}},
    };
    return calls;
}

std::vector<TCallDef> TServerCore::DefaultCalls() {
    std::vector<TCallDef> calls = BuiltInCalls();
    for (const TServerModule& m : ServerModules())
        for (const TCallDef& call : m.calls) {
            for (const TCallDef& known : calls)
                if (known.name == call.name)
                    throw Exception(QStringLiteral("La llamada «%1» del módulo «%2» ya está en la tabla del servidor.").arg(call.name, m.name));
            calls.push_back(call);
        }
    return calls;
}

void TServerCore::AddCall(TCallDef call) {
    if (FindCall(call.name)) throw Exception(QStringLiteral("La llamada «%1» ya está en la tabla del servidor.").arg(call.name));
    m_calls.push_back(std::move(call));
}

const TCallDef* TServerCore::FindCall(const QString& name) const {
    for (const TCallDef& call : m_calls)
        if (call.name == name) return &call;
    return nullptr;
}
