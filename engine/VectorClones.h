#pragma once

// Where the machine offers wider vectors than its baseline, a loop over samples is built for both and the
// faster is chosen when the program starts: 24-bit samples only vectorise well with AVX2's shuffles. The
// choice runs before the sanitizers are ready, so their builds keep the baseline alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEL_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVEL_SANITIZED
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TARVEL_SANITIZED)
#define TARVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TARVEL_VECTOR_CLONES
#endif
