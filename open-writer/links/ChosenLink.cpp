#include "ChosenLink.h"

namespace openwriter {

WriterLink::OpenResult ChosenLink::Open(const SerialSettings& settings, std::string& detail) {
    if (port_ == WriterPort::Kind::Serial) {
        active_ = &serial_;
        log_.Line("link serial " + PortPath(settings.port) + " (Port= in Key_card.ini)");
        return serial_.Open(settings, detail);
    }
    std::string found;
    const HidDevice::OpenResult usb = usb_.OpenWriter(found);
    // The default takes the serial port only when no MSR605X is there at all: one
    // that is plugged in but held by another program is the operator's to free.
    if (port_ == WriterPort::Kind::Default && usb == HidDevice::OpenResult::NotFound) {
        active_ = &serial_;
        log_.Line("link serial " + PortPath(settings.port) + " (the program's port): " + found);
        return serial_.Open(settings, detail);
    }
    active_ = &usb_;
    log_.Line(std::string("link USB") + (port_ == WriterPort::Kind::Usb ? " (Port=USB)" : " (a writer plugged in)") +
              ": " + found);
    detail = found;
    return usb == HidDevice::OpenResult::Opened ? OpenResult::Opened : OpenResult::Unavailable;
}

}  // namespace openwriter
