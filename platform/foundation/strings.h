// Localized strings. The lookup goes through gettext's "rvplayer" domain; a text without a
// translation is answered as it is.
#pragma once

#include <string>

namespace foundation {

std::string localized(const std::string& text);

}  // namespace foundation
