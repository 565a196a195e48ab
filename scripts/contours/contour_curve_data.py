#!/usr/bin/env python3
"""Generates modules/qel_loudness/contour/LoudnessContourCurveData.cpp: the stored contour curves
(dB over the 512-point grid 20 * 1000^(i/511) Hz) that the equaliser's equal-loudness correction
and the contour lookups read.

Response set, per contour type:
- ISO 226:2003 and ISO 226:2023 (11 curves, 20 .. 120 phon): L_N - L_p(f), L_p from each edition's
  published formula. The parameters alpha_f, L_U and T_f are interpolated linearly over ln f
  between the 29 table frequencies. Above 12.5 kHz, where the standard has no data, alpha_f and
  L_U keep their 12.5 kHz values and T_f rises as T_f(12.5k) + s * log2(f / 12500)^2, with s
  fitted so that the 20-phon curve reads the reference value at 20 kHz (FITTED_TOP below).
- Fletcher-Munson (11 curves): no formula exists; the ISO 226:2003 curves plus a correction
  d(f) * (1 + k (L_N - 20)), d interpolated (monotone cubic over ln f) through the differences
  at the five reference points of the 20-phon curve and k fitted to the 80-phon value at 20 Hz.
- K-weighting, ECMA-418, ITU-R 468, A- and C-weighting (one curve each): the magnitude of the
  meter weighting this code base designs (LoudnessMeterContours.cpp, LoudnessKWeighting.cpp) at
  192 kHz, its highest design rate, where the 20 kHz end is least warped. K-weighting is taken
  with unit gain at 1 kHz; the others as designed.

Compensation set: the response with the opposite sign, scaled per type by a ratio that follows
the reference values (monotone cubic over ln f through the ratios at 20, 99.92, 6338.8 Hz and
20 kHz), limited to [-9.32, +20] dB. For the equal-loudness contours every level uses the
20-phon ratio.

Python 3 standard library only; deterministic. Run from anywhere:
    python3 scripts/contours/contour_curve_data.py
It prints, for every type and set, the generated values beside the reference values.
"""
import bisect
import cmath
import math
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
OUTPUT = os.path.join(ROOT, 'modules', 'qel_loudness', 'contour', 'LoudnessContourCurveData.cpp')
METER_DATA = os.path.join(ROOT, 'modules', 'qel_loudness', 'contour', 'LoudnessMeterContourData.cpp')

GRID = [20.0 * 1000.0 ** (i / 511.0) for i in range(512)]
LEVELS = [20.0 + 10.0 * k for k in range(11)]
WEIGHTING_RATE = 192000.0

# Grid points of the reference values: 20 Hz, 99.92 Hz, 994.73 Hz, 6338.8 Hz, 20 kHz.
REF_POINTS = [0, 119, 289, 426, 511]

# Reference values (dB) at REF_POINTS; equal-loudness types at 20 phon.
REFERENCE = {
    1: ([-13.99, -1.85, -0.03, 3.32, 3.33], [9.32, 1.51, 0.02, -2.71, -2.72]),
    2: ([-22.28, -11.10, 0.16, -3.31, -22.88], [18.15, 9.70, -0.14, 2.89, 20.00]),
    3: ([-69.57, -28.39, 0.01, -5.17, -47.04], [13.67, 6.58, 0.00, 1.20, 10.91]),
    4: ([-65.83, -27.73, 0.01, -5.66, -44.89], [13.87, 6.88, 0.00, 1.40, 11.15]),
    5: ([-56.37, -31.38, -0.03, -4.66, -26.05], [17.34, 11.13, 0.01, 1.65, 9.24]),
    6: ([-29.90, -19.81, -0.05, 12.19, -11.70], [19.41, 13.24, 0.03, -8.15, 7.83]),
    7: ([-50.40, -19.16, -0.02, -0.14, -8.77], [11.97, 5.44, 0.00, 0.04, 2.49]),
    8: ([-6.22, -0.30, 0.00, -2.02, -10.70], [4.81, 0.30, 0.00, 2.02, 10.70]),
}
REFERENCE_80_PHON_20HZ = {3: -38.95, 4: -37.80, 5: -27.33}
COMPENSATION_RANGE = (-9.32, 20.0)

# ---------------------------------------------------------------- ISO 226

ISO_F = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
         2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500]
ISO2003 = {
    'af': [0.532, 0.506, 0.480, 0.455, 0.432, 0.409, 0.387, 0.367, 0.349, 0.330, 0.315, 0.301, 0.288, 0.276,
           0.267, 0.259, 0.253, 0.250, 0.246, 0.244, 0.243, 0.243, 0.243, 0.242, 0.242, 0.245, 0.254, 0.271,
           0.301],
    'lu': [-31.6, -27.2, -23.0, -19.1, -15.9, -13.0, -10.3, -8.1, -6.2, -4.5, -3.1, -2.0, -1.1, -0.4, 0.0, 0.3,
           0.5, 0.0, -2.7, -4.1, -1.0, 1.7, 2.5, 1.2, -2.1, -7.1, -11.2, -10.7, -3.1],
    'tf': [78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6, 6.2, 4.4, 3.0, 2.2, 2.4,
           3.5, 1.7, -1.3, -4.2, -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3],
}
ISO2023 = {
    'af': [0.635, 0.602, 0.569, 0.537, 0.509, 0.482, 0.456, 0.433, 0.412, 0.391, 0.373, 0.357, 0.343, 0.330,
           0.320, 0.311, 0.303, 0.300, 0.295, 0.292, 0.290, 0.290, 0.289, 0.289, 0.289, 0.293, 0.303, 0.323,
           0.354],
    'lu': [-31.5, -27.2, -23.1, -19.3, -16.1, -13.1, -10.4, -8.2, -6.3, -4.6, -3.2, -2.1, -1.2, -0.5, 0.0, 0.4,
           0.5, 0.0, -2.7, -4.2, -1.2, 1.4, 2.3, 1.0, -2.3, -7.2, -11.2, -10.9, -3.5],
    'tf': [78.1, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6, 6.2, 4.4, 3.0, 2.2, 2.4,
           3.5, 1.7, -1.3, -4.2, -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3],
}
ISO_LN_F = [math.log(f) for f in ISO_F]


def spl_2003(af, lu, tf, ln):
    a = 4.47e-3 * (10.0 ** (0.025 * ln) - 1.15) + (0.4 * 10.0 ** ((tf + lu) / 10.0 - 9.0)) ** af
    return 10.0 / af * math.log10(a) - lu + 94.0


def spl_2023(af, lu, tf, ln):
    # alpha_r = 0.300 and T_r = 2.4 dB at 1 kHz; 4e-10 = (20 uPa)^2.
    inner = 4e-10 ** (0.3 - af) * (10.0 ** (0.03 * ln) - 10.0 ** 0.072) + 10.0 ** (af * (tf + lu) / 10.0)
    return 10.0 / af * math.log10(inner) - lu


def iso_parameters(table, f, top_slope):
    x = math.log(f)
    if f >= ISO_F[-1]:
        u = math.log2(f / ISO_F[-1])
        return table['af'][-1], table['lu'][-1], table['tf'][-1] + top_slope * u * u
    i = max(0, min(len(ISO_F) - 2, bisect.bisect_right(ISO_LN_F, x) - 1))
    t = (x - ISO_LN_F[i]) / (ISO_LN_F[i + 1] - ISO_LN_F[i])
    return tuple(table[k][i] + (table[k][i + 1] - table[k][i]) * t for k in ('af', 'lu', 'tf'))


def iso_curve(table, spl, ln, top_slope):
    return [ln - spl(*iso_parameters(table, f, top_slope), ln) for f in GRID]


def fit_top_slope(table, spl, target):
    """Bisection for s: the 20-phon response at 20 kHz equals target (it falls as s grows)."""
    lo, hi = 0.0, 500.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        v = 20.0 - spl(*iso_parameters(table, GRID[-1], mid), 20.0)
        if v > target:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


# ---------------------------------------------------------------- interpolation

def pchip(xs, ys):
    """Monotone cubic (Fritsch-Carlson) through (xs, ys); returns an evaluator, ends held flat."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] > 0:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])

    def at(x):
        if x <= xs[0]:
            return ys[0]
        if x >= xs[-1]:
            return ys[-1]
        i = max(0, min(n - 2, bisect.bisect_right(xs, x) - 1))
        t = (x - xs[i]) / h[i]
        return ((2 * t ** 3 - 3 * t ** 2 + 1) * ys[i] + (t ** 3 - 2 * t ** 2 + t) * h[i] * m[i]
                + (-2 * t ** 3 + 3 * t ** 2) * ys[i + 1] + (t ** 3 - t ** 2) * h[i] * m[i + 1])
    return at


# ---------------------------------------------------------------- designed weightings

def stored_meter_data():
    """ECMA-418 cascades and ITU-R 468 prototypes at WEIGHTING_RATE, read from the product's data."""
    src = open(METER_DATA).read()
    number = r'-?\d+(?:\.\d+)?(?:e-?\d+)?'

    def block(start, end):
        part = src[src.index(start):src.index(end) if end else len(src)]
        for chunk in part.split('// ')[1:]:
            rate = float(chunk.split(' ')[0])
            if rate == WEIGHTING_RATE:
                return [float(v) for v in re.findall(number, chunk[chunk.index('{'):])]
        raise SystemExit(f'no data for {WEIGHTING_RATE} Hz in {start}')
    ecma = block('kEcma418Cascades =', 'kItu468Prototypes =')
    itu = block('kItu468Prototypes =', None)
    return [tuple(ecma[5 * i:5 * i + 5]) for i in range(22)], itu[:10]


def cascade_db(sections, f, fs):
    z1 = cmath.exp(-2j * math.pi * f / fs)
    z2 = z1 * z1
    total = 0.0
    for b0, b1, b2, a1, a2 in sections:
        total += 20.0 * math.log10(abs(b0 + b1 * z1 + b2 * z2) / abs(1.0 + a1 * z1 + a2 * z2))
    return total


def k_weighting(fs):
    """LoudnessKWeighting::designSections."""
    def prewarp(w):
        return math.tan(min(w / fs, 0.49 * math.pi))
    k = prewarp(5284.078578647628)
    q, vh, vb = 0.7071752369554196, 1.5848647011308556, 1.2587209302325617
    a0 = 1.0 + k / q + k * k
    shelf = ((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0)
    k = prewarp(119.8061151453059)
    q = 0.5003270373238773
    a0 = 1.0 + k / q + k * k
    high_pass = (1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0)
    return [shelf, high_pass]


def iec_weighting(fs, c_weighting):
    """designAWeighting / designCWeighting: matched-z poles, zeros at DC, 0 dB at 1 kHz."""
    def pole(w):
        return math.exp(-w / fs)
    if c_weighting:
        p1, p4 = pole(129.4336173278995), pole(76654.86074759095)
        secs = [(1.0, -2.0, 1.0, -2.0 * p1, p1 * p1), (1.0, 0.0, 0.0, -2.0 * p4, p4 * p4)]
    else:
        p1, p2 = pole(129.42731529303637), pole(676.4015487589464)
        p3, p4 = pole(4636.125122258764), pole(76618.52508695953)
        secs = [(1.0, -2.0, 1.0, -2.0 * p1, p1 * p1), (1.0, -2.0, 1.0, -(p2 + p3), p2 * p3),
                (1.0, 0.0, 0.0, -2.0 * p4, p4 * p4)]
    g = 10.0 ** (-cascade_db(secs, 1000.0, fs) / 20.0)
    secs[0] = (g, -2.0 * g, g) + secs[0][3:]
    return secs


def itu468(d, fs):
    """designItu468Weighting: bilinear transform of the prototype, +12.2 dB at 6300 Hz."""
    def re_(v):
        return min(v, -1e-9)

    def im_(v):
        return max(1e-9, abs(v))
    poles = [complex(re_(d[0]), 0.0)]
    for k in range(4):
        poles += [complex(re_(d[1 + 2 * k]), im_(d[2 + 2 * k])), complex(re_(d[1 + 2 * k]), -im_(d[2 + 2 * k]))]
    poles.append(complex(re_(d[9]), 0.0))
    t = 2.0 * fs
    zp = [(t + s) / (t - s) for s in poles]
    zz = [1.0 + 0j] + [-1.0 + 0j] * 9
    e = cmath.exp(2j * math.pi * 6300.0 / fs)
    n = dd = 1.0 + 0j
    for z in zz:
        n *= e - z
    for p in zp:
        dd *= e - p
    gain = 4.073802778041127 / (abs(n / dd) + 1e-30)
    pairs = [(zp[0], zp[9]), (zp[1], zp[2]), (zp[3], zp[4]), (zp[5], zp[6]), (zp[7], zp[8])]
    secs = []
    for i, (p, q) in enumerate(pairs):
        z, w = zz[2 * i], zz[2 * i + 1]
        g = gain if i == 0 else 1.0
        secs.append((g, -g * (z.real + w.real), g * (z * w).real, -(p.real + q.real), (p * q).real))
    return secs


def weighting_curve(sections, normalise):
    offset = cascade_db(sections, 1000.0, WEIGHTING_RATE) if normalise else 0.0
    return [cascade_db(sections, f, WEIGHTING_RATE) - offset for f in GRID]


# ---------------------------------------------------------------- curve sets

def fletcher_munson(iso2003_curves):
    ref = REFERENCE[5][0]
    base = iso2003_curves[0]
    xs = [math.log(GRID[i]) for i in REF_POINTS]
    d = pchip(xs, [ref[j] - base[i] for j, i in enumerate(REF_POINTS)])
    d20 = ref[0] - base[0]
    # k from the 80-phon value at 20 Hz: iso80 + d20 (1 + 60 k) = reference.
    k = ((REFERENCE_80_PHON_20HZ[5] - iso2003_curves[6][0]) / d20 - 1.0) / 60.0
    return [[c[i] + d(math.log(GRID[i])) * (1.0 + k * (LEVELS[n] - 20.0)) for i in range(512)]
            for n, c in enumerate(iso2003_curves)], k


def compensation(type_id, response_curves):
    """Ratio profile through the reference points except 1 kHz, where both values are near 0."""
    first = response_curves[0]
    comp = REFERENCE[type_id][1]
    points = [0, 1, 3, 4]
    xs = [math.log(GRID[REF_POINTS[j]]) for j in points]
    ratios = [-comp[j] / first[REF_POINTS[j]] for j in points]
    r = pchip(xs, ratios)
    lo, hi = COMPENSATION_RANGE
    return [[min(hi, max(lo, -r(math.log(GRID[i])) * c[i])) for i in range(512)] for c in response_curves]


def build():
    top2003 = fit_top_slope(ISO2003, spl_2003, REFERENCE[3][0][4])
    top2023 = fit_top_slope(ISO2023, spl_2023, REFERENCE[4][0][4])
    iso2003 = [iso_curve(ISO2003, spl_2003, ln, top2003) for ln in LEVELS]
    iso2023 = [iso_curve(ISO2023, spl_2023, ln, top2023) for ln in LEVELS]
    fm, fm_k = fletcher_munson(iso2003)
    ecma, itu = stored_meter_data()
    responses = {
        1: [weighting_curve(k_weighting(WEIGHTING_RATE), True)],
        2: [weighting_curve(ecma, False)],
        3: iso2003,
        4: iso2023,
        5: fm,
        6: [weighting_curve(itu468(itu, WEIGHTING_RATE), False)],
        7: [weighting_curve(iec_weighting(WEIGHTING_RATE, False), False)],
        8: [weighting_curve(iec_weighting(WEIGHTING_RATE, True), False)],
    }
    sets = {t: (responses[t], compensation(t, responses[t])) for t in responses}
    notes = [f'ISO 226:2003 T_f slope above 12.5 kHz: {top2003:.4f} dB per octave^2',
             f'ISO 226:2023 T_f slope above 12.5 kHz: {top2023:.4f} dB per octave^2',
             f'Fletcher-Munson level factor k: {fm_k:.6f} per phon']
    return sets, notes


# ---------------------------------------------------------------- output

NAMES = {1: 'k-weighting', 2: 'ecma418', 3: 'iso226-2003', 4: 'iso226-2023', 5: 'fletcher-munson', 6: 'itu468',
         7: 'a-weighting', 8: 'c-weighting'}


def report(sets, notes):
    for n in notes:
        print(n)
    for t, (resp, comp) in sets.items():
        for label, curves, ref in (('response', resp, REFERENCE[t][0]), ('compensation', comp, REFERENCE[t][1])):
            got = [curves[0][i] for i in REF_POINTS]
            worst = max(abs(a - b) for a, b in zip(got, ref))
            print(f'{NAMES[t]:16s} {label:12s} ' + ' '.join(f'{v:8.2f}' for v in got)
                  + f'   reference ' + ' '.join(f'{v:7.2f}' for v in ref) + f'   worst {worst:.2f}')
        if t in REFERENCE_80_PHON_20HZ:
            print(f'{NAMES[t]:16s} 80 phon at 20 Hz {resp[6][0]:.2f}, reference {REFERENCE_80_PHON_20HZ[t]:.2f}')
    every = [v for _, comp in sets.values() for c in comp for v in c]
    print(f'compensation range {min(every):.2f} .. {max(every):.2f}')


def as_float(v):
    """v rounded to single precision; nine significant digits of it parse back to the same float."""
    return struct.unpack('f', struct.pack('f', v))[0]


def c_float(text):
    return text + ('f' if '.' in text or 'e' in text else '.0f')


def fmt_float(v):
    s = f'{v:.4f}'
    if s in ('-0.0000',):
        s = '0.0000'
    return s + 'f'


def write(sets):
    lines = ['// Generated by scripts/contours/contour_curve_data.py (see the script for the sources of every',
             '// curve set). Do not edit; run the script again.',
             '// clang-format off', '',
             '#include "qel_loudness/contour/LoudnessContourCurveData.h"', '',
             'const std::array<float, kContourGridSize> kContourFrequencyGrid = {{']
    grid_text = [c_float(f'{as_float(f):.9g}') for f in GRID]
    for i in range(0, 512, 8):
        lines.append('    ' + ', '.join(grid_text[i:i + 8]) + ',')
    lines += ['}};', '',
              'const std::array<float, kContourLevelCount> kContourLevelGrid = {{',
              '    ' + ', '.join(f'{v:.1f}f' for v in LEVELS) + ',', '}};', '',
              '// Type by type from k-weighting (1) to c-weighting (8): the response set, then the compensation',
              '// set; each set one curve (11 for the equal-loudness contours, 20 phon first) of',
              '// kContourGridSize values.',
              'const std::array<float, kContourCurveValueCount> kContourCurveData = {{']
    for t in range(1, 9):
        for label, curves in zip(('response', 'compensation'), sets[t]):
            for n, c in enumerate(curves):
                tag = f' {int(LEVELS[n])} phon' if len(curves) > 1 else ''
                lines.append(f'    // {NAMES[t]} {label}{tag}')
                for i in range(0, 512, 8):
                    lines.append('    ' + ', '.join(fmt_float(v) for v in c[i:i + 8]) + ',')
    lines.append('}};')
    with open(OUTPUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    sets, notes = build()
    report(sets, notes)
    write(sets)


if __name__ == '__main__':
    main()
