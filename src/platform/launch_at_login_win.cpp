// Launch at login through the current user's Run registry key.

#include "platform/launch_at_login.h"

#include "errors.h"
#include "platform/registry_run_entry_win.h"

#include <QDir>

namespace {

class RegistryRunEntry : public LaunchAtLogin
{
protected:
    void _register(const QString &appName, const QString &executablePath) override
    {
        // Qt reports paths with forward slashes; the Run value holds the
        // system's own form.
        _call([&] { run_entry::registerRunEntry(appName.toStdWString(), QDir::toNativeSeparators(executablePath).toStdWString()); });
    }

    void _unregister(const QString &appName) override
    {
        _call([&] { run_entry::unregisterRunEntry(appName.toStdWString()); });
    }

private:
    template<typename Step>
    static void _call(Step step)
    {
        try {
            step();
        } catch (const run_entry::RegistryError &error) {
            throw PlatformError(QString::fromUtf8(error.what()));
        }
    }
};

} // namespace

std::unique_ptr<LaunchAtLogin> createPlatformLaunchAtLogin()
{
    return std::make_unique<RegistryRunEntry>();
}
