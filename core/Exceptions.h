#pragma once
#include "zuldar_core_export.h"
// Failure kinds of the suite. Messages are Spanish texts shown to the user.
#include <QString>
#include <QByteArray>
#include <exception>

class ZULDAR_CORE_EXPORT Exception : public std::exception {
public:
    explicit Exception(QString message = QString()) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& Message() const noexcept { return m_message; }
    void SetMessage(const QString& m) { m_message = m; m_utf8 = m.toUtf8(); }
    const char* what() const noexcept override { return m_utf8.constData(); }
    // Name of the kind, as the error handler reports it.
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
private:
    QString m_message;
    QByteArray m_utf8;
};

// Silent cancel of a dataset operation: never shown to the user.
class ZULDAR_CORE_EXPORT EAbort : public Exception {
public:
    explicit EAbort(QString message = QStringLiteral("Operación cancelada")) : Exception(std::move(message)) {}
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};

class ZULDAR_CORE_EXPORT EDatabaseError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EDatabaseError"); }
};

class ZULDAR_CORE_EXPORT EConvertError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

class ZULDAR_CORE_EXPORT EOutOfResources : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EOutOfResources"); }
};

// Floating-point division by zero (the platform's EZeroDivide).
class ZULDAR_CORE_EXPORT EZeroDivide : public Exception {
public:
    explicit EZeroDivide(QString message = QStringLiteral("División de punto flotante por cero")) : Exception(std::move(message)) {}
    QString ClassName() const override { return QStringLiteral("EZeroDivide"); }
};

// Variant conversion rejected (the platform's EVariantError).
class ZULDAR_CORE_EXPORT EVariantError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EVariantError"); }
};

// Raises EAbort: the silent cancel.
[[noreturn]] inline void Abort() { throw EAbort(); }
