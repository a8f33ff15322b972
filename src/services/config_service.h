#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Static operations over the client's own persistent state: the preferences
// store (QSettings, per user) and the protected credential store.
class ConfigService
{
public:
    ConfigService() = delete;

    // --- Shared secret (credential store) ---

    // The secret kept under "service_secret"; moved from the preferences store
    // when an older start left it there; generated and stored when missing.
    // Never fails: any store failure yields a fresh, unsaved secret.
    static QCoro::Task<QString> getOrGenerateSecret();

    // 32 characters from [a-zA-Z0-9], drawn from the OS's secure random source.
    static QString _generateRandomString();

    // The name under which the client's credentials are kept.
    static QString credentialService();
};
