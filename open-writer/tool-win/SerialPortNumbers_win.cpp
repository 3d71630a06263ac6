#include "SerialPortNumbers_win.h"

#include <algorithm>
#include <cwchar>

#include "AsciiText.h"
#include "PlatformText.h"
#include "SerialPort_win.h"

namespace openwriter {

std::vector<int> SerialPortNumbers() {
    std::vector<wchar_t> names(1 << 16);
    DWORD length = 0;
    while ((length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24))
        names.resize(names.size() * 4);
    std::vector<int> ports;
    for (const wchar_t* name = names.data(); name < names.data() + length && *name; name += wcslen(name) + 1) {
        const std::string text = platform::Utf8(name);
        if (text.size() <= 3 || !SameIgnoringCase(text.substr(0, 3), "COM")) continue;
        if (const auto number = ParseDecimal(text.substr(3), 256); number.value_or(0) >= 1)
            ports.push_back(static_cast<int>(*number));
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace openwriter
