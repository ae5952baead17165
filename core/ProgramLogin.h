#pragma once
// Positions of the ProgramLogin call's request and answer arrays, shared by
// the server that reads the request and writes the answer and the master
// form (and any other client) that does the opposite.
#include <cstddef>

namespace program_login {

// Element of the request (its first argument).
enum Request : int {
    ReqSession = 0,        // session token
    ReqUser = 1,           // user code (must be the session's user)
    ReqSecondUser = 2,     // second user text
    ReqUserType = 3,       // user type letter
    ReqCompany = 4,        // chosen company code
    ReqProgram = 5,        // program code
    ReqClientAddress = 6,  // the client machine's address
    ReqProtocol = 7,       // the client's protocol word
    RequestSize = 8
};

// Element of the answer (its second argument, filled by the server).
enum Answer : int {
    Engine = 0,            // "PG" or "SQLITE"
    Database = 1,          // database name, or the SQLite file name
    Server = 2,            // database host, or this machine's name for SQLite
    BlockMessage = 3,      // empty unless the user is blocked
    Blocked = 4,           // the user is blocked
    UserName = 5,          // the user's full name
    HasCompanies = 6,      // the user has companies for the program
    CompanyCodes = 7,      // comma-separated, ascending
    CompanyNames = 8,      // in the same order
    ServerVersion = 9,
    ServerVersionDate = 10,  // dd/mm/yyyy
    Rights = 11,           // company digits + type letter + nine right letters
    DefaultCompany = 12,
    DateFormat = 13,
    SessionExpiry = 14,
    DatabaseMark = 15,     // true on a demo database
    AnswerSize = 16
};

} // namespace program_login
