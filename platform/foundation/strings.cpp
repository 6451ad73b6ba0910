#include "platform/foundation/strings.h"

#include <libintl.h>

namespace foundation {

std::string localized(const std::string& text) {
    // dgettext answers its argument itself when there is no translation.
    return dgettext("rvplayer", text.c_str());
}

}  // namespace foundation
