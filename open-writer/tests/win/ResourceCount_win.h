// What the process holds, for checking that a call leaves nothing behind:
// the handle, GDI and USER object counts where the system keeps them, and
// probes that also work where it does not (Wine answers 0 to those counts):
// the kernel handles open among the low handle values, one by one, and the slot
// that the next kernel handle and the next GDI object take. The allocators hand
// out the lowest or the last freed slot, so a leaked handle or GDI object moves
// a probe on; where the last freed slot comes back, only the count of open
// handles sees a handle leaked beside others opened and closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace openwriter {

struct ResourceCounts {
    DWORD handles = 0, gdiObjects = 0, userObjects = 0, threadWindows = 0, openLowHandles = 0;
    uintptr_t nextHandle = 0, nextGdiSlot = 0;

    bool operator==(const ResourceCounts& o) const {
        return handles == o.handles && gdiObjects == o.gdiObjects && userObjects == o.userObjects &&
               threadWindows == o.threadWindows && openLowHandles == o.openLowHandles && nextHandle == o.nextHandle &&
               nextGdiSlot == o.nextGdiSlot;
    }

    static ResourceCounts Now() {
        ResourceCounts counts;
        GetProcessHandleCount(GetCurrentProcess(), &counts.handles);
        counts.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        counts.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
        EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&counts.threadWindows));
        // Kernel handles are multiples of 4; a test process holds a few hundred at most.
        for (uintptr_t value = 4; value < 0x4000; value += 4) {
            DWORD flags = 0;
            if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++counts.openLowHandles;
        }
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        counts.nextHandle = reinterpret_cast<uintptr_t>(event);
        CloseHandle(event);
        HBRUSH brush = CreateSolidBrush(0);
        counts.nextGdiSlot = reinterpret_cast<uintptr_t>(brush) & 0xFFFF;  // the upper bits count reuses
        DeleteObject(brush);
        return counts;
    }

    static BOOL CALLBACK CountWindow(HWND, LPARAM count) {
        ++*reinterpret_cast<DWORD*>(count);
        return TRUE;
    }

    std::string Describe() const {
        char text[240];
        std::snprintf(text, sizeof text,
                      "handles %lu (%lu open below 0x4000), GDI %lu, USER %lu, windows %lu, next handle %#llx, "
                      "next GDI slot %#llx",
                      handles, openLowHandles, gdiObjects, userObjects, threadWindows,
                      static_cast<unsigned long long>(nextHandle),
                      static_cast<unsigned long long>(nextGdiSlot));
        return text;
    }
};

}  // namespace openwriter
