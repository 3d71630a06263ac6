// The byte stream to the writer: a COM port, or a USB link that carries the same
// bytes. The conversation (Conversation.h) opens it once per call, talks through
// it and closes it; nothing is kept from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SerialSettings.h"

namespace openwriter {

class WriterLink {
public:
    enum class OpenResult { Opened, Unavailable, SettingsRefused };
    virtual ~WriterLink() = default;

    // Opens the link with the given line settings; detail says what failed.
    virtual OpenResult Open(const SerialSettings& settings, std::string& detail) = 0;
    // Hands the bytes to the link; false when the link failed.
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    // Returns once everything written has left for the writer; false when the link
    // failed. The reset that disarms a waiting writer must be on the line before
    // Close, which may drop whatever is still queued.
    virtual bool Flush() = 0;
    // Waits until count bytes have arrived or timeoutMs has passed, and returns the
    // number of bytes read, or -1 when the link failed. timeoutMs 0: only what has
    // already arrived, without waiting. The conversation reads in short steps (at
    // most kPollStepMs) and keeps the caller's window alive in between.
    virtual long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) = 0;
    // Drops whatever has arrived and not been read: stray bytes and late replies
    // must not be taken for the answer to the next command. Bytes written and not
    // yet sent stay queued.
    virtual void DiscardInput() = 0;
    // False once the device behind the link is gone (an unplugged USB adapter).
    virtual bool DevicePresent() = 0;
    // What the line has seen since the last call of this (framing errors, overruns,
    // breaks): the trace of a lost byte, for the log beside the bytes. Empty when
    // nothing, or when the link cannot tell (a USB HID report arrives whole).
    virtual std::string LineErrors() { return {}; }
    // Closes the link; nothing is sent after this. Harmless when not open.
    virtual void Close() = 0;
};

}  // namespace openwriter
