#include "KeyCardIni_win.h"

#include "PlatformText.h"
#include "WriterSettings.h"

namespace openwriter {

namespace {

std::wstring ReadSetting(const std::wstring& ini, const wchar_t* key) {
    wchar_t value[1024];
    // A missing file, section or key yields the empty default; a value over 1023 characters is cut
    // short.
    const DWORD length = GetPrivateProfileStringW(L"writer", key, L"", value, ARRAYSIZE(value), ini.c_str());
    return std::wstring(value, length);
}

std::wstring LogPath(const std::wstring& folder, const std::wstring& configured) {
    // Joined to folder, an empty setting would name the folder itself instead of meaning no log.
    if (configured.empty()) return configured;
    // With folder C:\app\, logs\w.log becomes C:\app\logs\w.log, while D:\w.log stays as it is.
    const bool absolute = configured[0] == L'\\' || configured[0] == L'/' ||
                          (configured.size() > 1 && configured[1] == L':');
    return absolute ? configured : folder + configured;
}

}  // namespace

KeyCardIni ReadKeyCardIni(const std::wstring& folder) {
    KeyCardIni ini;
    ini.path = folder + L"Key_card.ini";
    for (const WriterSetting& setting : kWriterSettings)
        ini.values.*setting.value = platform::Utf8(ReadSetting(ini.path, platform::Utf16(setting.key).c_str()));
    ini.logFile = LogPath(folder, platform::Utf16(ini.values.logFile));
    return ini;
}

}  // namespace openwriter
