// SPDX-License-Identifier: MIT
#include "nocturo/platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {
Platform inForce{};
thread_local Platform thisThread{};

// A call through a table nobody installed is a start-up bug; say which one
// instead of dereferencing null.
template <typename T> T &Required(T *table, const char *name) {
    if (table == nullptr) {
        std::fprintf(stderr, "nocturo: no %s table installed\n", name);
        std::abort();
    }
    return *table;
}
} // namespace

Platform Install(const Platform &tables) {
    const Platform previous = inForce;
    if (tables.files != nullptr)
        inForce.files = tables.files;
    if (tables.ui != nullptr)
        inForce.ui = tables.ui;
    if (tables.desktop != nullptr)
        inForce.desktop = tables.desktop;
    return previous;
}

Platform Current() {
    return inForce;
}

Platform Restore(const Platform &tables) {
    const Platform previous = inForce;
    inForce = tables;
    return previous;
}

Platform InstallForThread(const Platform &tables) {
    const Platform previous = thisThread;
    thisThread = tables;
    return previous;
}

Files &files() {
    return Required(thisThread.files != nullptr ? thisThread.files : inForce.files, "Files");
}
Ui &ui() {
    return Required(thisThread.ui != nullptr ? thisThread.ui : inForce.ui, "Ui");
}
Desktop &desktop() {
    return Required(thisThread.desktop != nullptr ? thisThread.desktop : inForce.desktop,
                    "Desktop");
}

} // namespace plat
