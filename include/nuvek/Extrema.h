#pragma once

// findExtrema with its list outputs is one of the reference forms: see
// nuvek/Reference.h. This header stays for callers of 1.0.
#include "nuvek/Reference.h"  // IWYU pragma: export
