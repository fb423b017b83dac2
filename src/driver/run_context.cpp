/*
 * Defines the shared run record, zeroed so both versions start empty.
 */
#include "driver/run_context.h"

RunContext runContext{};
