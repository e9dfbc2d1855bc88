#pragma once

#include <string_view>

namespace quadrantial {

// The screen written when the program is not given four or five arguments.
std::string_view usage_screen();

}  // namespace quadrantial
