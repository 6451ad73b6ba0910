#include "platform/audio/status.h"

namespace audio {

std::string statusText(Status status) {
    const uint32_t bits = static_cast<uint32_t>(status);
    char text[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bits >> (24 - 8 * i));
        // Plain ASCII test rather than isprint(): the answer must not depend on the locale.
        if (byte < 0x20 || byte > 0x7e) printable = false;
        text[i] = static_cast<char>(byte);
    }
    if (printable) return "'" + std::string(text, 4) + "'";
    return std::to_string(status);
}

}  // namespace audio
