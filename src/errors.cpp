/*
 * Turns an exception into display text: client errors give their own prefixed form, other
 * exceptions get "Error: " before what().
 */
#include "errors.h"

QString errorText(const std::exception &error)
{
    if (auto *own = dynamic_cast<const AppError *>(&error))
        return own->text();
    return QStringLiteral("Error: ") + QString::fromLocal8Bit(error.what());
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        // Reached for thrown values that are not std::exception, which carry no message to show.
        return QStringLiteral("Error: unknown failure");
    }
}
