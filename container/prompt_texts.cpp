// SPDX-License-Identifier: MIT
#include "nocturo/prompt_texts.h"

#include "nocturo/codepage.h"

namespace noc {

std::u16string IncompletePasswordWarning(unsigned codePage) {
    return u"The password has characters that code page " + plat::DecimalText(codePage) +
           u" cannot represent; they are taken as '?', as the handheld took them";
}

} // namespace noc
