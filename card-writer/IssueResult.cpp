#include "IssueResult.h"

#include "ResultMessages.h"

namespace cardwriter {

IssueOutcome MapIssueResult(int32_t code) {
    switch (code) {
    case 1: return {true, messages::kIssued};
    case -1: return {false, messages::kPortFailed};
    case -2: return {false, messages::kNoWriter};
    case -3: return {false, messages::kPortSettings};
    case -4: return {false, messages::kWriteFailed};
    case -5: return {false, messages::kEscaped};
    default: return {false, messages::kOther};
    }
}

}  // namespace cardwriter
