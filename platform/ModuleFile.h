// Where a loaded module (a program or a library) lives on disk.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The full path of the module's file, of any length; empty when Windows cannot say.
// A null module is the program itself.
std::wstring ModuleFileName(HMODULE module);
// The folder of the module's file, with its trailing backslash.
std::wstring ModuleFolder(HMODULE module);

}  // namespace platform
