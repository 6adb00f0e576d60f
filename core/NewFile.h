#pragma once

#include <string>

namespace nuvek::detail {

// Creates a file that did not exist, its name `pattern` with the trailing
// "XXXXXX" replaced by six random letters and digits (written back into
// `pattern`), open for writing and closed in any program this process runs.
// Its permissions are those of any new file (0666 less the umask), which the
// system applies as it creates it, so the process's umask is never touched
// (mkstemp makes the file private, and setting the umask to read it races
// with every other thread that creates a file). Returns the descriptor, or
// -1 with errno set.
[[nodiscard]] int createNewFile(std::string& pattern);

}  // namespace nuvek::detail
