// The COM ports the system knows, for the operator's programs that look for the writer.
#pragma once

#include <vector>

namespace openwriter {

// The COM ports the system knows, by number, in order: the DOS device names COM1 … COM256.
std::vector<int> SerialPortNumbers();

}  // namespace openwriter
