#pragma once
// Positions in the positional arrays of the application server's calls,
// shared by the server that reads and writes them and the clients that do
// the opposite. ProgramLogin's request and answer are in ProgramLogin.h.
// Clients build their arrays with ArgsAt, naming each position.
#include <initializer_list>
#include <utility>

// An argument array of `size` values (null where none is given), each given
// one at its named position.
template <class List>
List ArgsAt(int size, std::initializer_list<std::pair<int, typename List::value_type>> values) {
    List list;
    for (int i = 0; i < size; ++i) list.append(typename List::value_type());
    for (const auto& [at, value] : values) list[at] = value;
    return list;
}

// The arguments of the calls that answer through them (ProgramLogin, DiviPol,
// ActualiarRegistros, EjecutarSQL): the request, then what the server fills in.
namespace call_args {
enum : int {
    Request = 0,   // the request array
    Answer = 1,    // ProgramLogin's answer, DiviPol's names, the rows changed
    Message = 2,   // empty, or why the call was refused
    LogRow = 3,    // EjecutarSQL only: the general log row it wrote, when asked
    Size = 3,      // the arguments the server always gives back
    SizeWithLog = 4,
    RequestSize = 1  // DiviPolLote and AsignaEmpresa take the request alone
};
} // namespace call_args

// IniciarSesion's and AsignarClave's arguments.
namespace login_args {
enum : int { User = 0, Password = 1, Size = 2 };
} // namespace login_args

// Set_Appserver's arguments.
namespace set_appserver {
enum : int { Protocol = 0, Server = 1, Size = 2 };
} // namespace set_appserver

// ActualizarSalidas' argument.
namespace program_exit {
enum : int { Program = 0, Size = 1 };
} // namespace program_exit

// AS_GetRecords' and AS_ApplyUpdates' arguments.
namespace provider_args {
enum : int {
    Provider = 0,
    CommandText = 1,
    Params = 2,     // AS_GetRecords: {name: value}
    Delta = 2,      // AS_ApplyUpdates: the change log
    MaxErrors = 3,  // AS_ApplyUpdates
    GetRecordsSize = 3,
    ApplyUpdatesSize = 4
};
} // namespace provider_args

// DiviPol's request, and each line of DiviPolLote's: the place codes.
namespace place_codes {
enum : int { Country = 0, Department = 1, Municipality = 2, Locality = 3, Size = 4 };
} // namespace place_codes

// ActualiarRegistros' request.
namespace update_rates {
enum : int {
    DetailSql = 0,   // the detail's statement (informative)
    ChangeType = 1,  // 0: add the value, 1: add the value as a percentage
    Value = 2,
    Range = 3,
    Line = 4,        // lines after this one change
    Company = 5,
    Size = 6
};
} // namespace update_rates

// EjecutarSQL's request: the statement, then one value a parameter in the
// order of the parameters' first use.
namespace execute_sql {
enum : int { Statement = 0, FirstValue = 1 };
} // namespace execute_sql

// AsignaEmpresa's request: the company code, alone or first in an array.
namespace assign_company {
enum : int { Company = 0, Size = 1 };
} // namespace assign_company

// AsignaEmpresa's arguments: the company, first in the request array.
template <class List>
List AssignCompanyArgs(int company) {
    const List request = ArgsAt<List>(assign_company::Size, {{assign_company::Company, company}});
    return ArgsAt<List>(call_args::RequestSize, {{call_args::Request, request}});
}

// IniciarSesion's arguments.
template <class List, class Text>
List LoginArgs(const Text& user, const Text& password) {
    return ArgsAt<List>(login_args::Size, {{login_args::User, user}, {login_args::Password, password}});
}
