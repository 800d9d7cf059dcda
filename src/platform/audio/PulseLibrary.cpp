#include "PulseLibrary.h"

#include <QByteArrayList>

#include <memory>
#include <dlfcn.h>

namespace {

// The soname the client library has had since its first release.
constexpr char libraryName[] = "libpulse.so.0";

struct Loaded
{
    std::unique_ptr<PulseLibrary> library;
    QString error;
};

template <typename Function> bool resolve(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

} // namespace

const PulseLibrary *PulseLibrary::load(QString *error)
{
    // Loaded once for the process, the first caller waiting while it loads; it stays loaded.
    static const Loaded once = [] {
        Loaded result;
        void *handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            result.error = QStringLiteral("cannot load %1: %2").arg(QString::fromLatin1(libraryName),
                                                                    QString::fromLocal8Bit(dlerror()));
            return result;
        }
        std::unique_ptr<PulseLibrary> library(new PulseLibrary);
        QByteArrayList missing;
#define HARKWELL_PULSE_RESOLVE(name)                                                                             \
    if (!resolve(handle, #name, library->name))                                                                  \
        missing.append(#name);
        HARKWELL_PULSE_FUNCTIONS(HARKWELL_PULSE_RESOLVE)
#undef HARKWELL_PULSE_RESOLVE
        if (!missing.isEmpty()) {
            result.error = QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(libraryName),
                                                              QString::fromLatin1(missing.join(", ")));
            return result;
        }
        result.library = std::move(library);
        return result;
    }();
    if (!once.library && error)
        *error = once.error;
    return once.library.get();
}

const PulseLibrary &PulseLibrary::loaded()
{
    const PulseLibrary *library = load();
    Q_ASSERT(library);
    return *library;
}
