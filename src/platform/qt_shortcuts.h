#pragma once
// Inside the platform layer (and its test support) only: the Qt key behind each of the
// program's shortcut keys.

#include <Qt>

#include "platform/shortcuts.h"

namespace tavimo {

Qt::Key qtKeyOf(Key key);

}  // namespace tavimo
