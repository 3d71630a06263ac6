/*
 * Reads the [writer] section key by key into UTF-8 text, left unparsed, and resolves the log path
 * against the same folder.
 */
#include "KeyCardIni_win.h"

#include "PlatformText.h"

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
    auto read = [&](const wchar_t* key) { return platform::Utf8(ReadSetting(ini.path, key)); };
    ini.values.coercivity = read(L"Coercivity");
    ini.values.swipeTimeout = read(L"SwipeTimeout");
    ini.values.port = read(L"Port");
    ini.values.verify = read(L"Verify");
    ini.values.retries = read(L"Retries");
    ini.values.blankTrackStatus = read(L"BlankTrackStatus");
    ini.logFile = LogPath(folder, ReadSetting(ini.path, L"LogFile"));
    return ini;
}

}  // namespace openwriter
