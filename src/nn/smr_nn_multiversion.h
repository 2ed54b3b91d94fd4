#ifndef SONMORA_NN_SMR_NN_MULTIVERSION_H
#define SONMORA_NN_SMR_NN_MULTIVERSION_H

// A function marked SMR_NN_MULTIVERSION is built once per instruction-set
// level and the loader picks the one the processor runs best.
//
// Sanitizer builds take the baseline only: the clones' resolvers run during
// relocation, before the sanitizer runtime is ready. SONMORA_NN_BASELINE_ONLY
// asks for the baseline too, so that a test run on any processor runs what
// one without AVX2 would.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__) && !defined(SONMORA_NN_BASELINE_ONLY)
#define SMR_NN_MULTIVERSION __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SMR_NN_MULTIVERSION
#endif

// The helpers of a multiversioned function must be inlined into each clone to
// be built for its instruction set.
#define SMR_NN_INLINE inline __attribute__((always_inline))

#endif
