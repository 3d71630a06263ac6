// Forced into every GoogleTest compile on Windows. GoogleTest builds its
// Notification on std::mutex and std::condition_variable, which MinGW's win32
// thread model does not provide; this one is a Win32 manual-reset event, and
// GTEST_HAS_NOTIFICATION_ tells GoogleTest to use it instead.
#pragma once

#ifdef __cplusplus
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
#endif
