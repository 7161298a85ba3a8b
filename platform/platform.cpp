#include "nocturo/platform.h"

namespace plat {
namespace {
Platform inForce{};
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

Platform Current() { return inForce; }

Files &files() { return *inForce.files; }
Ui &ui() { return *inForce.ui; }
Desktop &desktop() { return *inForce.desktop; }

} // namespace plat
