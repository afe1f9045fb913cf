// Exit statuses of quorvel-qr.
#pragma once

namespace quorvel::tool {

inline constexpr int ExitWritten = 0;
inline constexpr int ExitNotWritten = 1;  // nothing written, or in batch mode some line failed
inline constexpr int ExitUsage = 2;

}  // namespace quorvel::tool
