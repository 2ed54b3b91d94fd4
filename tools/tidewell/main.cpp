// tidewell: enhances speech files with the sonmora library.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_command.h"
#include "options.h"
#include "process_command.h"
#include "sonmora.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage_text(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    // The library's warnings and errors still reach the terminal.
    smr_set_log_level(SMR_LOG_WARNING);
    if (std::strcmp(argv[1], "process") == 0) {
        process_options options;
        std::string error;
        if (!parse_process_options(argc - 2, argv + 2, &options, &error)) {
            std::fprintf(stderr, "tidewell: %s\n\n%s", error.c_str(), usage_text());
            return 1;
        }
        return run_process_command(options);
    }
    if (std::strcmp(argv[1], "bench") == 0) {
        return run_bench_command();
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tidewell %s\n", smr_get_version());
        return 0;
    }
    std::fprintf(stderr, "tidewell: unknown command %s\n\n%s", argv[1], usage_text());
    return 1;
}
