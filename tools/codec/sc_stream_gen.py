#!/usr/bin/python3
"""Writes screen-content H.264 test streams together with the pictures they must decode to.

  sc_stream_gen.py list                       the case names, one a line
  sc_stream_gen.py write CASE OUT             OUT.264 (Annex B), OUT.yuv (the I420 frames a
                                              decoder outputs, decode order) and OUT.txt (one
                                              line per picture: see Meta below)
  sc_stream_gen.py seeds DIR                  every case's stream into DIR (fuzz seeds)

The streams carry the codec's own text macroblocks (mb_type 26 in I slices, 31 in P slices)
beside I_PCM and P_Skip macroblocks, in CAVLC or in CABAC. This program is an encoder of that
syntax written from its description, with its own bit writer and its own arithmetic encoder
(H.264 clause 9.3.4); it shares nothing with the decoder it tests. Each text plane is described
by its structure (rows, columns or none, the filled lines, the kind of fill) and its samples;
the encoder picks the symbols that rebuild exactly those samples and computes what the
decoder must produce, including the per-macroblock statistics and the text-picture flag.

Text-free cases (text bits 0, only I_PCM and P_Skip) are ordinary H.264 and decode the same in
any conforming decoder; the decode tests prove this program against one.

Meta lines: "picture N result KIND text_count C text_flag F mmco OP,A,B;OP,A,B... layer L"
(KIND 0 for a picture that decodes; the other fields describe that picture).

Only the standard library; run with /usr/bin/python3.
"""
import os
import random
import sys

# ---------------------------------------------------------------------------- bits


class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)
        return self

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.u(n - 1, 0)
        self.u(n, v)
        return self

    def se(self, v):
        return self.ue(2 * v - 1 if v > 0 else -2 * v)

    def aligned(self):
        return len(self.bits) % 8 == 0

    def align(self, bit):
        while len(self.bits) % 8:
            self.bits.append(bit)

    def trailing(self):
        self.bits.append(1)
        self.align(0)

    def data(self):
        assert len(self.bits) % 8 == 0
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            b = 0
            for bit in self.bits[i:i + 8]:
                b = (b << 1) | bit
            out.append(b)
        return bytes(out)


def annexb(nals):
    out = bytearray()
    for nal in nals:
        out += b"\x00\x00\x00\x01"
        zeros = 0
        for b in nal:
            if zeros >= 2 and b <= 3:
                out.append(3)
                zeros = 0
            out.append(b)
            zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


# ---------------------------------------------------------------------------- CABAC encoder

# rangeTabLPS (H.264 Table 9-44) by pStateIdx, then (codIRange >> 6) & 3.
RANGE_LPS = [
    (128, 176, 208, 240), (128, 167, 197, 227), (128, 158, 187, 216), (123, 150, 178, 205),
    (116, 142, 169, 195), (111, 135, 160, 185), (105, 128, 152, 175), (100, 122, 144, 166),
    (95, 116, 137, 158), (90, 110, 130, 150), (85, 104, 123, 142), (81, 99, 117, 135),
    (77, 94, 111, 128), (73, 89, 105, 122), (69, 85, 100, 116), (66, 80, 95, 110),
    (62, 76, 90, 104), (59, 72, 86, 99), (56, 69, 81, 94), (53, 65, 77, 89),
    (51, 62, 73, 85), (48, 59, 69, 80), (46, 56, 66, 76), (43, 53, 63, 72),
    (41, 50, 59, 69), (39, 48, 56, 65), (37, 45, 54, 62), (35, 43, 51, 59),
    (33, 41, 48, 56), (32, 39, 46, 53), (30, 37, 43, 50), (29, 35, 41, 48),
    (27, 33, 39, 45), (26, 31, 37, 43), (24, 30, 35, 41), (23, 28, 33, 39),
    (22, 27, 32, 37), (21, 26, 30, 35), (20, 24, 29, 33), (19, 23, 27, 31),
    (18, 22, 26, 30), (17, 21, 25, 28), (16, 20, 23, 27), (15, 19, 22, 25),
    (14, 18, 21, 24), (14, 17, 20, 23), (13, 16, 19, 22), (12, 15, 18, 21),
    (12, 14, 17, 20), (11, 14, 16, 19), (11, 13, 15, 18), (10, 12, 15, 17),
    (10, 12, 14, 16), (9, 11, 13, 15), (9, 11, 12, 14), (8, 10, 12, 14),
    (8, 9, 11, 13), (7, 9, 11, 12), (7, 9, 10, 12), (7, 8, 10, 11),
    (6, 8, 9, 11), (6, 7, 9, 10), (6, 7, 8, 9), (2, 2, 2, 2),
]
# transIdxLPS (Table 9-45); transIdxMPS is min(state + 1, 62).
TRANS_LPS = [
    0, 0, 1, 2, 2, 4, 4, 5, 6, 7, 8, 9, 9, 11, 11, 12, 13, 13, 15, 15, 16, 16, 18, 18, 19, 19,
    21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33, 33,
    33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
]

# (m, n) of the contexts these streams use (Tables 9-12 and 9-13): ctxIdx 0..20, one list for
# I slices and one per cabac_init_idc.
MN_0_10 = [(20, -15), (2, 54), (3, 74), (20, -15), (2, 54), (3, 74), (-28, 127), (-23, 104),
           (-6, 53), (-1, 54), (7, 51)]
MN_11_20 = [
    [(23, 33), (23, 2), (21, 0), (1, 9), (0, 49), (-37, 118), (5, 57), (-13, 78), (-11, 65), (1, 62)],
    [(22, 25), (34, 0), (16, 0), (-2, 9), (4, 41), (-29, 118), (2, 65), (-6, 71), (-13, 79), (5, 52)],
    [(29, 16), (25, 0), (14, 0), (-10, 51), (-3, 62), (-27, 99), (26, 16), (-4, 85), (-24, 102), (5, 57)],
]

# Initial states of the text bin of mb_type and of the 34 text contexts (pStateIdx x 2 + MPS).
TEXT_MB_CTX = [68, 9, 89]
TEXT_CTX = [29, 89, 113, 16, 89, 8, 49, 41, 97, 48, 57, 48, 64, 32, 33, 8, 8, 32, 14, 0, 15, 15,
            15, 15, 17, 15, 15, 9, 15, 9, 8, 124, 7, 57]


class Ctx:
    __slots__ = ("state", "mps")

    def __init__(self, byte):
        self.state, self.mps = byte >> 1, byte & 1


def init_ctx(m, n, qp):
    pre = min(126, max(1, ((m * max(0, min(51, qp))) >> 4) + n))
    return Ctx((63 - pre) * 2 if pre <= 63 else (pre - 64) * 2 + 1)


class CabacEncoder:
    """H.264 clause 9.3.4.2: InitEncoder, EncodeDecision, EncodeBypass, EncodeTerminate."""

    def __init__(self, w):
        self.w = w
        self.start()

    def start(self):
        self.low, self.range, self.first, self.outstanding = 0, 510, True, 0

    def put(self, b):
        if self.first:
            self.first = False
        else:
            self.w.bits.append(b)
        while self.outstanding > 0:
            self.w.bits.append(1 - b)
            self.outstanding -= 1

    def renorm(self):
        while self.range < 256:
            if self.low < 256:
                self.put(0)
            elif self.low >= 512:
                self.low -= 512
                self.put(1)
            else:
                self.low -= 256
                self.outstanding += 1
            self.range <<= 1
            self.low <<= 1

    def decision(self, ctx, b):
        lps = RANGE_LPS[ctx.state][(self.range >> 6) & 3]
        self.range -= lps
        if b != ctx.mps:
            self.low += self.range
            self.range = lps
            if ctx.state == 0:
                ctx.mps = 1 - ctx.mps
            ctx.state = TRANS_LPS[ctx.state]
        else:
            ctx.state = min(ctx.state + 1, 62)
        self.renorm()

    def bypass(self, b):
        self.low <<= 1
        if b:
            self.low += self.range
        if self.low >= 1024:
            self.put(1)
            self.low -= 1024
        elif self.low < 512:
            self.put(0)
        else:
            self.low -= 512
            self.outstanding += 1

    def terminate(self, b):
        self.range -= 2
        if b:
            self.low += self.range
            self.range = 2
            self.renorm()
            self.put((self.low >> 9) & 1)
            self.w.u(2, ((self.low >> 7) & 3) | 1)
        else:
            self.renorm()


# ---------------------------------------------------------------------------- text symbols

W_BITS = [n.bit_length() for n in range(256)]
RAMP_W = [0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16]


def se_code(v):
    return 2 * v - 1 if v > 0 else -2 * v


class CavlcSymbols:
    def __init__(self, w):
        self.w = w

    def reset(self):
        pass

    def flag(self, ctx, b):
        self.w.u(1, b)

    def bits(self, n, v):
        self.w.u(n, v)

    def delta(self, v):
        self.w.se(v)

    def line_mask(self, n, mask, ctx_bits):
        self.w.u(n, mask)

    def bitmap_line(self, n, bits, ctxs):
        v = 0
        for k in range(n):
            v |= bits[k] << k
        self.w.u(n, v)

    cabac = False


class CabacSymbols:
    def __init__(self, enc):
        self.enc = enc
        self.reset()

    def reset(self):
        self.ctx = [Ctx(b) for b in TEXT_CTX]

    def flag(self, ctx, b):
        self.enc.decision(self.ctx[ctx], b)

    def bits(self, n, v):
        for i in range(n - 1, -1, -1):
            self.enc.bypass((v >> i) & 1)

    def delta(self, v):
        c, k = se_code(v), 0
        while c >= (1 << k):
            self.enc.bypass(1)
            c -= 1 << k
            k += 1
        self.enc.bypass(0)
        self.bits(k, c)

    def line_mask(self, n, mask, ctx_bits):
        for i in range(n):
            self.flag(5 + ((ctx_bits >> i) & 1), (mask >> i) & 1)

    cabac = True


class TextError(Exception):
    pass


KIND_LINE_MASK = 0xFF1F
KIND_RANGE = 0xFF20


class PlaneState:
    def __init__(self):
        self.palette = []
        self.two_colours = [0, 0]
        self.line_colours = []
        self.mode = 0
        self.mask = 0
        self.line_count = 0
        self.first_line = 0
        self.copy_lines = 0
        self.solid_lines = 0
        self.single_colour = 0
        self.palette_count = 0


ZERO_STATE = PlaneState()


class PlaneCoder:
    """Writes one text plane: the symbols of its description, and its samples into the picture."""

    def __init__(self, sym, pic, plane, mbx, mby, prev, left_text, top_text):
        self.sym = sym
        self.pic = pic
        self.buf = pic.planes[plane]
        self.stride = pic.plane_width(plane)
        self.n = 16 if plane == 0 else 8
        self.log2 = 4 if plane == 0 else 3
        self.x0 = mbx * self.n
        self.y0 = mby * self.n
        self.prev = prev if left_text else ZERO_STATE
        self.left_text = left_text
        self.top_text = top_text
        self.cur = PlaneState()
        self.max_diff = 0
        self.errors = []
        self.run = 0

    # Sample access by line (row or column) and position along it.
    def pos(self, line, k):
        if self.cur.mode == 1:
            return (self.y0 + k) * self.stride + self.x0 + line
        return (self.y0 + line) * self.stride + self.x0 + k

    def get(self, line, k):
        return self.buf[self.pos(line, k)]

    def put(self, line, k, v):
        self.buf[self.pos(line, k)] = v & 255

    def has_ref(self):
        return self.left_text if self.cur.mode == 0 else self.top_text

    def line_ref(self, i):
        if self.cur.mode == 0:
            return self.buf[(self.y0 + i) * self.stride + self.x0 - 1]
        return self.buf[(self.y0 - 1) * self.stride + self.x0 + i]

    def flag(self, ctx, b):
        self.sym.flag(ctx, b)
        return b

    def colour(self, c):
        self.sym.bits(8, c & 255)
        return c & 255

    def delta(self, v):
        if abs(v) >= 256:
            self.errors.append(KIND_RANGE)
        self.sym.delta(v)
        return v

    def colour_delta(self, base, target, raw=None):
        d = raw if raw is not None else ((target - base + 128) % 256) - 128
        self.delta(d)
        return (base + d) % 256

    def add_line_colour(self, c):
        if c not in self.cur.line_colours:
            self.cur.line_colours.append(c)

    def ramp(self, line, base, slope):
        for k in range(self.n):
            # Exact integers: modulo 256 whatever the slope.
            self.put(line, k, base + ((RAMP_W[k] * slope + (1 << (self.log2 - 1))) >> self.log2))

    def fill(self, line, c):
        for k in range(self.n):
            self.put(line, k, c)

    # -------------------------------------------------------------- the plane
    def code(self, d):
        n, cur, prev, sym = self.n, self.cur, self.prev, self.sym
        full = (1 << n) - 1
        mode = {"rows": 0, "cols": 1, "none": 2}[d.get("mode", "rows")]
        cur.mode = mode
        if self.flag(0 + (1 if self.left_text and prev.mode == 0 else 0), 1 if mode == 0 else 0) == 0:
            self.flag(2, 1 if mode == 1 else 0)
        if mode != 2:
            mask = d.get("mask", "all")
            mask = full if mask == "all" else mask
            prev_mask_ctx = prev.mask if (mode == 0 and self.left_text and prev.mode == 0) else 0
            if self.flag(3 + (1 if prev_mask_ctx == full else 0), 1 if mask == full else 0) == 0:
                sym.line_mask(n, mask, prev_mask_ctx)
                if mask == 0:
                    self.errors.append(KIND_LINE_MASK)
                    raise TextError()
            cur.mask = mask
            cur.line_count = bin(mask).count("1")
            cur.first_line = (mask & -mask).bit_length() - 1
            fill = d.get("fill", "single")
            if cur.line_count > 1:
                cur.solid_lines = self.flag(7 + prev.solid_lines, 0 if fill == "ramp" else 1)
                if cur.solid_lines:
                    cur.copy_lines = self.flag(9 + prev.copy_lines, 1 if fill == "copy" else 0)
                    if not cur.copy_lines:
                        cur.single_colour = self.flag(11 + prev.single_colour, 1 if fill == "single" else 0)
            self.fill_lines(d)
        if cur.mask != full:
            rest = d["rest"]
            two = 1 if rest[0] == "bitmap" else 0
            self.flag(13 + (1 if self.left_text and prev.palette_count == 2 else 0), two)
            if two:
                self.bitmap(rest[1], rest[2], rest[3], d)
            else:
                self.index_map(rest[1])
        if self.errors:
            raise TextError()
        return cur

    def fill_lines(self, d):
        cur, n = self.cur, self.n
        flagged = [i for i in range(n) if (cur.mask >> i) & 1]
        ref = self.has_ref()
        if cur.copy_lines:
            c = 0 if ref else self.colour(d["colour"])
            for i in flagged:
                v = self.line_ref(i) if ref else c
                self.fill(i, v)
                self.add_line_colour(v)
            return
        if cur.single_colour:
            if ref:
                c = self.colour_delta(self.line_ref(cur.first_line), d["colour"], d.get("raw_delta"))
            else:
                c = self.colour(d["colour"])
            for i in flagged:
                self.fill(i, c)
            cur.line_colours = [c]
            return
        values = d["lines"]  # colour (solid) or (colour, slope) (ramp), one per flagged line
        raw = d.get("raw_deltas", {})
        previous = None
        for j, i in enumerate(flagged):
            v = values[j]
            target, slope = (v, 0) if cur.solid_lines else v
            if previous is None and not ref:
                c = self.colour(target)
            else:
                c = self.colour_delta(self.line_ref(i) if ref else previous, target, raw.get(j))
            previous = c
            self.add_line_colour(c)
            if not cur.solid_lines:
                self.delta(slope)
                self.ramp(i, c, slope)
            else:
                self.fill(i, c)

    def prediction(self):
        if self.left_text:
            pc = self.prev.palette_count
            return list(self.prev.palette[:pc]) if pc > 0 else list(self.prev.line_colours)
        if self.cur.line_count > 0:
            return list(self.cur.line_colours)
        return []

    def palette_colour(self, plist, c):
        p = len(plist)
        if p == 0:
            return self.colour(c)
        if c in plist:
            self.flag(16, 1)
            if p > 1:
                self.sym.bits(W_BITS[p - 1], plist.index(c))
            return c
        self.flag(16, 0)
        return self.colour(c)

    # Two-colour bitmap; samples is the plane's N x N target, by row.
    def bitmap(self, c0, c1, samples, d):
        cur, n, sym = self.cur, self.n, self.sym
        plist = self.prediction()
        p = len(plist)
        if p == 2 and self.flag(15, 1 if plist == [c0, c1] else 0):
            pass
        elif p == 0:
            self.colour(c0)
            self.colour(c1)
        else:
            self.palette_colour(plist, c0)
            self.palette_colour(plist, c1)
        cur.two_colours = [c0, c1]
        cur.palette = [c0, c1]
        cur.palette_count = 2
        self.max_diff = max(self.max_diff, abs(c0 - c1))

        def target(line, k):
            return samples[k][line] if cur.mode == 1 else samples[line][k]

        for i in range(n):
            if (cur.mask >> i) & 1:
                continue
            want = [target(i, k) for k in range(n)]
            sel = [0 if v == c0 else 1 for v in want]
            for k in range(n):
                assert want[k] in (c0, c1), "bitmap sample outside its two colours"
            if not sym.cabac:
                sym.bitmap_line(n, sel, None)
                for k in range(n):
                    self.put(i, k, cur.two_colours[sel[k]])
                continue
            s = sel[0]
            sym.bits(1, s)
            self.put(i, 0, cur.two_colours[s])
            self.run = 0
            for k in range(1, n):
                ctx = 17 + 16 if (i > 0 and self.get(i - 1, k) == self.get(i, k - 1)) else 17 + self.run
                keep = 1 if sel[k] == s else 0
                self.flag(ctx, keep)
                if not keep:
                    s = 1 - s
                self.put(i, k, cur.two_colours[s])
                self.run = self.run + 1 if self.get(i, k) == self.get(i, k - 1) else 0

    # Palette index map; samples is the plane's N x N target, by row.
    def index_map(self, samples):
        cur, n = self.cur, self.n
        cur.palette = []
        cur.palette_count = 0
        self.index = {}
        plist = self.prediction()

        def target(line, k):
            return samples[k][line] if cur.mode == 1 else samples[line][k]

        def escape(c):
            c = self.palette_colour(plist, c)
            self.index[c] = len(cur.palette)
            cur.palette.append(c)
            return c

        def sample(r, selector, want):
            ctx = 17 + 16 if selector >= 0 else (17 + 15 if selector == -1 else 17 + self.run)
            if self.flag(ctx, 1 if want == r else 0):
                v = r
            else:
                x = self.index.get(r, 255)
                nn = len(cur.palette) - (1 if x != 255 else 0)
                idx = self.index.get(want)
                code = nn if idx is None else idx - (1 if idx > x else 0)
                if nn > 0:
                    self.sym.bits(W_BITS[nn], code)
                v = cur.palette[idx] if idx is not None else escape(want)
            self.max_diff = max(self.max_diff, abs(v - r))
            return v

        def sample_two(left, above, want):
            if self.flag(17 + self.run, 1 if want == left else 0):
                return left
            if self.flag(32, 1 if want == above else 0):
                self.max_diff = max(self.max_diff, abs(left - above))
                return above
            xl, xa = self.index.get(left, 255), self.index.get(above, 255)
            nn = len(cur.palette) - (xl != 255) - (xa != 255)
            lo, hi = min(xl, xa), max(xl, xa)
            idx = self.index.get(want)
            code = nn if idx is None else idx - (1 if idx > lo else 0) - (1 if idx > hi else 0)
            if nn > 0:
                self.sym.bits(W_BITS[nn], code)
            v = cur.palette[idx] if idx is not None else escape(want)
            self.max_diff = max(self.max_diff, abs(v - left))
            return v

        def read_line(line, ref_line):
            self.put(line, 0, sample(self.get(ref_line, 0), -1, target(line, 0)))
            self.run = 0
            for k in range(1, n):
                left, above = self.get(line, k - 1), self.get(ref_line, k)
                want = target(line, k)
                v = sample(left, above, want) if left == above else sample_two(left, above, want)
                self.put(line, k, v)
                self.run = self.run + 1 if v == left else 0

        if cur.mode == 2:
            c = escape(target(0, 0))
            self.put(0, 0, c)
            self.run = 0
            for k in range(1, n):
                left = self.get(0, k - 1)
                v = sample(left, -2, target(0, k))
                self.put(0, k, v)
                self.run = self.run + 1 if v == left else 0
            for i in range(1, n):
                read_line(i, i - 1)
        else:
            for i in range(cur.first_line - 1, -1, -1):
                read_line(i, i + 1)
            for i in range(cur.first_line + 1, n):
                if not (cur.mask >> i) & 1:
                    read_line(i, i - 1)
        cur.palette_count = len(cur.palette)


# ---------------------------------------------------------------------------- pictures


class Picture:
    def __init__(self, mbw, mbh):
        self.mbw, self.mbh = mbw, mbh
        self.planes = [bytearray(256 * mbw * mbh), bytearray(64 * mbw * mbh), bytearray(64 * mbw * mbh)]
        self.text_flag = 0
        self.frame_num = 0
        self.long_idx = None  # LongTermFrameIdx when long-term
        self.layer = 0
        self.gap = False

    def plane_width(self, p):
        return self.mbw * (16 if p == 0 else 8)

    def i420(self):
        return bytes(self.planes[0] + self.planes[1] + self.planes[2])


def fill_spec(c):
    return {"mode": "rows", "mask": "all", "fill": "single", "colour": c}


class Stream:
    """Stream description: size, entropy mode, text bits and pictures; write() encodes it."""

    def __init__(self, mbw, mbh, cabac=False, text_bits=1, num_ref_frames=1, gaps=0, log2_max_frame_num=4,
                 pic_init_qp=26, chroma_qp_offset=0, num_ref_idx_default=1):
        self.mbw, self.mbh, self.cabac, self.text_bits = mbw, mbh, cabac, text_bits
        self.num_ref_frames, self.gaps, self.log2_mfn = num_ref_frames, gaps, log2_max_frame_num
        self.pic_init_qp, self.chroma_qp_offset = pic_init_qp, chroma_qp_offset
        self.num_ref_idx_default = num_ref_idx_default
        self.pictures = []

    # A picture: kind "I" or "P"; mbs: per address ("skip",), ("pcm", seed) or ("text", [Y, Cb, Cr]).
    def picture(self, kind, mbs, **kw):
        p = dict(kind=kind, mbs=mbs, idr=(kind == "I" and not self.pictures), ref=1, slices=[0], qp=None,
                 deblock=1, mmco=None, long_term=0, cabac_init_idc=0, num_ref_idx=None,
                 modification=None, frame_num=None, layer=0, expect=0)
        p.update(kw)
        self.pictures.append(p)
        return p

    # ------------------------------------------------------------------ parameter sets
    def sps(self):
        w = BitWriter()
        w.u(8, 0x67).u(8, 77).u(8, self.text_bits & 7).u(8, 40 if self.mbw * self.mbh > 1620 else 30)
        w.ue(0).ue(self.log2_mfn - 4).ue(2).ue(self.num_ref_frames).u(1, self.gaps)
        w.ue(self.mbw - 1).ue(self.mbh - 1).u(1, 1).u(1, 1).u(1, 0).u(1, 0)
        w.trailing()
        return w.data()

    def pps(self):
        w = BitWriter()
        w.u(8, 0x68).ue(0).ue(0).u(1, 1 if self.cabac else 0).u(1, 0).ue(0)
        w.ue(self.num_ref_idx_default - 1).ue(0).u(1, 0).u(2, 0)
        w.se(self.pic_init_qp - 26).se(0).se(self.chroma_qp_offset)
        w.u(1, 1).u(1, 0).u(1, 0)
        w.trailing()
        return w.data()

    # ------------------------------------------------------------------ reference model
    def reset_refs(self):
        self.short = []  # newest first
        self.long = []

    def max_frame_num(self):
        return 1 << self.log2_mfn

    def pic_num(self, pic, cur_fn):
        fn = pic.frame_num
        return fn - self.max_frame_num() if fn > cur_fn else fn

    def list0(self, cur_fn, p):
        short = sorted(self.short, key=lambda q: -self.pic_num(q, cur_fn))
        lst = short + sorted(self.long, key=lambda q: q.long_idx)
        pred = cur_fn
        for i, (idc, val) in enumerate(p["modification"] or []):
            if idc in (0, 1):
                num = pred - (val + 1) if idc == 0 else pred + (val + 1)
                num %= self.max_frame_num()
                pred = num
                target = next(q for q in self.short if q.frame_num == num and not q.gap) \
                    if any(q.frame_num == num for q in self.short) else None
            else:
                target = next(q for q in self.long if q.long_idx == val)
            lst = lst[:i] + [target] + [q for q in lst[i:] if q is not target]
        return lst

    def fill_gap(self, fn):
        prev = self.prev_ref_fn
        m = self.max_frame_num()
        if fn == prev or fn == (prev + 1) % m or not self.gaps:
            return
        room = self.num_ref_frames - len(self.long)
        missing = (fn - prev - 1) % m
        g = (prev + 1) % m if missing <= room else (fn - room) % m
        while g != fn:
            if len(self.short) + len(self.long) >= self.num_ref_frames:
                break  # the screen-content lists stop instead of evicting
            gp = Picture(self.mbw, self.mbh)
            gp.frame_num, gp.gap = g, True
            self.short.insert(0, gp)
            self.prev_ref_fn = g
            g = (g + 1) % m

    def victim(self, cur):
        for q in self.short:
            if q.gap:
                return q
        same = [q for q in self.short if q.layer == cur.layer]
        if same:
            return same[-1]
        counts = [0] * 5
        for q in self.short:
            counts[q.layer] += 1
        best = max(range(5), key=lambda t: (counts[t], t))
        if counts[best]:
            return [q for q in self.short if q.layer == best][-1]
        return self.short[-1] if self.short else None

    def mark(self, pic, p, log):
        if p["idr"]:
            self.reset_refs()
            if p["long_term"]:
                pic.long_idx = 0
                self.long.append(pic)
            else:
                self.short.insert(0, pic)
            self.prev_ref_fn = pic.frame_num
            return
        if p["mmco"] is None:
            if len(self.short) + len(self.long) >= self.num_ref_frames and self.short:
                self.short.pop()
            self.short.insert(0, pic)
            self.prev_ref_fn = pic.frame_num
            return
        marked = False
        cur_pn = pic.frame_num
        for op in p["mmco"]:
            log.append(op)
            kind = op[0]
            if kind == 1:
                num = cur_pn - (op[1] + 1)
                self.short = [q for q in self.short if self.pic_num(q, pic.frame_num) != num]
            elif kind == 2:
                self.long = [q for q in self.long if q.long_idx != op[1]]
            elif kind == 3:
                num = (cur_pn - (op[1] + 1)) % self.max_frame_num()
                q = next(q for q in self.short if self.pic_num(q, pic.frame_num) % self.max_frame_num() == num)
                self.long = [x for x in self.long if x.long_idx != op[2]]
                self.short.remove(q)
                q.long_idx = op[2]
                self.long.append(q)
            elif kind == 4:
                self.long = [q for q in self.long if q.long_idx < op[1]]
            elif kind == 6:
                self.long = [x for x in self.long if x.long_idx != op[1]]
                pic.long_idx = op[1]
                self.long.append(pic)
                marked = True
                if len(self.short) + len(self.long) > self.num_ref_frames:
                    v = self.victim(pic)
                    log.append((1, self.pic_num(pic, pic.frame_num) - self.pic_num(v, pic.frame_num) - 1))
                    self.short.remove(v)
        if not marked:
            if len(self.short) + len(self.long) >= self.num_ref_frames and self.short:
                self.short.pop()
            self.short.insert(0, pic)
        self.prev_ref_fn = pic.frame_num

    # ------------------------------------------------------------------ writing
    def write(self):
        nals = [self.sps(), self.pps()]
        frames, meta = [], []
        self.reset_refs()
        self.prev_ref_fn = 0
        fn = 0
        for number, p in enumerate(self.pictures):
            if p["idr"]:
                fn = 0
            if p["frame_num"] is not None:
                fn = p["frame_num"]
            if p["idr"] or p["kind"] == "I":
                # The screen-content decoder starts a new sequence at every I picture.
                self.reset_refs()
                self.prev_ref_fn = fn
            elif self.gaps:
                self.fill_gap(fn)
            pic = Picture(self.mbw, self.mbh)
            pic.frame_num, pic.layer = fn, p["layer"]
            refs = self.list0(fn, p) if p["kind"] == "P" else []
            ref0 = refs[0] if refs else None
            log = []
            try:
                slices, count = self.code_picture(p, pic, ref0, fn)
                result = 0
            except TextError as e:
                slices, count, result = e.args[0], 0, e.args[1]
            nals += slices
            if result == 0:
                pic.text_flag = 1 if count * 100 >= self.mbw * self.mbh * 5 else 0
                frames.append(pic.i420())
                if p["ref"]:
                    self.mark(pic, p, log)
                fn = (fn + 1) % self.max_frame_num() if p["ref"] else fn
            log = log[:63]  # the decoder's log keeps 63 entries and its closing one
            mm = ";".join(",".join(str(x) for x in op) for op in log) or "-"
            meta.append("picture %d result %d text_count %d text_flag %d mmco %s layer %d"
                        % (number, result, count, pic.text_flag, mm, p["layer"]))
        return annexb(nals), b"".join(frames), "\n".join(meta) + "\n"

    def slice_header(self, p, first_mb, fn, idr_id):
        w = BitWriter()
        kind = p["kind"]
        nal_type = 5 if p["idr"] else 1
        w.u(8, (p["ref"] << 5) | nal_type)
        w.ue(first_mb).ue(7 if kind == "I" else 5).ue(0).u(self.log2_mfn, fn)
        if p["idr"]:
            w.ue(idr_id)
        if kind == "P":
            n = p["num_ref_idx"]
            if n is not None:
                w.u(1, 1).ue(n - 1)
            else:
                w.u(1, 0)
            mod = p["modification"]
            if mod:
                w.u(1, 1)
                for idc, val in mod:
                    w.ue(idc).ue(val)
                w.ue(3)
            else:
                w.u(1, 0)
        if p["ref"]:
            if p["idr"]:
                w.u(1, 0).u(1, p["long_term"])
            elif p["mmco"] is None:
                w.u(1, 0)
            else:
                w.u(1, 1)
                for op in p["mmco"]:
                    w.ue(op[0])
                    for a in op[1:]:
                        w.ue(a)
                w.ue(0)
        if self.cabac and kind == "P":
            w.ue(p["cabac_init_idc"])
        qp = p["qp"] if p["qp"] is not None else self.pic_init_qp
        w.se(qp - self.pic_init_qp)
        w.ue(p["deblock"])
        if p["deblock"] != 1:
            w.se(0).se(0)
        return w, qp

    def code_picture(self, p, pic, ref0, fn):
        mbw, mbh = self.mbw, self.mbh
        total = mbw * mbh
        mbs = p["mbs"]
        assert len(mbs) == total
        starts = list(p["slices"]) + [total]
        types = [None] * total
        slice_of = [0] * total
        for s in range(len(starts) - 1):
            for a in range(starts[s], starts[s + 1]):
                slice_of[a] = s
        states = [None] * total
        count = 0
        out = []
        for s in range(len(starts) - 1):
            w, qp = self.slice_header(p, starts[s], fn, 0)
            enc = None
            if self.cabac:
                w.align(1)
                enc = CabacEncoder(w)
                sym = CabacSymbols(enc)
                if p["kind"] == "I":
                    ctx = {i: init_ctx(m, n, qp) for i, (m, n) in enumerate(MN_0_10)}
                else:
                    ctx = {11 + i: init_ctx(m, n, qp) for i, (m, n) in enumerate(MN_11_20[p["cabac_init_idc"]])}
                text_mb_ctx = [Ctx(b) for b in TEXT_MB_CTX]
            else:
                sym = CavlcSymbols(w)
            skip_run = 0
            try:
                for a in range(starts[s], starts[s + 1]):
                    x, y = a % mbw, a // mbw
                    left = a - 1 if x > 0 and slice_of[a - 1] == s and a - 1 >= starts[s] else None
                    top = a - mbw if y > 0 and slice_of[a - mbw] == s else None
                    mb = mbs[a]
                    kind = mb[0]
                    last = a == starts[s + 1] - 1
                    if self.cabac:
                        if p["kind"] == "P":
                            inc = sum(1 for nb in (left, top) if nb is not None and types[nb] != "skip")
                            enc.decision(ctx[11 + inc], 1 if kind == "skip" else 0)
                        if kind != "skip":
                            if p["kind"] == "P":
                                enc.decision(ctx[14], 1)  # intra prefix
                            if self.text_bits:
                                inc = sum(1 for nb in (left, top) if nb is not None and types[nb] == "text")
                                enc.decision(text_mb_ctx[inc], 1 if kind == "text" else 0)
                            if kind != "text":
                                if p["kind"] == "I":
                                    inc = sum(1 for nb in (left, top) if nb is not None)
                                    enc.decision(ctx[3 + inc], 1)
                                else:
                                    enc.decision(ctx[17], 1)
                                enc.terminate(1)  # I_PCM
                    else:
                        if p["kind"] == "P":
                            if kind == "skip":
                                skip_run += 1
                                if last:
                                    w.ue(skip_run)
                            else:
                                w.ue(skip_run)
                                skip_run = 0
                        if kind != "skip":
                            base = 0 if p["kind"] == "I" else 5
                            w.ue(base + (26 if kind == "text" else 25))
                    types[a] = kind
                    if kind == "skip":
                        if ref0 is None:
                            raise ValueError("P_Skip without a reference")
                        for pl in range(3):
                            n = 16 if pl == 0 else 8
                            pw = pic.plane_width(pl)
                            for r in range(n):
                                o = (y * n + r) * pw + x * n
                                pic.planes[pl][o:o + n] = ref0.planes[pl][o:o + n]
                        if ref0.text_flag:
                            count += 1
                    elif kind == "pcm":
                        w.align(0)  # pcm_alignment_zero_bit (after the engine's flush in CABAC)
                        rng = random.Random(mb[1])
                        for pl in range(3):
                            n = 16 if pl == 0 else 8
                            pw = pic.plane_width(pl)
                            for r in range(n):
                                for c in range(n):
                                    v = rng.randrange(256) if len(mb) < 3 else mb[2][pl]
                                    pic.planes[pl][(y * n + r) * pw + x * n + c] = v
                                    w.u(8, v)
                        if self.cabac:
                            enc.start()
                    else:
                        left_text = left is not None and types[left] == "text"
                        top_text = top is not None and types[top] == "text"
                        diffs = []
                        cur = []
                        for pl in range(3):
                            prev = states[left][pl] if left_text else None
                            coder = PlaneCoder(sym, pic, pl, x, y, prev, left_text, top_text)
                            try:
                                cur.append(coder.code(mb[1][pl]))
                            except TextError:
                                raise TextError(None, coder.errors[0])
                            diffs.append(coder.max_diff)
                        states[a] = cur
                        if diffs[0] < 64 and (diffs[1] > 8 or diffs[2] > 8):
                            count += 1
                    if self.cabac:
                        enc.terminate(1 if last else 0)
            except TextError as e:
                # The macroblock fails the slice; what follows it is not read.
                if self.cabac:
                    enc.terminate(1)
                else:
                    w.trailing()
                w.align(0)
                out.append(w.data())
                raise TextError(out, e.args[1])
            if not self.cabac:
                w.trailing()
            else:
                w.align(0)
            out.append(w.data())
        return out, count


# ---------------------------------------------------------------------------- content helpers


def glyph_plane(n, rng, colours):
    """An N x N plane of a few colours laid out like text on a background."""
    bg = colours[0]
    rows = [[bg] * n for _ in range(n)]
    for _ in range(rng.randrange(1, 4)):
        c = rng.choice(colours[1:]) if len(colours) > 1 else bg
        x0, y0 = rng.randrange(n), rng.randrange(n)
        for k in range(rng.randrange(2, n)):
            if rng.random() < 0.5:
                x0 = min(n - 1, x0 + 1)
            else:
                y0 = min(n - 1, y0 + 1)
            rows[y0][x0] = c
    return rows


def two_colour_plane(n, rng, c0, c1):
    return [[c1 if rng.random() < 0.3 else c0 for _ in range(n)] for _ in range(n)]


def random_text_mb(rng, left_is_text):
    """A text macroblock of mixed plane kinds (deterministic by rng)."""
    planes = []
    for pl in range(3):
        n = 16 if pl == 0 else 8
        kind = rng.randrange(8)
        if kind == 0:
            planes.append(fill_spec(rng.randrange(256)))
        elif kind == 1 and left_is_text:
            planes.append({"mode": "rows", "mask": "all", "fill": "copy", "colour": 5})
        elif kind == 2:
            m = rng.randrange(1, 1 << n)
            cnt = bin(m).count("1")
            samples = two_colour_plane(n, rng, 20, 230)
            planes.append({"mode": rng.choice(["rows", "cols"]), "mask": m, "fill": "ramp",
                           "lines": [(rng.randrange(256), rng.randrange(-255, 256)) for _ in range(cnt)],
                           "rest": ("bitmap", 20, 230, samples)})
        elif kind == 3:
            planes.append({"mode": "none", "rest": ("bitmap", 0, 255, two_colour_plane(n, rng, 0, 255))})
        elif kind == 4:
            m = rng.randrange(1, (1 << n) - 1)
            cnt = bin(m).count("1")
            fill = "solid" if cnt > 1 else "ramp"
            lines = [rng.randrange(256) for _ in range(cnt)] if fill == "solid" else [(rng.randrange(256), 0)]
            planes.append({"mode": rng.choice(["rows", "cols"]), "mask": m, "fill": fill, "lines": lines,
                           "rest": ("palette", glyph_plane(n, rng, [200, 30, 90, 140]))})
        elif kind == 5:
            planes.append({"mode": "none", "rest": ("palette", glyph_plane(n, rng, [rng.randrange(256) for _ in
                                                                                  range(rng.randrange(1, 6))]))})
        elif kind == 6:
            m = rng.randrange(1, (1 << n) - 1)
            cnt = bin(m).count("1")
            planes.append({"mode": "rows", "mask": m, "fill": "single" if cnt > 1 else "ramp",
                           "colour": 77, "lines": [(77, 3)],
                           "rest": ("bitmap", 10, 240, two_colour_plane(n, rng, 10, 240))})
        else:
            planes.append({"mode": "cols", "mask": "all", "fill": "solid",
                           "lines": [rng.randrange(256) for _ in range(n)]})
    return ("text", planes)


# ---------------------------------------------------------------------------- cases


def text_free(cabac, slices, deblock, qp=26, idc=0):
    s = Stream(4, 3, cabac=cabac, text_bits=0, num_ref_frames=2, pic_init_qp=qp)
    total = 12
    s.picture("I", [("pcm", 100 + a) for a in range(total)], slices=slices, deblock=deblock)
    s.picture("P", [("skip",) if a % 3 else ("pcm", 200 + a) for a in range(total)], slices=slices,
              deblock=deblock, cabac_init_idc=idc)
    s.picture("P", [("skip",)] * total, slices=slices, deblock=deblock, cabac_init_idc=idc)
    s.picture("P", [("pcm", 300 + a) if a in (0, 5, 11) else ("skip",) for a in range(total)],
              slices=slices, deblock=deblock, cabac_init_idc=(idc + 2) % 3)
    s.picture("P", [("skip",) if a % 2 else ("pcm", 400 + a) for a in range(total)],
              slices=slices, deblock=deblock, cabac_init_idc=(idc + 1) % 3, qp=qp + 4 if deblock == 1 else qp - 4)
    return s


def one_mb(cabac, planes, kind="I", mbw=1, mbh=1):
    s = Stream(mbw, mbh, cabac=cabac)
    s.picture(kind, [("text", planes)])
    return s


def rng_bits_plane(n, seed):
    rng = random.Random(seed)
    return two_colour_plane(n, rng, 40, 180)


def part_examples(cabac):
    """The text syntax's worked examples in one picture of 8 x 2 macroblocks."""
    s = Stream(8, 2, cabac=cabac)
    bm16 = rng_bits_plane(16, 1)
    bm8 = rng_bits_plane(8, 2)
    row = [
        # 0: the fill with 200 (nothing else read)
        ("text", [fill_spec(200), fill_spec(128), fill_spec(128)]),
        # 1: one flagged luma row, colour 100 slope 16 (with a left text neighbour: a delta on the
        #    left sample); chroma row 50 slope -32; the rest a two-colour bitmap
        ("text", [{"mode": "rows", "mask": 1 << 3, "fill": "ramp", "lines": [(100, 16)],
                   "rest": ("bitmap", 40, 180, bm16)},
                  {"mode": "rows", "mask": 1, "fill": "ramp", "lines": [(50, -32)],
                   "rest": ("bitmap", 40, 180, bm8)},
                  fill_spec(9)]),
        # 2: after a text neighbour with a one-line mask: the line mask 0 and 15 (rows)
        ("text", [{"mode": "rows", "mask": 0x8001, "fill": "solid", "lines": [10, 250],
                   "rest": ("bitmap", 40, 180, bm16)},
                  {"mode": "cols", "mask": 0x81, "fill": "ramp", "lines": [(5, 100), (250, -100)],
                   "rest": ("palette", glyph_plane(8, random.Random(3), [1, 2, 3]))},
                  fill_spec(10)]),
        # 3: index map with a one-entry palette holding the reference colour: an escape
        ("text", [{"mode": "none", "rest": ("palette", [[7] * 16] + [[7] * 15 + [99]] + [[99] * 16] * 14)},
                  {"mode": "none", "rest": ("palette", [[5, 6, 7, 8, 5, 6, 7, 8]] * 8)},
                  {"mode": "none", "rest": ("palette", glyph_plane(8, random.Random(4), [50, 60, 70, 80, 90]))}]),
        # 4: two text macroblocks in a row with all-one bitmap lines (one colour throughout)
        ("text", [{"mode": "none", "rest": ("bitmap", 33, 44, [[44] * 16] * 16)},
                  {"mode": "none", "rest": ("bitmap", 33, 44, [[33] * 8] * 8)},
                  fill_spec(12)]),
        ("text", [{"mode": "none", "rest": ("bitmap", 33, 44, [[44] * 16] * 16)},
                  {"mode": "rows", "mask": "all", "fill": "copy", "colour": 5},
                  {"mode": "rows", "mask": "all", "fill": "copy", "colour": 5}]),
        # 6: a non-text neighbour, then 7: text with the low contexts
        ("pcm", 6),
        ("text", [{"mode": "cols", "mask": 0xF0F0, "fill": "single", "colour": 66,
                   "rest": ("bitmap", 66, 1, [[66 if (c >> 2) & 1 else 1 for c in range(16)] for _ in range(16)])},
                  fill_spec(70), fill_spec(80)]),
    ]
    row2 = []
    for a in range(8):
        if a % 4 == 0:
            row2.append(("pcm", 60 + a))
        elif a == 1:
            # After a non-text neighbour, so without reference: luma row 5 is 100 with slope 16,
            # chroma row 2 is 50 with slope -32
            row2.append(("text", [{"mode": "rows", "mask": 1 << 5, "fill": "ramp", "lines": [(100, 16)],
                                   "rest": ("bitmap", 40, 180, bm16)},
                                  {"mode": "rows", "mask": 1 << 2, "fill": "ramp", "lines": [(50, -32)],
                                   "rest": ("palette", glyph_plane(8, random.Random(8), [50, 7]))},
                                  fill_spec(3)]))
        else:
            row2.append(("text", [{"mode": "cols", "mask": "all", "fill": "copy", "colour": 5},
                                  {"mode": "cols", "mask": 0x3C, "fill": "solid", "lines": [1, 2, 3, 4],
                                   "rest": ("palette", glyph_plane(8, random.Random(a), [9, 19, 29]))},
                                  {"mode": "rows", "mask": "all", "fill": "copy", "colour": 5} if a % 4 != 1
                                  else fill_spec(3)]))
    s.picture("I", row + row2)
    # A P picture: skips, an intra text macroblock read as mb_type 31, an I_PCM.
    s.picture("P", [("skip",)] * 3 + [("text", [fill_spec(1), fill_spec(2), fill_spec(3)])] + [("skip",)] * 4
              + [("pcm", 99)] + [("skip",)] * 7)
    return s


def slope_error(cabac, slope):
    return one_mb(cabac, [{"mode": "rows", "mask": 1, "fill": "ramp", "lines": [(10, slope)],
                           "rest": ("bitmap", 0, 1, [[0] * 16] * 16)}, fill_spec(1), fill_spec(2)])


def mask_error(cabac):
    return one_mb(cabac, [{"mode": "rows", "mask": 0, "rest": None}, fill_spec(1), fill_spec(2)])


def counted_picture(cabac, mbw, mbh, counted, seed):
    """A picture of text macroblocks of which `counted` carry chroma detail over flat luma."""
    rng = random.Random(seed)
    s = Stream(mbw, mbh, cabac=cabac)
    total = mbw * mbh
    picks = set(rng.sample(range(total), counted))
    mbs = []
    for a in range(total):
        if a in picks:
            if rng.random() < 0.5:
                cb = {"mode": "none", "rest": ("bitmap", 10, 200, two_colour_plane(8, rng, 10, 200))}
            else:
                cb = {"mode": "none", "rest": ("palette", glyph_plane(8, rng, [10, 100, 20]))}
            mbs.append(("text", [fill_spec(90), cb, fill_spec(128)]))
        else:
            # Flat or with luma detail above 63: neither counts.
            if a % 7 == 3:
                mbs.append(("text", [{"mode": "none", "rest": ("bitmap", 0, 255, two_colour_plane(16, rng, 0, 255))},
                                     {"mode": "none", "rest": ("bitmap", 0, 100, two_colour_plane(8, rng, 0, 100))},
                                     fill_spec(128)]))
            else:
                mbs.append(("text", [fill_spec(90), fill_spec(128), fill_spec(128)]))
    s.picture("I", mbs)
    return s


def mixed_stream(cabac, mbw, mbh, frames, seed, slices=(0,), deblock=1, qp=26):
    rng = random.Random(seed)
    s = Stream(mbw, mbh, cabac=cabac, num_ref_frames=1, pic_init_qp=qp)
    total = mbw * mbh
    for f in range(frames):
        mbs = []
        for a in range(total):
            r = rng.random()
            prev_text = bool(mbs) and mbs[-1][0] == "text" and a % mbw != 0
            if f > 0 and r < 0.5:
                mbs.append(("skip",))
            elif r < 0.9:
                mbs.append(random_text_mb(rng, prev_text))
            else:
                mbs.append(("pcm", rng.randrange(1 << 30)))
        s.picture("I" if f == 0 else "P", mbs, slices=list(slices), deblock=deblock,
                  cabac_init_idc=f % 3)
    return s


def screen_stream(cabac, mbw, mbh, frames, seed):
    """Screen-like pictures for the benchmark: text lines on flat areas, a changing region."""
    rng = random.Random(seed)
    s = Stream(mbw, mbh, cabac=cabac, num_ref_frames=1)
    total = mbw * mbh
    for f in range(frames):
        mbs = []
        for a in range(total):
            x, y = a % mbw, a // mbw
            left_text = bool(mbs) and mbs[-1][0] == "text" and x != 0
            if f > 0 and not (y % 8 == f % 8):
                mbs.append(("skip",))
            elif (x + y) % 5 == 0:
                mbs.append(("text", [fill_spec(235), fill_spec(128), fill_spec(128)]))
            elif left_text and (x + y) % 5 == 1:
                mbs.append(("text", [{"mode": "rows", "mask": "all", "fill": "copy", "colour": 5}] * 3))
            else:
                mbs.append(("text", [
                    {"mode": "none", "rest": ("bitmap", 235, 16, two_colour_plane(16, rng, 235, 16))},
                    {"mode": "none", "rest": ("palette", glyph_plane(8, rng, [128, 100, 160]))},
                    fill_spec(128)]))
        s.picture("I" if f == 0 else "P", mbs)
    return s


def refs_stream(cabac):
    """Reference marking through the slice headers: MMCO lists, a frame_num gap, layer tags."""
    s = Stream(2, 2, cabac=cabac, num_ref_frames=5, gaps=1)
    counted = ("text", [fill_spec(9), {"mode": "none", "rest": ("bitmap", 40, 180, rng_bits_plane(8, 5))},
                        fill_spec(7)])
    # Pictures by frame_num; none counts a text macroblock except 1, and skips that refer to it.
    s.picture("I", [("text", [fill_spec(9), fill_spec(8), fill_spec(7)]), ("pcm", 1), ("pcm", 2),
                    ("text", [fill_spec(19), fill_spec(18), fill_spec(17)])], layer=0)
    s.picture("P", [("skip",), counted, ("skip",), ("skip",)], layer=1)
    s.picture("P", [("skip",)] * 3 + [("pcm", 5)], layer=2)
    # frame_num 3: long-term indices below 2; frame_num 0 (difference 2) becomes long-term 0
    s.picture("P", [("pcm", 6), ("pcm", 7), ("pcm", 8), ("pcm", 9)], mmco=[(4, 2), (3, 2, 0)], layer=1)
    # frame_num 4: drops frame_num 2 (difference 1) and marks itself long-term 1
    s.picture("P", [("skip",), ("pcm", 8), ("skip",), ("skip",)], mmco=[(1, 1), (6, 1)], layer=3)
    # A gap: frame_num 4 -> 6 (gap frame 5 made); the list is modified to start with long-term 1
    s.picture("P", [("skip",)] * 4, frame_num=6, modification=[(2, 1)], layer=0)
    # Long-term 0 removed; the list starts with frame_num 3 (difference 4), a picture without text
    s.picture("P", [("skip",), ("skip",), ("pcm", 11), ("skip",)], mmco=[(2, 0)], modification=[(0, 3)],
              layer=2)
    # 63 operations, the last a long-term marking that overfills the lists: the victim is the gap
    # frame, and its removal no longer fits the log
    s.picture("P", [("skip",)] * 4, mmco=[(2, 7)] * 61 + [(4, 3), (6, 2)], layer=2)
    s.picture("P", [("pcm", 12), ("skip",), ("skip",), ("skip",)], layer=4)
    # Overfilling long-term markings: the victim is the last short-term picture of the current
    # layer (frame_num 7, not the oldest), then of the most frequent layer (a later layer wins a tie)
    s.picture("P", [("skip",)] * 4, mmco=[(4, 4), (6, 3)], layer=2)
    s.picture("P", [("skip",)] * 4, mmco=[(4, 5), (6, 4)], layer=3)
    s.picture("P", [("skip",), ("pcm", 13), ("skip",), ("skip",)], layer=0)
    return s


CASES = {}


def case(name):
    def reg(f):
        CASES[name] = f
        return f
    return reg


for _cabac, _e in ((False, "cavlc"), (True, "cabac")):
    for _sl, _sn in (([0], "one"), ([0, 5, 9], "three")):
        for _db, _dn in ((1, "nodeblock"), (0, "deblock")):
            CASES["plain_%s_%s_%s" % (_e, _sn, _dn)] = (
                lambda c=_cabac, sl=_sl, db=_db: text_free(c, sl, db, qp=30 if db == 0 else 26,
                                                           idc=len(sl) % 3))
    CASES["examples_" + _e] = lambda c=_cabac: part_examples(c)
    CASES["slope_m256_" + _e] = lambda c=_cabac: slope_error(c, -256)
    CASES["slope_300_" + _e] = lambda c=_cabac: slope_error(c, 300)
    CASES["mask_zero_" + _e] = lambda c=_cabac: mask_error(c)
    CASES["mixed_" + _e] = lambda c=_cabac: mixed_stream(c, 6, 4, 4, 11)
    CASES["mixed_slices_" + _e] = lambda c=_cabac: mixed_stream(c, 22, 18, 3, 12, slices=(0, 50, 131, 300))
    CASES["mixed_deblock_" + _e] = lambda c=_cabac: mixed_stream(c, 6, 4, 3, 13, deblock=0, qp=30)
    CASES["text408_" + _e] = lambda c=_cabac: counted_picture(c, 120, 68, 408, 21)
    CASES["text99_" + _e] = lambda c=_cabac: counted_picture(c, 80, 45, 99, 22)
    CASES["refs_" + _e] = lambda c=_cabac: refs_stream(c)
    CASES["screen1080_" + _e] = lambda c=_cabac: screen_stream(c, 120, 68, 3, 31)
CASES["slope_max_cavlc"] = lambda: slope_error(False, 2 ** 31 - 1)


def write_case(name, out):
    stream, yuv, meta = CASES[name]().write()
    with open(out + ".264", "wb") as f:
        f.write(stream)
    with open(out + ".yuv", "wb") as f:
        f.write(yuv)
    with open(out + ".txt", "w", encoding="utf-8") as f:
        f.write(meta)


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        print("\n".join(sorted(CASES)))
        return 0
    if len(argv) == 4 and argv[1] == "write" and argv[2] in CASES:
        write_case(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        os.makedirs(argv[2], exist_ok=True)
        for name in sorted(CASES):
            if "1080" in name or "408" in name or "99" in name or "mixed_slices" in name:
                continue  # large pictures: slow to fuzz
            stream, _, _ = CASES[name]().write()
            with open(os.path.join(argv[2], name + ".264"), "wb") as f:
                f.write(stream)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
