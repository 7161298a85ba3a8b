// SPDX-License-Identifier: MIT
#include "nocturo/services.h"

#include <cstdio>
#include <cstdlib>

#include "nocturo/codepage.h"
#include "nocturo/filetypes.h"
#include "nocturo/lanes.h"
#include "nocturo/spread.h"

namespace plat {
namespace {

Services inForce{};
thread_local Services thisThread{};

// A call through a table nobody installed is a start-up bug; say which one
// instead of dereferencing null.
template <typename T> T &Required(T *table, const char *name) {
    if (table == nullptr) {
        std::fprintf(stderr, "nocturo: no %s table installed\n", name);
        std::abort();
    }
    return *table;
}

template <typename T> T *Either(T *given, T *otherwise) {
    return given != nullptr ? given : otherwise;
}

// services over base: each table given replaces base's.
Services Over(const Services &services, const Services &base) {
    return Services{
        Either(services.files, base.files),         Either(services.ui, base.ui),
        Either(services.desktop, base.desktop),     Either(services.codePages, base.codePages),
        Either(services.fileTypes, base.fileTypes), Either(services.lanes, base.lanes),
        Either(services.spread, base.spread)};
}

} // namespace

Services Install(const Services &services) {
    const Services previous = inForce;
    inForce = Over(services, inForce);
    return previous;
}

Services InstallForThread(const Services &services) {
    const Services previous = thisThread;
    thisThread = Over(services, thisThread);
    return previous;
}

Services ProcessServices() {
    return inForce;
}

Installed::Installed(const Services &services, Scope scope)
    : previous_(scope == Scope::Process ? Install(services) : InstallForThread(services)),
      scope_(scope) {}

Installed::~Installed() {
    // Exactly, nulls included: what was not installed before is not now.
    (scope_ == Scope::Process ? inForce : thisThread) = previous_;
}

Files &FilesInForce() {
    return Required(Either(thisThread.files, inForce.files), "Files");
}

Ui &UiInForce() {
    return Required(Either(thisThread.ui, inForce.ui), "Ui");
}

Desktop &DesktopInForce() {
    return Required(Either(thisThread.desktop, inForce.desktop), "Desktop");
}

CodePages &CodePagesInForce() {
    return *Either(Either(thisThread.codePages, inForce.codePages), &NoCodePages());
}

FileTypes &FileTypesInForce() {
    FileTypes *table = Either(thisThread.fileTypes, inForce.fileTypes);
    return table != nullptr ? *table : UnknowingFileTypes();
}

Lanes &LanesInForce() {
    Lanes *table = Either(thisThread.lanes, inForce.lanes);
    return table != nullptr ? *table : InlineLanes();
}

Spread &SpreadInForce() {
    Spread *table = Either(thisThread.spread, inForce.spread);
    return table != nullptr ? *table : LoneSpread();
}

} // namespace plat
