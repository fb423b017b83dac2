/*
 * Holds the storage of the shared run record.
 */
#include "run_context.h"

// Starts zeroed: sourceDir null, texts empty, silent 0.
RunContext runContext{};
