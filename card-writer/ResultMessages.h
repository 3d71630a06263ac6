// What the operator is told for each code Key_card.dll's Wcard returns (UTF-8):
// the one list the programs show and the end-to-end tests look for. The unit
// table of the result codes and the package check keep their own copies on
// purpose: they hold these words to what operators were promised.
#pragma once

namespace cardwriter::messages {

inline constexpr char kIssued[] = "恭喜，发卡成功！";                                                   // 1
inline constexpr char kPortFailed[] = "错误，所选串行口打不开！";                                        // -1
inline constexpr char kNoWriter[] = "错误，与磁卡读写机通信失败(磁卡机没有与主机连接或连接不正确)！";  // -2
inline constexpr char kPortSettings[] = "错误，串口设置错误！";                                         // -3
inline constexpr char kWriteFailed[] = "错误，写卡错误！";                                              // -4
inline constexpr char kEscaped[] = "用户 ESC 退出当前操作！";                                            // -5
inline constexpr char kOther[] = "其它错误！";                                                           // any other code

}  // namespace cardwriter::messages
