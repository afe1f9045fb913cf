// Between the system's side of interruptions (interruption_linux.cpp, interruption_windows.cpp)
// and the rest of the tool.
#pragma once

namespace quorvel::tool {

// Sets the flag and stops the work; called on the thread that took the interruption.
void StopForInterruption();

}  // namespace quorvel::tool
