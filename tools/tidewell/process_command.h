#ifndef TIDEWELL_PROCESS_COMMAND_H
#define TIDEWELL_PROCESS_COMMAND_H

#include "options.h"

// Exit status: 0 done, 2 file trouble, 3 the library refused.
int run_process_command(const process_options& options);

#endif
