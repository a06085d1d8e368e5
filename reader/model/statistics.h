#pragma once

// The statistics live beside the echo times in the report format's library, which the
// program links too; this name stays for the reader's files that include it.
#include "probes/statistics.h"
