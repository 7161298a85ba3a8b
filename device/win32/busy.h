// SPDX-License-Identifier: MIT
// While the window waits in a box, a dialog or a picker, or a job runs, the
// system would carry out another program's sent message inside that wait:
// a second start's request would run a command inside the one under way.
// Such a request is held while any Busy lives, and carried out from the
// message loop once the last has gone, as the other desktops do; its sender
// waits meanwhile, as it waits for a request carried out at once.
#pragma once

namespace plat::win32 {

class Busy {
  public:
    Busy();
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

[[nodiscard]] bool IsBusy();

} // namespace plat::win32
