// The card-writer library's issue result codes and what the operator is told.
#pragma once

#include <cstdint>
#include <string>

namespace cardwriter {

struct IssueOutcome {
    bool success;
    std::string message;  // UTF-8
};

// Maps the code that Wcard returned to the success flag and the result message.
IssueOutcome MapIssueResult(int32_t code);

}  // namespace cardwriter
