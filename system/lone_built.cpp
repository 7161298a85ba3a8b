// SPDX-License-Identifier: MIT
// A build without MPI: the process is the whole search.
#include "nocturo/spread.h"

namespace plat {

Spread &BuiltSpread() {
    return LoneSpread();
}

} // namespace plat
