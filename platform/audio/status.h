// Status values of the audio layer. Every call of the session and the output unit answers a
// 32-bit status: 0 for success, otherwise a code that is usually four printable characters
// packed most significant first, so that a log line can show it as text.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

using Status = int32_t;

// Packs four characters, the first in the most significant byte.
constexpr uint32_t fourCharCode(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

constexpr Status statusCode(const char (&text)[5]) {
    return static_cast<Status>(fourCharCode(text));
}

constexpr Status kNoError = 0;
// The session was used before initialize().
constexpr Status kErrorSessionNotInitialized = statusCode("!ini");
// initialize() was called a second time.
constexpr Status kErrorSessionAlreadyInitialized = statusCode("init");
// A value out of range (a buffer duration of zero, an unknown category...).
constexpr Status kErrorBadParameter = statusCode("prm?");
// A property that cannot be listened to.
constexpr Status kErrorUnknownProperty = statusCode("pty?");
// No output device could be opened or queried.
constexpr Status kErrorNoDevice = statusCode("!dev");
// The session is not active, so no unit may run.
constexpr Status kErrorSessionNotActive = statusCode("!act");
// The session cannot be made inactive while a unit is running.
constexpr Status kErrorSessionBusy = statusCode("bsy!");
// The session is interrupted; units cannot start until the interruption ends.
constexpr Status kErrorInterrupted = statusCode("int!");
// No output unit matches the description.
constexpr Status kErrorNoComponent = statusCode("cmp?");
// A stream format the unit cannot play.
constexpr Status kErrorFormatNotSupported = statusCode("fmt?");
// A scope or element the unit does not have.
constexpr Status kErrorBadScope = statusCode("scp?");
constexpr Status kErrorBadElement = statusCode("elm?");
// The stream format cannot change while the unit is initialised.
constexpr Status kErrorUnitInitialized = statusCode("uin!");
// The unit must be initialised first.
constexpr Status kErrorUnitNotInitialized = statusCode("!uin");
// The unit was disposed.
constexpr Status kErrorUnitDisposed = statusCode("dsp!");

// The code text of a status: its four bytes, most significant first, between single quotes
// ("'fmt?'") when all four are printable characters, otherwise the status in decimal ("-50").
std::string statusText(Status status);

}  // namespace audio
