// A call's result box, past the library's notices that come first: each notice
// read and acknowledged with Enter, as at the counter (the notice takes no
// synthetic click).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Driver.h"
#include "NoticeBox_win.h"

namespace vw {

// box: the first box the call showed. Each notice's text goes into notices; a null
// box when a notice would not go away.
inline e2e::Box PastTheNotices(const e2e::Program& program, e2e::Box box, std::vector<std::wstring>& notices) {
    while (box.handle && box.caption == tessarin::kResultUnknownCaption) {
        notices.push_back(box.text);
        notice::PressEnter(box.handle);
        // Gone, while the call goes on (the program's window stays disabled until it ends).
        if (!e2e::WaitFor([&] { return !IsWindow(box.handle); }, 10000)) {
            ADD_FAILURE() << "the notice did not go away on Enter";
            return {};
        }
        box = program.WaitForBox();
    }
    return box;
}

}  // namespace vw
