#include "batch/BatchCommandLine.h"
#include "batch/StopSignals.h"

int main(int argc, char** argv) {
    const nuvek::batch::BatchOutcome outcome = nuvek::batch::runBatch(argc, argv);
    if (outcome.signal != 0) {
        // Ends by the signal, so that a calling shell or xargs stops as well.
        nuvek::batch::endBySignal(outcome.signal);
    }
    return outcome.status;
}
