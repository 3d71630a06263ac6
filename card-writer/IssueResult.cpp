/*
 * Turns the card library's integer result into a success flag and an operator message; only 1
 * succeeds, and unlisted codes, 0 included, share the default text.
 */
#include "IssueResult.h"

namespace cardwriter {

IssueOutcome MapIssueResult(int32_t code) {
    switch (code) {
    case 1: return {true, "恭喜，发卡成功！"};
    case -1: return {false, "错误，所选串行口打不开！"};
    case -2: return {false, "错误，与磁卡读写机通信失败(磁卡机没有与主机连接或连接不正确)！"};
    case -3: return {false, "错误，串口设置错误！"};
    case -4: return {false, "错误，写卡错误！"};
    case -5: return {false, "用户 ESC 退出当前操作！"};
    default: return {false, "其它错误！"};
    }
}

}  // namespace cardwriter
