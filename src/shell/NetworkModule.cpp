#include "shell/NetworkModule.h"

#include "core/AppPaths.h"

#include <QLibrary>

// Present only where the network code is linked into the program.
extern "C" const NetworkModule::Services *zurazirovevev_network_services() __attribute__((weak));

namespace NetworkModule {

QString fileName() {
    return QStringLiteral("libzurazirovevev-network.so");
}

QString defaultPath() {
    return AppPaths::modulePath(fileName());
}

const Services *linkedIn() {
    // An undefined weak symbol has a null address, so it is tested before the call.
    return zurazirovevev_network_services ? zurazirovevev_network_services() : nullptr;
}

const Services *load(const QString &path, QString *error) {
    // Never unloaded: the objects it makes live until the process ends.
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    using Entry = const Services *(*)();
    auto entry = reinterpret_cast<Entry>(library.resolve("zurazirovevev_network_services"));
    if (!entry) {
        if (error)
            *error = library.errorString();
        return nullptr;
    }
    return entry();
}

const Services *services() {
    // A failed load is kept too: null stays the answer until the process ends.
    static const Services *const loaded = [] {
        if (const Services *own = linkedIn())
            return own;
        return load(defaultPath());
    }();
    return loaded;
}

} // namespace NetworkModule
