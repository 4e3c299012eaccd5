#pragma once
// systemd's journal, when it is where a descriptor writes (JOURNAL_STREAM names the stream's
// device and inode). A line that starts with "<N>", N a syslog priority, is filed at that
// priority and stored without the prefix, so `journalctl -p err` finds it while its text
// stays the same.
#include <string_view>

#include "lib/slog/level.hpp"

namespace slog {

// syslog's priorities: 3 err, 4 warning, 6 info, 7 debug.
enum class Priority { Err = 3, Warning = 4, Info = 6, Debug = 7 };

Priority PriorityOf(Level level);

// True when fd is the journal's stream: JOURNAL_STREAM holds "<device>:<inode>" of fd.
bool IsJournalStream(int fd);

// "<3>" for Err, and so on.
std::string_view JournalPrefix(Priority p);

}  // namespace slog
