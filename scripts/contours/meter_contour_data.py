#!/usr/bin/env python3
"""Generates modules/qel_loudness/contour/LoudnessMeterContourData.cpp: the ECMA-418 cascades and
ITU-R 468 analogue prototypes of the eight meter-contour design rates.

Inputs (meter_contour_inputs.py): the published 48 kHz ECMA-418-2 cascade, the published first
sections of 22050, 44100 and 96000 Hz, and the ITU-R 468 prototypes of six design rates.

ECMA-418, every rate other than 48 kHz: each section is re-designed at the target rate (the
twenty peaking sections keep their centre frequency, Q and gain, the low-end and top sections
keep their analogue poles and zeros through the bilinear transform), then all sections except a
published first section are refined together by Levenberg-Marquardt so that the cascade's
magnitude in dB follows the 48 kHz cascade from 20 Hz to 20 kHz (to 0.92 of Nyquist below
48 kHz). Above 20 kHz the higher rates are held near the 20 kHz level with a light weight.

ITU-R 468 at 32000 and 176400 Hz: the poles of the nearest published prototypes, bilinear-
transformed at the target rate, are refined in the z-plane by Levenberg-Marquardt so that the
cascade, built exactly as the product builds it (bilinear transform, +12.2 dB at 6300 Hz),
follows the 48000 Hz cascade to 12.6 kHz (for 32000) or the 192000 Hz cascade to 20 kHz (for
176400); the fitted poles are mapped back to an analogue prototype by the inverse transform.

Python 3 standard library only; deterministic. Run from anywhere:
    python3 scripts/contours/meter_contour_data.py
"""
import cmath
import math
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from meter_contour_inputs import (DESIGN_RATES, ECMA418_48000, ECMA418_FIRST_SECTIONS,  # noqa: E402
                                  ITU468_PROTOTYPES)

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'modules', 'qel_loudness',
                      'contour', 'LoudnessMeterContourData.cpp')


# ---------------------------------------------------------------- responses

def section_db(sec, zs):
    """Magnitude (dB) of one section at the precomputed e^-jw values zs."""
    b0, b1, b2, a1, a2 = sec
    out = []
    for z1, z2 in zs:
        n = abs(b0 + b1 * z1 + b2 * z2)
        d = abs(1 + a1 * z1 + a2 * z2)
        out.append(20 * math.log10(max(n, 1e-300) / max(d, 1e-300)))
    return out


def unit_delays(freqs, fs):
    res = []
    for f in freqs:
        z1 = cmath.exp(-2j * math.pi * f / fs)
        res.append((z1, z1 * z1))
    return res


def cascade_db(sections, freqs, fs):
    zs = unit_delays(freqs, fs)
    total = [0.0] * len(freqs)
    for s in sections:
        for i, v in enumerate(section_db(s, zs)):
            total[i] += v
    return total


def log_grid(lo, hi, n):
    return [lo * (hi / lo) ** (i / (n - 1)) for i in range(n)]


# ---------------------------------------------------------------- linear algebra / LM

def solve(m, v):
    """Gaussian elimination with partial pivoting; m is n x n, v length n."""
    n = len(v)
    a = [row[:] + [v[i]] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        if abs(piv) < 1e-300:
            raise ZeroDivisionError
        for r in range(c + 1, n):
            f = a[r][c] / piv
            if f:
                row_r, row_c = a[r], a[c]
                for k in range(c, n + 1):
                    row_r[k] -= f * row_c[k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (a[r][n] - sum(a[r][k] * x[k] for k in range(r + 1, n))) / a[r][r]
    return x


def levenberg_marquardt(params, residuals, jacobian, valid, iterations):
    """Minimises sum(residuals(p)^2). jacobian(p, r) returns columns (one list per parameter)."""
    p = params[:]
    r = residuals(p)
    cost = sum(x * x for x in r)
    lam = 1e-3
    for _ in range(iterations):
        cols = jacobian(p, r)
        n = len(p)
        jtj = [[sum(ci * cj for ci, cj in zip(cols[i], cols[j])) for j in range(n)] for i in range(n)]
        jtr = [sum(ci * ri for ci, ri in zip(cols[i], r)) for i in range(n)]
        improved = False
        while lam < 1e12:
            m = [row[:] for row in jtj]
            for i in range(n):
                m[i][i] += lam * (jtj[i][i] + 1e-12)
            try:
                step = solve(m, [-x for x in jtr])
            except ZeroDivisionError:
                lam *= 10
                continue
            q = [a + b for a, b in zip(p, step)]
            if valid(q):
                rq = residuals(q)
                cq = sum(x * x for x in rq)
                if cq < cost:
                    p, r, cost = q, rq, cq
                    lam = max(lam / 3, 1e-9)
                    improved = True
                    break
            lam *= 10
        if not improved:
            break
    return p, cost


# ---------------------------------------------------------------- ECMA-418

def peak_section(f0, q, gain_db, fs):
    a = 10 ** (gain_db / 40)
    w = 2 * math.pi * f0 / fs
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    a0 = 1 + alpha / a
    return ((1 + alpha * a) / a0, -2 * c / a0, (1 - alpha * a) / a0, -2 * c / a0, (1 - alpha / a) / a0)


def peak_parameters(sec, fs):
    """Centre frequency, Q and gain of a peaking section (b1 = a1, b0 + b2 = 1 + a2)."""
    b0, b1, _, _, a2 = sec
    c = 2 / (1 + a2)
    alpha_over_a = c - 1
    alpha_times_a = b0 * c - 1
    a = math.sqrt(alpha_times_a / alpha_over_a)
    alpha = math.sqrt(alpha_times_a * alpha_over_a)
    w = math.acos(-b1 * c / 2)
    return w * fs / (2 * math.pi), math.sin(w) / (2 * alpha), 40 * math.log10(a)


def quadratic_roots(c0, c1, c2):
    d = cmath.sqrt(c1 * c1 - 4 * c0 * c2)
    return (-c1 + d) / (2 * c0), (-c1 - d) / (2 * c0)


def rebilinear(sec, fs_from, fs_to):
    """Same analogue poles and zeros, bilinear transform at fs_to, same gain at 1 kHz."""
    b0, b1, b2, a1, a2 = sec
    t1, t2 = 2 * fs_from, 2 * fs_to
    move = [lambda z: (t2 + t1 * (z - 1) / (z + 1)) / (t2 - t1 * (z - 1) / (z + 1))][0]
    zs = [move(z) for z in quadratic_roots(b0, b1, b2)]
    ps = [move(p) for p in quadratic_roots(1, a1, a2)]
    new = (1.0, -(zs[0] + zs[1]).real, (zs[0] * zs[1]).real, -(ps[0] + ps[1]).real, (ps[0] * ps[1]).real)
    g = 10 ** ((cascade_db([sec], [1000.0], fs_from)[0] - cascade_db([new], [1000.0], fs_to)[0]) / 20)
    return (g, g * new[1], g * new[2], new[3], new[4])


def stable(a1, a2):
    return abs(a2) < 0.999999 and abs(a1) < 1 + a2 - 1e-9


def bounded_peak(p, fs):
    """Peaking section from (ln f0, ln Q, gain) held inside usable bounds: the fit may push a
    parameter past a bound, the section then stays at the bound (projected steps never stall)."""
    lf = min(max(p[0], math.log(5.0)), math.log(0.98 * fs / 2))
    lq = min(max(p[1], math.log(0.02)), math.log(50.0))
    g = min(max(p[2], -40.0), 40.0)
    return peak_section(math.exp(lf), math.exp(lq), g, fs)


def fit_peak_section(sec48, fs, freqs, zs):
    """(ln f0, ln Q, gain) of a peaking section at fs that follows one 48 kHz section in band."""
    nyquist = fs / 2
    target = section_db(sec48, unit_delays(freqs, 48000.0))
    f0, q, g = peak_parameters(sec48, 48000.0)
    p0 = [math.log(min(f0, 0.9 * nyquist)), math.log(q), g]

    def residuals(p):
        return [a - b for a, b in zip(section_db(bounded_peak(p, fs), zs), target)]

    p, _ = levenberg_marquardt(p0, residuals, numeric_jacobian(residuals), lambda p: True, 100)
    return tuple(p)


def fit_raw_section(sec48, fs, freqs, zs):
    """Coefficients of a general section at fs that follows one 48 kHz section in band."""
    target = section_db(sec48, unit_delays(freqs, 48000.0))
    p0 = list(rebilinear(sec48, 48000.0, fs))

    def residuals(p):
        return [a - b for a, b in zip(section_db(p, zs), target)]

    p, _ = levenberg_marquardt(p0, residuals, numeric_jacobian(residuals), lambda p: stable(p[3], p[4]), 100)
    return tuple(p)


def numeric_jacobian(residuals):
    def jacobian(p, r):
        cols = []
        for k in range(len(p)):
            h = 1e-7 * max(1.0, abs(p[k]))
            q = p[:]
            q[k] += h
            cols.append([(a - b) / h for a, b in zip(residuals(q), r)])
        return cols
    return jacobian


def ecma_cascade(fs):
    if fs == 48000.0:
        return [tuple(s) for s in ECMA418_48000]
    nyquist = fs / 2
    top = min(20000.0, 0.92 * nyquist)
    freqs = log_grid(20.0, top, 240)
    weights = [1.0] * len(freqs)
    target = cascade_db(ECMA418_48000, freqs, 48000.0)
    if fs > 48000.0:
        extra = log_grid(20500.0, 0.45 * fs, 40)
        hold = cascade_db(ECMA418_48000, [20000.0], 48000.0)[0]
        freqs += extra
        weights += [0.05] * len(extra)
        target += [hold] * len(extra)
    zs = unit_delays(freqs, fs)

    band = log_grid(20.0, top, 120)
    band_zs = unit_delays(band, fs)
    fixed_first = ECMA418_FIRST_SECTIONS.get(fs)
    first = fixed_first or fit_raw_section(ECMA418_48000[0], fs, band, band_zs)
    peaks = [fit_peak_section(sec, fs, band, band_zs) for sec in ECMA418_48000[1:21]]
    top_sec = fit_raw_section(ECMA418_48000[21], fs, band, band_zs)

    # Parameter vector: [first section (5) unless published] + 20 x (ln f0, ln Q, gain) + top (5).
    def unpack(p):
        i = 0
        secs = []
        if fixed_first:
            secs.append(fixed_first)
        else:
            secs.append(tuple(p[0:5]))
            i = 5
        for _ in range(20):
            secs.append(bounded_peak(p[i:i + 3], fs))
            i += 3
        secs.append(tuple(p[i:i + 5]))
        return secs

    p0 = [] if fixed_first else list(first)
    for pk in peaks:
        p0 += list(pk)
    p0 += list(top_sec)

    def owner(k):
        """Section index and whether it is a raw-coefficient section, for parameter k."""
        if not fixed_first:
            if k < 5:
                return 0
            k -= 5
        if k < 60:
            return 1 + k // 3
        return 21

    def valid(p):
        return all(stable(s[3], s[4]) for s in unpack(p))

    def per_section(p):
        return [section_db(s, zs) for s in unpack(p)]

    def residuals(p):
        parts = per_section(p)
        return [w * (sum(col) - t) for w, col, t in zip(weights, zip(*parts), target)]

    def jacobian(p, r):
        parts = per_section(p)
        cols = []
        for k in range(len(p)):
            h = 1e-7 * max(1.0, abs(p[k]))
            q = p[:]
            q[k] += h
            s_idx = owner(k)
            new_part = section_db(unpack(q)[s_idx], zs)
            cols.append([w * (nv - ov) / h for w, nv, ov in zip(weights, new_part, parts[s_idx])])
        return cols

    p, cost = levenberg_marquardt(p0, residuals, jacobian, valid, 200)
    secs = unpack(p)
    worst = max(abs(x) for x, w in zip(residuals(p), weights) if w == 1.0)
    print(f'ECMA-418 {fs:.0f} Hz: rms {math.sqrt(cost / len(freqs)):.4f} dB, worst {worst:.4f} dB', file=sys.stderr)
    return secs


# ---------------------------------------------------------------- ITU-R 468

def itu468_sections(d, fs):
    """The product's design, step by step (LoudnessMeterContours.cpp)."""
    def re(v):
        return min(v, -1e-9)

    def im(v):
        return max(1e-9, abs(v))
    poles = [complex(re(d[0]), 0.0)]
    for k in range(4):
        poles += [complex(re(d[1 + 2 * k]), im(d[2 + 2 * k])), complex(re(d[1 + 2 * k]), -im(d[2 + 2 * k]))]
    poles.append(complex(re(d[9]), 0.0))
    t = 2 * fs
    zp = [(t + s) / (t - s) for s in poles]
    zz = [1.0 + 0j] + [-1.0 + 0j] * 9
    e = cmath.exp(2j * math.pi * 6300.0 / fs)
    n = 1
    dd = 1
    for z in zz:
        n *= e - z
    for p in zp:
        dd *= e - p
    k = 4.073802778041127 / (abs(n / dd) + 1e-30)
    groups = [(zp[0], zp[9]), (zp[1], zp[2]), (zp[3], zp[4]), (zp[5], zp[6]), (zp[7], zp[8])]
    zgroups = [(zz[0], zz[1]), (zz[2], zz[3]), (zz[4], zz[5]), (zz[6], zz[7]), (zz[8], zz[9])]
    secs = []
    for i in range(5):
        pr = groups[i]
        a1, a2 = -(pr[0].real + pr[1].real), (pr[0] * pr[1]).real
        zr = zgroups[i]
        if len(zr) == 2:
            c1, c2 = -(zr[0].real + zr[1].real), (zr[0] * zr[1]).real
        else:
            c1, c2 = -zr[0].real, 0.0
        g = k if i == 0 else 1.0
        secs.append((g, g * c1, g * c2, a1, a2))
    return secs


def prototype_poles_in_z(d, fs):
    """Digital poles of a prototype at fs: the first real pole, the upper member of each pair,
    the last real pole."""
    t = 2 * fs
    poles = [complex(d[0], 0.0)] + [complex(d[1 + 2 * k], abs(d[2 + 2 * k])) for k in range(4)] + \
        [complex(d[9], 0.0)]
    return [(t + s) / (t - s) for s in poles]


def prototype_from_z(z, fs):
    """Inverse bilinear transform of the six digital poles back to d0..d9 (rad/s). A pole that
    reaches z = -1 is parked at -1e12 rad/s, where it maps back next to z = -1."""
    t = 2 * fs
    s = [t * (x - 1) / (x + 1) if abs(x + 1) > 1e-9 else complex(-1e12, 0.0) for x in z]
    d = [s[0].real]
    for k in range(4):
        d += [s[1 + k].real, abs(s[1 + k].imag)]
    d.append(s[5].real)
    return d


def z_parameters(z):
    """Unconstrained parameters of the digital poles: real poles as atanh(z), pairs as the logit
    of the radius and the angle, so every parameter vector is a stable filter."""
    def squash(v):
        return max(-0.999999999, min(0.999999999, v))
    p = [math.atanh(squash(z[0].real))]
    for x in z[1:5]:
        r = min(abs(x), 0.999999999)
        p += [math.log(r / (1 - r)), cmath.phase(x)]
    p.append(math.atanh(squash(z[5].real)))
    return p


def z_from_parameters(p):
    z = [complex(math.tanh(p[0]), 0.0)]
    for k in range(4):
        r = 1 / (1 + math.exp(-min(max(p[1 + 2 * k], -30.0), 30.0)))
        z.append(cmath.rect(r, abs(p[2 + 2 * k])))
    z.append(complex(math.tanh(p[9]), 0.0))
    return z


def itu468_prototype(fs, starts, target_rate, top, tail):
    """Fits the digital poles at fs so that the cascade follows the target_rate cascade from 20 Hz
    to top (a dense grid above 8 kHz, where the response turns fastest and a resonance could
    hide between coarse points), and loosely from top to tail; then maps them back to an
    analogue prototype. Each published prototype in starts is tried as the starting point."""
    freqs = log_grid(20.0, 8000.0, 150) + [8000.0 + 50.0 * k for k in range(1, int((tail - 8000.0) / 50.0) + 1)]
    weights = [1.0 if f <= top else 0.3 for f in freqs]
    target = cascade_db(itu468_sections(ITU468_PROTOTYPES[target_rate], target_rate), freqs, target_rate)

    def residuals(p):
        d = prototype_from_z(z_from_parameters(p), fs)
        return [w * (a - b) for w, a, b in zip(weights, cascade_db(itu468_sections(d, fs), freqs, fs), target)]

    best = None
    for start_rate in starts:
        p0 = z_parameters(prototype_poles_in_z(ITU468_PROTOTYPES[start_rate], fs))
        p, cost = levenberg_marquardt(p0, residuals, numeric_jacobian(residuals), lambda q: True, 400)
        if best is None or cost < best[1]:
            best = (p, cost, start_rate)
    p, cost, start_rate = best
    worst = max(abs(x) for x, w in zip(residuals(p), weights) if w == 1.0)
    print(f'ITU-R 468 {fs:.0f} Hz (from {start_rate:.0f}): rms {math.sqrt(cost / len(freqs)):.4f} dB, '
          f'worst {worst:.4f} dB', file=sys.stderr)
    return prototype_from_z(z_from_parameters(p), fs)


# ---------------------------------------------------------------- output

def fmt(v):
    return repr(float(v))


def main():
    with multiprocessing.Pool(4) as pool:
        ecma = pool.map(ecma_cascade, DESIGN_RATES)
    itu = []
    for fs in DESIGN_RATES:
        if fs in ITU468_PROTOTYPES:
            itu.append(list(ITU468_PROTOTYPES[fs]))
        elif fs == 32000.0:
            itu.append(itu468_prototype(fs, (44100.0, 48000.0), 48000.0, 12600.0, 13000.0))
        else:
            itu.append(itu468_prototype(fs, (192000.0, 96000.0), 192000.0, 20000.0, 24000.0))

    lines = [
        '// Generated by scripts/contours/meter_contour_data.py from the published ECMA-418-2 cascade',
        '// (48 kHz) and ITU-R 468 prototypes in scripts/contours/meter_contour_inputs.py: the other',
        '// design rates are re-designed at their rate and refined by least squares to the published',
        '// response (see the script). Do not edit; run the script again.',
        '// clang-format off',
        '',
        '#include "qel_loudness/contour/LoudnessMeterContourData.h"',
        '',
        'const std::array<std::array<double, 5 * kEcma418SectionCount>, 8> kEcma418Cascades = {{',
    ]
    for fs, secs in zip(DESIGN_RATES, ecma):
        lines.append(f'    // {fs:.0f} Hz')
        lines.append('    {{')
        for s in secs:
            lines.append('        ' + ', '.join(fmt(v) for v in s) + ',')
        lines.append('    }},')
    lines.append('}};')
    lines.append('')
    lines.append('const std::array<std::array<double, 10>, 8> kItu468Prototypes = {{')
    for fs, d in zip(DESIGN_RATES, itu):
        lines.append(f'    // {fs:.0f} Hz')
        lines.append('    {{' + ', '.join(fmt(v) for v in d) + '}},')
    lines.append('}};')
    with open(OUTPUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
