#pragma once

#include "services/service_error.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace detail {

template<typename T>
QCoro::Task<> runCatching(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error, QEventLoop &loop, bool &done)
{
    try {
        result = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runCatching(QCoro::Task<> task, std::exception_ptr &error, QEventLoop &loop, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and yields its result,
// rethrowing what it threw (QCoro::waitFor would wait forever instead).
template<typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::runCatching(std::move(task), error, loop, done);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::runCatching(std::move(task), result, error, loop, done);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Runs a task to its end and yields the text of the error it ended with, if
// any; a ServiceError's code goes to *code.
template<typename T>
std::optional<QString> failureOf(QCoro::Task<T> task, QString *code = nullptr)
{
    try {
        await(std::move(task));
    } catch (const ServiceError &e) {
        if (code)
            *code = e.code();
        return e.text();
    } catch (const AppError &e) {
        return e.text();
    }
    return std::nullopt;
}
