// C exports of the module library.
#include "REvUveri.h"
#include "BuildSettings.h"
#include "Exceptions.h"
#include "ModuleObjects.h"
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Built on first use, not at load time, so an exception from RegisteredModuleFactory arises inside
// Guarded and reaches the host as an error text. A construction that throws is tried again by the
// next call.
TModuleLifetime& Lifetime() {
    static TModuleLifetime lifetime(RegisteredModuleFactory());
    return lifetime;
}

// Shared by the exports that run through Guarded, without a lock: those calls belong on one
// thread.
QString g_lastError;

// Runs one export, turning any error into the message of ZOpUltimoError.
template <typename F, typename R>
R Guarded(F&& call, R failed) {
    // Cleared before the call, so an empty text afterwards means success.
    g_lastError.clear();
    try {
        return call();
    } catch (const Exception& e) {
        g_lastError = e.Message();
    } catch (const std::exception& e) {
        g_lastError = QString::fromLocal8Bit(e.what());
    } catch (...) {
        g_lastError = QStringLiteral("Error desconocido en el módulo.");
    }
    // An exception without text would look like success to a host that reads the message, so it
    // gets the general one.
    if (g_lastError.isEmpty()) g_lastError = QStringLiteral("Error desconocido en el módulo.");
    std::fprintf(stderr, "REvUveri: %s\n", g_lastError.toLocal8Bit().constData());
    return failed;
}

QString W(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

// StrToInt of the platform: an optional sign and decimal digits, blanks around.
int32_t DecimalInteger(const QString& text) {
    // Both tests are needed: "12a" fails the pattern, while "99999999999" passes it but overflows
    // toInt, which leaves ok false. Either way EConvertError is thrown.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    bool ok = false;
    const int value = decimal.match(t).hasMatch() ? t.toInt(&ok, 10) : 0;
    if (!ok) throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
    return value;
}

// Joins an empty UTF-16 literal to the build's narrow one, which makes the whole text UTF-16 at
// compile time. The macro argument must therefore be a string literal.
#define ZOP_U16(text) u"" text
constexpr const char16_t* kBridgeGuid = ZOP_U16(ZULDAR_BRIDGE_SERVER_GUID);
constexpr const char16_t* kBridgeProgId = ZOP_U16(ZULDAR_BRIDGE_SERVER_PROGID);
constexpr const char16_t* kBridgeToken = ZOP_U16(ZULDAR_BRIDGE_PUBLIC_TOKEN);

// A null out pointer is ignored; when the allocation fails the caller receives a null string.
void Write(ZOpBStr* out, const char16_t* text) {
    if (out) *out = ZOpAllocString(text, int32_t(std::char_traits<char16_t>::length(text)));
}

} // namespace

extern "C" {

ZOpBStr ZOpAllocString(const char16_t* text, int32_t length) {
    // The limit keeps prefix, data and terminator within int32: 1073741819 units give 2147483638
    // bytes, plus 6 is 2147483644.
    if (length < 0 || length > (std::numeric_limits<int32_t>::max() - 8) / 2) return nullptr;
    const uint32_t bytes = uint32_t(length) * 2;
    char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    // The prefix counts bytes without the terminator: "abc" stores 6 in a block of 4 + 6 + 2 = 12
    // bytes.
    std::memcpy(block, &bytes, sizeof bytes);
    char16_t* data = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text) std::memcpy(data, text, bytes);
    else std::memset(data, 0, bytes);
    data[length] = 0;
    return data;
}

void ZOpFreeString(ZOpBStr text) {
    // Steps back over the prefix to the address malloc returned, so a pointer from elsewhere must
    // not come here.
    if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

int32_t ZOpStringLength(const char16_t* text) {
    return ZOpStringToQString(text).size();
}

const char16_t* ZOpUltimoError(void) {
    // Not run through Guarded, which would clear the message being asked for.
    return reinterpret_cast<const char16_t*>(g_lastError.utf16());
}

uintptr_t ZOpLoadDll(int32_t, ZOpBStr protocolo, ZOpBStr sesion, ZOpBStr servidor, ZOpBStr codUsua,
                     ZOpBStr parUsua, ZOpBStr tipoUsua, ZOpBStr condiciones, ZOpBStr acercaDe) {
    return Guarded([&] {
        const TEntryArgs args{ZOpStringToQString(protocolo), ZOpStringToQString(sesion), ZOpStringToQString(servidor),
                              ZOpStringToQString(codUsua), ZOpStringToQString(parUsua), ZOpStringToQString(tipoUsua),
                              ZOpStringToQString(condiciones), ZOpStringToQString(acercaDe)};
        return uintptr_t(Lifetime().Enter(args));
    }, uintptr_t(0));
}

uintptr_t ZOpLoadDllW(int32_t, const char16_t* protocolo, const char16_t* sesion, const char16_t* servidor,
                      const char16_t* codUsua, const char16_t* parUsua, const char16_t* tipoUsua,
                      const char16_t* condiciones, const char16_t* acercaDe) {
    return Guarded([&] {
        // These texts have no length prefix, so W reads up to the terminator.
        const TEntryArgs args{W(protocolo), W(sesion), W(servidor), W(codUsua), W(parUsua), W(tipoUsua),
                              W(condiciones), W(acercaDe)};
        return uintptr_t(Lifetime().Enter(args));
    }, uintptr_t(0));
}

void ZOpUnLoadDll(void) {
    // Guarded needs a result type; the 0 is dropped and a failure shows only in ZOpUltimoError.
    Guarded([] { Lifetime().Leave(); return 0; }, 0);
}

void CambiarTamano(int32_t alto, int32_t ancho) {
    Guarded([&] { Lifetime().SetMaxSize(alto, ancho); return 0; }, 0);
}

int32_t CambiarTamanoW(ZOpBStr alto, ZOpBStr ancho) {
    return Guarded([&] {
        // Both texts are converted before the window is touched, so a bad width leaves the height
        // limit alone too.
        const int32_t h = DecimalInteger(ZOpStringToQString(alto));
        const int32_t w = DecimalInteger(ZOpStringToQString(ancho));
        Lifetime().SetMaxSize(h, w);
        return int32_t(0);
    }, int32_t(-1));
}

void CambiarAltura(int32_t alto) {
    Guarded([&] { Lifetime().SetMaxHeight(alto); return 0; }, 0);
}

// These getters bypass Guarded and leave the last error as it was.
void getServerGuidNet(ZOpBStr* salida) { Write(salida, kBridgeGuid); }
void getServerNameNet(ZOpBStr* salida) { Write(salida, kBridgeProgId); }
void getServerPublicT(ZOpBStr* salida) { Write(salida, kBridgeToken); }
void getServerGuidNetW(const char16_t** salida) { if (salida) *salida = kBridgeGuid; }
void getServerNameNetW(const char16_t** salida) { if (salida) *salida = kBridgeProgId; }
void getServerPublicTW(const char16_t** salida) { if (salida) *salida = kBridgeToken; }

void PFormCreate(uintptr_t ventana) {
    Guarded([&] { Lifetime().CreateMasterForm(quintptr(ventana)); return 0; }, 0);
}

} // extern "C"
