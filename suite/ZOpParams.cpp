/*
 * Keeps a process-wide map from program code to the session and user texts handed over for it,
 * with one mutex around each access. Registering, reading and withdrawing build the same
 * normalised key, so differently typed codes meet in one entry. Reading gives out pointers into
 * the map's own strings, not copies.
 */
#include "ZOpParams.h"
#include <map>
#include <mutex>
#include <string>

namespace {

struct TStart {
    std::u16string session;
    std::u16string user;
};

std::u16string Text(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

// Program codes are compared trimmed and with ASCII letters folded.
std::u16string ProgramKey(const char16_t* p) {
    std::u16string s = Text(p);
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    // The two ends close in over the blanks: " znmRanho " ends as "ZNMRANHO", and a code of blanks
    // only becomes empty, which ZOpRegistrarInicio refuses.
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    s = s.substr(b, e - b);
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return s;
}

std::mutex g_lock;
// Callers must hold g_lock while they use the returned map.
std::map<std::u16string, TStart>& Starts() {
    static std::map<std::u16string, TStart> starts;
    return starts;
}

} // namespace

int32_t ZOpRegistrarInicio(const char16_t* programa, const char16_t* sesion, const char16_t* usuario) {
    const std::u16string key = ProgramKey(programa);
    if (key.empty() || Text(sesion).empty()) return -1;
    std::lock_guard<std::mutex> guard(g_lock);
    Starts()[key] = TStart{Text(sesion), Text(usuario)};
    return 0;
}

int32_t ZOpLeerInicio(const char16_t* programa, const char16_t** sesion, const char16_t** usuario) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Starts().find(ProgramKey(programa));
    if (it == Starts().end()) return 0;
    if (sesion) *sesion = it->second.session.c_str();
    if (usuario) *usuario = it->second.user.c_str();
    return 1;
}

int32_t ZOpRetirarInicio(const char16_t* programa) {
    std::lock_guard<std::mutex> guard(g_lock);
    return Starts().erase(ProgramKey(programa)) ? 1 : 0;
}
