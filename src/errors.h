#pragma once

#include <QString>

#include <exception>
#include <string>

// Every failure the client reports carries a message and knows how it reads
// when logged or shown to the user.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : _message(std::move(message)), _what(_message.toStdString()) {}
    const QString &message() const { return _message; }
    // The text form used in console lines and user messages.
    virtual QString text() const = 0;
    const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// An error that carries only a message.
class GeneralError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

// Text that cannot be read as a configuration.
class FormatError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("FormatException: ") + message(); }
};

// A wait that ran out of time.
class TimeoutError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// A value of the wrong type where a particular one was required.
class TypeError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("TypeError: ") + message(); }
};

// An operation on an object in a state that does not allow it.
class StateError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("StateError: ") + message(); }
};

// An argument that the operation cannot take, such as a malformed version.
class ArgumentError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("ArgumentError: ") + message(); }
};

// A platform facility that is missing or refused the operation.
class PlatformError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("PlatformException: ") + message(); }
};

// A connection that could not be made, broke, or answered nothing usable.
class ConnectionError : public AppError
{
public:
    using AppError::AppError;
    QString text() const override { return QStringLiteral("SocketException: ") + message(); }
};

// The text form of any error, for console lines and messages.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);
