#include "nn/smr_nn_kernels.h"

#include <cstdint>
#include <cstring>

#include "nn/smr_nn_multiversion.h"

namespace smr_nn_kernels {

namespace {

constexpr int lanes = 16;

// The large matrices come from beyond the core's own caches; asking for
// the rows' data 2 KB ahead keeps more of those reads in flight.
constexpr int prefetch_floats = 512;

// Eight floats that the compiler maps onto whatever vector registers the
// clone's instruction set has. The helpers passing them never leave this
// file, so the calling convention the baseline would give them is moot (the
// build silences GCC's note on it for this file: a pragma cannot).
typedef float float8 __attribute__((vector_size(32)));

SMR_NN_INLINE float8 load8(const float* p) {
    float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

typedef float float4 __attribute__((vector_size(16)));

// A row's sixteen partial sums, lanes 0-7 and 8-15, added up pairwise:
// lane l with lane l + 8, then l + 4, then l + 2, then l + 1. A 256-column
// row takes only sixteen steps of its loop, so a sum in lane order would
// cost about a third of them again.
SMR_NN_INLINE float lane_sum(const float8& lo, const float8& hi) {
    const float8 t = lo + hi;
    const float4 u = __builtin_shufflevector(t, t, 0, 1, 2, 3) + __builtin_shufflevector(t, t, 4, 5, 6, 7);
    return (u[0] + u[2]) + (u[1] + u[3]);
}

}  // namespace

SMR_NN_MULTIVERSION
void matrix_vector(const float* W, const float* x, float* y, int rows, int cols) {
    // Four rows share every load of x; sixteen partial sums per row fill
    // whole vector registers, and every build adds them in the same order.
    const int full = cols - cols % lanes;
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* w0 = W + static_cast<long>(r) * cols;
        const float* w1 = w0 + cols;
        const float* w2 = w1 + cols;
        const float* w3 = w2 + cols;
        float8 a0 = {}, b0 = {}, a1 = {}, b1 = {}, a2 = {}, b2 = {}, a3 = {}, b3 = {};
        for (int i = 0; i < full; i += lanes) {
            __builtin_prefetch(w0 + i + prefetch_floats);
            __builtin_prefetch(w1 + i + prefetch_floats);
            __builtin_prefetch(w2 + i + prefetch_floats);
            __builtin_prefetch(w3 + i + prefetch_floats);
            const float8 u = load8(x + i), v = load8(x + i + 8);
            a0 += load8(w0 + i) * u;
            b0 += load8(w0 + i + 8) * v;
            a1 += load8(w1 + i) * u;
            b1 += load8(w1 + i + 8) * v;
            a2 += load8(w2 + i) * u;
            b2 += load8(w2 + i + 8) * v;
            a3 += load8(w3 + i) * u;
            b3 += load8(w3 + i + 8) * v;
        }
        float s0 = lane_sum(a0, b0), s1 = lane_sum(a1, b1), s2 = lane_sum(a2, b2), s3 = lane_sum(a3, b3);
        for (int i = full; i < cols; ++i) {
            s0 += w0[i] * x[i];
            s1 += w1[i] * x[i];
            s2 += w2[i] * x[i];
            s3 += w3[i] * x[i];
        }
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r < rows; ++r) {
        const float* w = W + static_cast<long>(r) * cols;
        float s = 0.f;
        for (int i = 0; i < cols; ++i) s += w[i] * x[i];
        y[r] = s;
    }
}

SMR_NN_MULTIVERSION
void matrix_vector_pair(const float* W, const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) {
    // Two rows at a time keep both inputs' partial sums in registers; each
    // row's sum is built exactly as matrix_vector builds it, including the
    // plain loop that matrix_vector uses for rows past the last block of four.
    const int full = cols - cols % lanes;
    const int blocked = rows - rows % 4;
    int r = 0;
    for (; r < blocked; r += 2) {
        const float* w0 = W + static_cast<long>(r) * cols;
        const float* w1 = w0 + cols;
        float8 a0 = {}, b0 = {}, a1 = {}, b1 = {}, c0 = {}, d0 = {}, c1 = {}, d1 = {};
        for (int i = 0; i < full; i += lanes) {
            __builtin_prefetch(w0 + i + prefetch_floats);
            __builtin_prefetch(w1 + i + prefetch_floats);
            const float8 p = load8(w0 + i), q = load8(w0 + i + 8);
            const float8 m = load8(w1 + i), n = load8(w1 + i + 8);
            const float8 u = load8(x0 + i), v = load8(x0 + i + 8);
            const float8 e = load8(x1 + i), f = load8(x1 + i + 8);
            a0 += p * u;
            b0 += q * v;
            a1 += m * u;
            b1 += n * v;
            c0 += p * e;
            d0 += q * f;
            c1 += m * e;
            d1 += n * f;
        }
        float s0 = lane_sum(a0, b0), s1 = lane_sum(a1, b1), t0 = lane_sum(c0, d0), t1 = lane_sum(c1, d1);
        for (int i = full; i < cols; ++i) {
            s0 += w0[i] * x0[i];
            s1 += w1[i] * x0[i];
            t0 += w0[i] * x1[i];
            t1 += w1[i] * x1[i];
        }
        y0[r] = s0;
        y0[r + 1] = s1;
        y1[r] = t0;
        y1[r + 1] = t1;
    }
    for (; r < rows; ++r) {
        const float* w = W + static_cast<long>(r) * cols;
        float s = 0.f, t = 0.f;
        for (int i = 0; i < cols; ++i) {
            s += w[i] * x0[i];
            t += w[i] * x1[i];
        }
        y0[r] = s;
        y1[r] = t;
    }
}

SMR_NN_MULTIVERSION
void accumulate_rows(const float* x, const float* W, float* acc, int m, int n) {
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const float* w0 = W + static_cast<long>(j) * n;
        const float* w1 = w0 + n;
        const float* w2 = w1 + n;
        const float* w3 = w2 + n;
        const float x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        for (int k = 0; k < n; ++k) acc[k] = (((acc[k] + x0 * w0[k]) + x1 * w1[k]) + x2 * w2[k]) + x3 * w3[k];
    }
    for (; j < m; ++j) {
        const float* w = W + static_cast<long>(j) * n;
        const float xj = x[j];
        for (int k = 0; k < n; ++k) acc[k] += xj * w[k];
    }
}

SMR_NN_MULTIVERSION
void accumulate_rows_pair(const float* x0, const float* x1, const float* W, float* acc0, float* acc1, int m, int n) {
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const float* w0 = W + static_cast<long>(j) * n;
        const float* w1 = w0 + n;
        const float* w2 = w1 + n;
        const float* w3 = w2 + n;
        const float u0 = x0[j], u1 = x0[j + 1], u2 = x0[j + 2], u3 = x0[j + 3];
        const float v0 = x1[j], v1 = x1[j + 1], v2 = x1[j + 2], v3 = x1[j + 3];
        for (int k = 0; k < n; ++k) {
            const float c0 = w0[k], c1 = w1[k], c2 = w2[k], c3 = w3[k];
            acc0[k] = (((acc0[k] + u0 * c0) + u1 * c1) + u2 * c2) + u3 * c3;
            acc1[k] = (((acc1[k] + v0 * c0) + v1 * c1) + v2 * c2) + v3 * c3;
        }
    }
    for (; j < m; ++j) {
        const float* w = W + static_cast<long>(j) * n;
        const float u = x0[j], v = x1[j];
        for (int k = 0; k < n; ++k) {
            acc0[k] += u * w[k];
            acc1[k] += v * w[k];
        }
    }
}

namespace {

// v = (v - mean) * scale + shift of channel ch, then negative values to 0,
// as post asks; each step rounded as in the scalar form.
SMR_NN_INLINE float8 epilogue(float8 x, const pointwise_epilogue* post, int ch) {
    if (post == nullptr) return x;
    if (post->mean != nullptr) {
        const float8 centred = x - post->mean[ch];
        const float8 scaled = centred * post->scale[ch];
        x = scaled + post->shift[ch];
    }
    const float8 zero = {};
    if (post->relu) x = x < zero ? zero : x;
    return x;
}

// R output rows by 8*V columns held in registers across the whole input
// sum; every input load serves R outputs and every weight 8*V of them. Row
// r goes through the epilogue of channel ch0 + r to dst + r * stride.
template <int R, int V>
SMR_NN_INLINE void pointwise_block(const float* __restrict W, int Cin, const float* const* rows, int f0,
                                   float* __restrict dst, long stride, const pointwise_epilogue* post, int ch0) {
    float8 acc[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) acc[r][v] = float8{};
    for (int k = 0; k < Cin; ++k) {
        const float* src = rows[k] + f0;
        float8 x[V];
        for (int v = 0; v < V; ++v) std::memcpy(&x[v], src + 8 * v, sizeof(float8));
        for (int r = 0; r < R; ++r) {
            const float w = W[r * Cin + k];
            for (int v = 0; v < V; ++v) acc[r][v] += w * x[v];
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) {
            const float8 y = epilogue(acc[r][v], post, ch0 + r);
            std::memcpy(dst + r * stride + 8 * v, &y, sizeof(float8));
        }
}

// One column: plain sums.
template <int R>
SMR_NN_INLINE void pointwise_column(const float* __restrict W, int Cin, const float* const* rows, int f0,
                                    float* __restrict tile) {
    for (int r = 0; r < R; ++r) {
        float sum = 0.f;
        for (int k = 0; k < Cin; ++k) sum += W[r * Cin + k] * rows[k][f0];
        tile[r] = sum;
    }
}

// Rows [o, o + R) of a block of columns: whole vectors straight to their
// place in out when out is no input, or else to the tile; single columns
// raw to the tile.
template <int R, int C>
SMR_NN_INLINE void pointwise_tile(const float* W, int Cin, const float* const* rows, int f0, float* tile, float* out,
                                  int F, bool direct, const pointwise_epilogue* post, int ch0) {
    if constexpr (C == 1)
        pointwise_column<R>(W, Cin, rows, f0, tile);
    else if (direct)
        pointwise_block<R, C / 8>(W, Cin, rows, f0, out + static_cast<long>(ch0) * F + f0, F, post, ch0);
    else
        pointwise_block<R, C / 8>(W, Cin, rows, f0, tile, C, post, ch0);
}

template <int C>
SMR_NN_INLINE void pointwise_columns(const float* W, const float* const* rows, float* out, int Cout, int Cin, int F,
                                     int f0, const pointwise_epilogue* post, bool direct) {
    constexpr int max_rows = 64;
    float tile[max_rows * C];
    for (int start = 0; start < Cout; start += max_rows) {
        const int n = Cout - start < max_rows ? Cout - start : max_rows;
        const float* Wn = W + static_cast<long>(start) * Cin;
        // Blocks of six rows for sixteen columns and twelve for eight
        // (twelve sums in registers, of the sixteen there are), then four,
        // five for a remainder of one, so that no block is left with too
        // few independent sums to hide the latency.
        for (int o = 0; o < n;) {
            const float* Wo = Wn + static_cast<long>(o) * Cin;
            float* t = tile + o * C;
            const int ch = start + o;
            const int left = n - o;
            if (C == 16 && (left >= 10 || left == 6)) {
                pointwise_tile<6, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 6;
            } else if (C == 8 && (left >= 20 || left == 12)) {
                pointwise_tile<12, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 12;
            } else if (C == 8 && left >= 8) {
                // Eight-column blocks need eight rows for as many sums.
                pointwise_tile<8, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 8;
            } else if (left == 5) {
                pointwise_tile<5, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 5;
            } else if (left >= 4) {
                pointwise_tile<4, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 4;
            } else if (left == 3) {
                pointwise_tile<3, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 3;
            } else if (left == 2) {
                pointwise_tile<2, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 2;
            } else {
                pointwise_tile<1, C>(Wo, Cin, rows, f0, t, out, F, direct, post, ch);
                o += 1;
            }
        }
        if (C % 8 == 0 && direct) continue;
        // Only now, with the block's inputs all read, may the outputs land.
        for (int o = 0; o < n; ++o) {
            const int ch = start + o;
            float* dst = out + static_cast<long>(ch) * F + f0;
            const float* v = tile + o * C;
            if constexpr (C % 8 == 0) {
                std::memcpy(dst, v, sizeof(float) * C);
                continue;
            }
            if (post != nullptr && post->mean != nullptr) {
                const float m = post->mean[ch], sc = post->scale[ch], sh = post->shift[ch];
                for (int c = 0; c < C; ++c) {
                    const float centred = v[c] - m;
                    const float scaled = centred * sc;
                    dst[c] = scaled + sh;
                }
            } else {
                for (int c = 0; c < C; ++c) dst[c] = v[c];
            }
            if (post != nullptr && post->relu)
                for (int c = 0; c < C; ++c) dst[c] = dst[c] < 0.f ? 0.f : dst[c];
        }
    }
}

// Whether out [Cout][F] shares memory with any input row.
bool overlaps(const float* const* rows, int Cin, int F, const float* out, int Cout) {
    const auto lo = reinterpret_cast<std::uintptr_t>(out);
    const auto hi = lo + sizeof(float) * static_cast<std::uintptr_t>(Cout) * F;
    for (int k = 0; k < Cin; ++k) {
        const auto a = reinterpret_cast<std::uintptr_t>(rows[k]);
        if (a < hi && lo < a + sizeof(float) * static_cast<std::uintptr_t>(F)) return true;
    }
    return false;
}

}  // namespace

SMR_NN_MULTIVERSION
void pointwise(const float* W, const float* const* rows, float* out, int Cout, int Cin, int F,
               const pointwise_epilogue* post) {
    const bool direct = !overlaps(rows, Cin, F, out, Cout);
    int f = 0;
    for (; f + 16 <= F; f += 16) pointwise_columns<16>(W, rows, out, Cout, Cin, F, f, post, direct);
    for (; f + 8 <= F; f += 8) pointwise_columns<8>(W, rows, out, Cout, Cin, F, f, post, direct);
    for (; f < F; ++f) pointwise_columns<1>(W, rows, out, Cout, Cin, F, f, post, direct);
}

namespace {

// The kernel shapes of the network, with every tap of an output value in
// one register chain: one pass per row instead of one per tap.
template <int kT, int kF, int sF>
inline void fixed_taps(const float* __restrict P, const float* __restrict w, float* __restrict out, int Fp, int Fout) {
    for (int i = 0; i < Fout; ++i) {
        float sum = 0.f;
        for (int r = 0; r < kT; ++r)
            for (int m = 0; m < kF; ++m) sum += P[r * Fp + i * sF + m] * w[r * kF + m];
        out[i] += sum;
    }
}

// fixed_taps for N output rows that read the same input P, eight outputs
// of each row at a time: every input load serves all N, each value's sum
// built as fixed_taps builds it.
template <int kT, int kF, int sF, int N>
SMR_NN_INLINE void fixed_taps_shared(const float* __restrict P, const float* __restrict w, int w_stride,
                                     float* __restrict out, int out_stride, int Fp, int Fout) {
    static_assert(sF == 1, "eight neighbouring outputs read eight neighbouring inputs");
    int i = 0;
    for (; i + 8 <= Fout; i += 8) {
        float8 sum[N];
        for (int c = 0; c < N; ++c) sum[c] = float8{};
        for (int r = 0; r < kT; ++r)
            for (int m = 0; m < kF; ++m) {
                const float8 p = load8(P + r * Fp + i + m);
                for (int c = 0; c < N; ++c) sum[c] += p * w[c * w_stride + r * kF + m];
            }
        for (int c = 0; c < N; ++c) {
            float* o = out + c * out_stride + i;
            const float8 v = load8(o) + sum[c];
            std::memcpy(o, &v, sizeof v);
        }
    }
    for (; i < Fout; ++i) {
        float sum[N] = {};
        for (int r = 0; r < kT; ++r)
            for (int m = 0; m < kF; ++m) {
                const float p = P[r * Fp + i * sF + m];
                for (int c = 0; c < N; ++c) sum[c] += p * w[c * w_stride + r * kF + m];
            }
        for (int c = 0; c < N; ++c) out[c * out_stride + i] += sum[c];
    }
}

}  // namespace

SMR_NN_MULTIVERSION
void kernel_taps(const float* P, int P_stride, const float* w, int w_stride, float* out, int out_stride, int count,
                 int kT, int kF, int Fp, int sF, int Fout) {
    constexpr int chunk = 128;
    float sum[chunk];
    int c = 0;
    if (P_stride == 0 && out_stride != 0 && kT == 3 && kF == 3 && sF == 1)
        for (; c + 4 <= count; c += 4)
            fixed_taps_shared<3, 3, 1, 4>(P, w + static_cast<long>(c) * w_stride, w_stride,
                                          out + static_cast<long>(c) * out_stride, out_stride, Fp, Fout);
    for (; c < count; ++c) {
        const float* Pc = P + static_cast<long>(c) * P_stride;
        const float* wc = w + static_cast<long>(c) * w_stride;
        float* oc = out + static_cast<long>(c) * out_stride;
        if (kT == 3 && kF == 3 && sF == 1) {
            fixed_taps<3, 3, 1>(Pc, wc, oc, Fp, Fout);
            continue;
        }
        if (kT == 1 && kF == 3 && sF == 1) {
            fixed_taps<1, 3, 1>(Pc, wc, oc, Fp, Fout);
            continue;
        }
        if (kT == 1 && kF == 3 && sF == 2) {
            fixed_taps<1, 3, 2>(Pc, wc, oc, Fp, Fout);
            continue;
        }
        for (int start = 0; start < Fout; start += chunk) {
            const int n = Fout - start < chunk ? Fout - start : chunk;
            for (int i = 0; i < n; ++i) sum[i] = 0.f;
            for (int r = 0; r < kT; ++r)
                for (int m = 0; m < kF; ++m) {
                    const float wt = wc[r * kF + m];
                    const float* src = Pc + static_cast<long>(r) * Fp + static_cast<long>(start) * sF + m;
                    for (int i = 0; i < n; ++i) sum[i] += src[i * sF] * wt;
                }
            for (int i = 0; i < n; ++i) oc[start + i] += sum[i];
        }
    }
}

SMR_NN_MULTIVERSION
void gru_gate(const float* x, const float* bx, const float* hx, const float* bh, float* gate, int count) {
    for (int i = 0; i < count; ++i) gate[i] = ((x[i] + bx[i]) + hx[i]) + bh[i];
}

SMR_NN_MULTIVERSION
void gru_candidate(const float* r, const float* hn, const float* bhn, const float* xn, const float* bxn,
                   float* candidate, int count) {
    for (int i = 0; i < count; ++i) {
        float t = hn[i] + bhn[i];
        t = r[i] * t;
        t = t + xn[i];
        candidate[i] = t + bxn[i];
    }
}

SMR_NN_MULTIVERSION
void gru_update(const float* z, const float* n, float* h, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float keep = (1.f - z[i]) * n[i];
        const float carry = z[i] * h[i];
        h[i] = keep + carry;
        out[i] = h[i];
    }
}

namespace {

template <int kF, int sF>
SMR_NN_INLINE void depthwise_row(const float* __restrict x, const float* __restrict w, float* __restrict out, int F,
                                 int padF, int Fout) {
    // Outputs whose taps all fall inside the row: [first, last).
    int first = 0;
    while (first < Fout && first * sF - padF < 0) ++first;
    int last = Fout;
    while (last > first && (last - 1) * sF - padF + kF > F) --last;
    auto edge = [&](int i) {
        float sum = 0.f;
        for (int m = 0; m < kF; ++m) {
            const int f = i * sF + m - padF;
            if (f >= 0 && f < F) sum += x[f] * w[m];
        }
        out[i] = 0.f + sum;
    };
    for (int i = 0; i < first; ++i) edge(i);
    for (int i = first; i < last; ++i) {
        const float* p = x + i * sF - padF;
        float sum = 0.f;
        for (int m = 0; m < kF; ++m) sum += p[m] * w[m];
        out[i] = 0.f + sum;
    }
    for (int i = last > first ? last : first; i < Fout; ++i) edge(i);
}

}  // namespace

SMR_NN_MULTIVERSION
void depthwise_taps(const float* in, const float* w, float* out, int count, int kF, int F, int sF, int padF, int Fout) {
    for (int c = 0; c < count; ++c) {
        const float* x = in + static_cast<long>(c) * F;
        const float* wc = w + static_cast<long>(c) * kF;
        float* o = out + static_cast<long>(c) * Fout;
        if (kF == 3 && sF == 1)
            depthwise_row<3, 1>(x, wc, o, F, padF, Fout);
        else if (kF == 3 && sF == 2)
            depthwise_row<3, 2>(x, wc, o, F, padF, Fout);
        else {
            for (int i = 0; i < Fout; ++i) {
                float sum = 0.f;
                for (int m = 0; m < kF; ++m) {
                    const int f = i * sF + m - padF;
                    if (f >= 0 && f < F) sum += x[f] * wc[m];
                }
                o[i] = 0.f + sum;
            }
        }
    }
}

}  // namespace smr_nn_kernels
