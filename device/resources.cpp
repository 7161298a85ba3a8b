// SPDX-License-Identifier: MIT
#include "nocturo/resources.h"

namespace plat {
namespace {

// Modules hold a handful of entries each; a linear scan is all it takes.
template <typename T> const T *FindById(const T *entries, std::size_t count, unsigned id) {
    if (entries == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].id == id)
            return &entries[i];
    }
    return nullptr;
}

} // namespace

const StringResource *FindString(Instance instance, unsigned id) {
    return instance ? FindById(instance->strings, instance->stringCount, id) : nullptr;
}

const DialogTemplate *FindDialog(Instance instance, unsigned id) {
    return instance ? FindById(instance->dialogs, instance->dialogCount, id) : nullptr;
}

const ImageResource *FindBitmap(Instance instance, unsigned id) {
    return instance ? FindById(instance->bitmaps, instance->bitmapCount, id) : nullptr;
}

const IconResource *FindIcon(Instance instance, unsigned id) {
    return instance ? FindById(instance->icons, instance->iconCount, id) : nullptr;
}

} // namespace plat
