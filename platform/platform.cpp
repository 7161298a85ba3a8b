#include "nocturo/platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {
Platform inForce{};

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

Files &files() {
    return Required(inForce.files, "Files");
}
Ui &ui() {
    return Required(inForce.ui, "Ui");
}
Desktop &desktop() {
    return Required(inForce.desktop, "Desktop");
}

} // namespace plat
