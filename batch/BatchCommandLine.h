#pragma once

namespace nuvek::batch {

struct BatchOutcome {
    int status = 0;  // 0 all scored, 1 some not scored, 2 usage or output failure
    int signal = 0;  // the signal that interrupted the run, 0 if none
};

// The whole of nuvek-batch but for the process's end: an interrupted run
// reports the signal so that the caller can end by it once everything is
// cleaned up.
BatchOutcome runBatch(int argc, const char* const* argv);

}  // namespace nuvek::batch
