#ifndef TIDEWELL_BENCH_COMMAND_H
#define TIDEWELL_BENCH_COMMAND_H

int run_bench_command();

#endif
