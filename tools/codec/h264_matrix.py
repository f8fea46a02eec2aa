#!/usr/bin/env python3
"""Encodes the H.264 stream matrix the decoder is compared on (codec/tests/h264_matrix.txt).

  h264_matrix.py list                      the cases, "suite/name WIDTHxHEIGHT command" a line
  h264_matrix.py build DIR                 encode every case into DIR once: NAME.264, ffmpeg's
                                           NAME.framemd5 and NAME.cmd, and DIR/manifest.txt;
                                           a case whose command is unchanged is kept
  h264_matrix.py encode SUITE/NAME OUT     encode one case into OUT (sources cached beside OUT)
  h264_matrix.py all DIR                   encode every case into DIR with ffmpeg's decoding of
                                           each (NAME.264 and NAME.yuv, raw I420 frames in
                                           decode order)
  h264_matrix.py size SUITE/NAME           the case's picture size, WIDTHxHEIGHT

Needs x264, ffmpeg (with libx264), gst-launch-1.0 with the openh264 plugin and the matrix's own
OpenH264 encoding program (codec/tests/oh264_encode.cc) on the PATH, or named by the X264,
FFMPEG, GST_LAUNCH and OH264_ENCODE environment variables. Streams have no B frames, so ffmpeg's
output order is the decode order. A source is a name, optionally with its size and frame count
("testsrc2:1366x768", "life:720x576:6"); without them it is 352x288 with the source's frames.
ffmpeg's reference frames are its native output (yuv420p, or yuvj420p for full-range streams),
never range-converted.

A "sweep" line (sweep PREFIX COUNT SEED) stands for COUNT x264 cases drawn from the seeded
generator below; each case's full x264 command is in the manifest, so a failing case can be
rebuilt by hand.
"""
import concurrent.futures
import hashlib
import os
import random
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "..", "codec", "tests")
MATRIX = os.path.join(TESTS, "h264_matrix.txt")
WIDTH, HEIGHT = 352, 288
# Name: (frames, filter graph of the source, extra filter).
SOURCES = {
    "testsrc2": (12, "testsrc2=size=%dx%d:rate=25", ""),
    "fade": (16, "testsrc2=size=%dx%d:rate=25", "fade=in:0:16"),
    # Busy content: single-sample edges everywhere, many intra macroblocks in P pictures.
    "life": (20, "life=size=%dx%d:rate=25:seed=7:ratio=0.3:mold=20:life_color=#e0c080:death_color=#203040", ""),
}
X264_FIXED = ["--quiet", "--no-progress", "--bframes", "0", "--threads", "1"]


def tool(name, default):
    return os.environ.get(name) or default


def resolve_files(options):
    """Options naming a file of codec/tests (a scaling-matrix file) get its absolute path."""
    out = []
    for word in shlex.split(options):
        path = os.path.join(TESTS, word)
        out.append(os.path.abspath(path) if "." in word and os.path.isfile(path) else word)
    return " ".join(shlex.quote(w) for w in out)


def sweep_cases(prefix, count, seed):
    """COUNT x264 cases over the decoder's coding tools, drawn from random.Random(SEED)."""
    rng = random.Random(seed)
    sizes = ["176x144", "160x96", "208x120", "178x98", "146x82", "128x80", "240x136", "96x64"]
    out = []
    for i in range(count):
        o = []
        profile = rng.choice(["baseline", "main", "high"])
        o += ["--profile", profile]
        if profile != "baseline" and rng.random() < 0.4:
            o.append("--no-cabac")
        if profile == "high":
            o.append(rng.choice(["--8x8dct", "--no-8x8dct"]))
            o += ["--cqm", "flat"] if rng.random() < 0.6 else (
                ["--cqm", "jvt"] if rng.random() < 0.5 else ["--cqmfile", "cqm_far.cfg"])
        refs = rng.choice([1, 1, 2, 3, 4, 6, 8, 16])
        o += ["--ref", str(refs)]
        if profile != "baseline":
            o += ["--weightp", str(rng.choice([0, 1, 2]))]
        r = rng.random()
        if r < 0.2:
            o.append("--no-deblock")
        elif r < 0.5:
            o += ["--deblock", "%d:%d" % (rng.randint(-6, 6), rng.randint(-6, 6))]
        r = rng.random()
        if r < 0.15:
            o += ["--slices", str(rng.randint(2, 9))]
        elif r < 0.3:
            o += ["--slice-max-size", str(rng.choice([120, 200, 400]))]
        elif r < 0.4:
            o += ["--slice-max-mbs", str(rng.choice([1, 3, 11, 40]))]
        if rng.random() < 0.25:
            o.append("--constrained-intra")
        if rng.random() < 0.15:
            o.append("--intra-refresh")
        o += ["--keyint", str(rng.choice([1, 3, 5, 8, 250]))]
        r = rng.random()
        if r < 0.1:
            o += ["--crf", "1", "--qpmin", "0", "--qpmax", "0"]
        elif r < 0.2:
            o += ["--qp", "51"]
        elif r < 0.55:
            o += ["--qp", str(rng.randint(1, 50))]
        else:
            o += ["--crf", str(rng.randint(10, 40))]
        if rng.random() < 0.4:
            o += ["--chroma-qp-offset", str(rng.randint(-12, 12))]
        o += ["--partitions", rng.choice(["none", "p8x8,i4x4", "all"])]
        o += ["--subme", str(rng.randint(1, 9)), "--me", rng.choice(["dia", "hex", "umh"])]
        o += ["--aq-mode", str(rng.randint(0, 2)), "--trellis", str(rng.randint(0, 2))]
        if rng.random() < 0.3:
            o.append("--no-dct-decimate")
        if rng.random() < 0.3:
            o.append("--no-fast-pskip")
        source = "%s:%s:%d" % (rng.choice(["testsrc2", "life", "fade"]), rng.choice(sizes), rng.randint(6, 12))
        suite = "cabac" if profile != "baseline" and "--no-cabac" not in o else "cavlc"
        out.append(("sweep", "%s%02d_%s" % (prefix, i, suite), source, " ".join(o)))
    return out


def cases():
    out = []
    with open(MATRIX, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split(None, 3)
            if words[0] == "sweep":
                out += sweep_cases(words[1], int(words[2]), int(words[3]))
                continue
            suite, name, source, options = words
            out.append((suite, name, source, options))
    return out


def run(cmd):
    """Runs a tool quietly; its messages go out only when it fails."""
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        raise subprocess.CalledProcessError(done.returncode, cmd)


def source_size(source):
    """(name, width, height, frames) of a source column."""
    parts = source.split(":")
    name = parts[0]
    width, height = WIDTH, HEIGHT
    if len(parts) > 1:
        w, h = parts[1].split("x")
        width, height = int(w), int(h)
    frames = int(parts[2]) if len(parts) > 2 else SOURCES[name][0]
    return name, width, height, frames


def make_source(source, folder):
    name, width, height, frames = source_size(source)
    _, graph, vf = SOURCES[name]
    path = os.path.join(folder, "h264_matrix_%s_%dx%d_%d.yuv" % (name, width, height, frames))
    if not os.path.exists(path):
        cmd = [tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph % (width, height)]
        if vf:
            cmd += ["-vf", vf]
        cmd += ["-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path + ".part%d" % os.getpid()]
        run(cmd)
        os.replace(path + ".part%d" % os.getpid(), path)
    return path


def command(case, src, out):
    """The encoder's command line of a case."""
    suite, _, source, options = case
    _, width, height, frames = source_size(source)
    size = "%dx%d" % (width, height)
    if suite in ("cavlc", "cabac", "weightp", "sweep"):
        return ([tool("X264", "x264")] + X264_FIXED + shlex.split(resolve_files(options)) +
                ["--frames", str(frames), "--input-res", size, "--fps", "25", "-o", out, src])
    if suite == "libx264":
        return [tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                "yuv420p", "-s", size, "-r", "25", "-i", src, "-frames:v", str(frames), "-c:v", "libx264",
                "-bf", "0", "-threads", "1", "-x264-params", options, "-f", "h264", out]
    if suite == "openh264":
        profile, properties = options.split(None, 1)
        return [tool("GST_LAUNCH", "gst-launch-1.0"), "-q", "filesrc", "location=" + src, "!",
                "rawvideoparse", "width=%d" % width, "height=%d" % height, "format=i420",
                "framerate=25/1", "!", "openh264enc"] + shlex.split(properties) + [
                "!", "video/x-h264,stream-format=byte-stream,profile=" + profile, "!", "filesink",
                "location=" + out]
    if suite == "oh264":
        return [tool("OH264_ENCODE", "oh264_encode"), str(width), str(height), str(frames), src, out] + shlex.split(options)
    raise SystemExit("unknown suite " + suite)


def encode(case, out):
    src = make_source(case[2], os.path.dirname(os.path.abspath(out)))
    run(command(case, src, out))


def find(key):
    for c in cases():
        if "%s/%s" % (c[0], c[1]) == key:
            return c
    raise SystemExit("no case " + key)


def size_of(case):
    _, width, height, _ = source_size(case[2])
    return "%dx%d" % (width, height)


def build_one(case, folder):
    """Encodes one case and ffmpeg's frame checksums unless its command is unchanged."""
    base = os.path.join(folder, "%s_%s" % (case[0], case[1]))
    src = os.path.join(folder, "sources")
    _, width, height, frames = source_size(case[2])
    stamp = " ".join(shlex.quote(w) for w in command(case, "SOURCE", base + ".264"))
    stamp = stamp.replace(folder, "BUILD")
    # What else makes the bytes: the source's graph and frames, the files the options name.
    stamp += "\n" + repr((SOURCES[source_size(case[2])[0]], frames, width, height))
    for word in shlex.split(resolve_files(case[3])):
        if os.path.isabs(word) and os.path.isfile(word):
            with open(word, "rb") as f:
                stamp += "\n" + hashlib.md5(f.read()).hexdigest()
    try:
        with open(base + ".cmd", encoding="utf-8") as f:
            if f.read() == stamp and os.path.exists(base + ".framemd5") and os.path.exists(base + ".264"):
                return
    except OSError:
        pass
    for ext in (".cmd", ".framemd5"):
        if os.path.exists(base + ext):
            os.remove(base + ext)
    path = make_source(case[2], src)
    run(command(case, path, base + ".264"))
    run([tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-threads", "1", "-i", base + ".264",
         "-fps_mode", "passthrough", "-f", "framemd5", base + ".framemd5.part"])
    os.replace(base + ".framemd5.part", base + ".framemd5")
    with open(base + ".cmd", "w", encoding="utf-8") as f:
        f.write(stamp)


def build(folder):
    folder = os.path.abspath(folder)
    os.makedirs(os.path.join(folder, "sources"), exist_ok=True)
    all_cases = cases()
    # Sources first (one writer each), then the encodes side by side.
    for source in sorted({c[2] for c in all_cases}):
        make_source(source, os.path.join(folder, "sources"))
    jobs = max(1, min(4, os.cpu_count() or 1))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(build_one, c, folder): c for c in all_cases}
        for f, c in futures.items():
            try:
                f.result()
            except subprocess.CalledProcessError as e:
                failed.append("%s/%s: %s" % (c[0], c[1], " ".join(shlex.quote(w) for w in e.cmd)))
    if failed:
        sys.stderr.write("encoding failed:\n  " + "\n  ".join(failed) + "\n")
        return 1
    with open(os.path.join(folder, "manifest.txt.part"), "w", encoding="utf-8") as f:
        for c in all_cases:
            base = "%s_%s" % (c[0], c[1])
            src = make_source(c[2], os.path.join(folder, "sources"))
            line = " ".join(shlex.quote(w) for w in command(c, src, os.path.join(folder, base + ".264")))
            f.write("%s %s %s %s\n" % (c[0], c[1], size_of(c), line))
    os.replace(os.path.join(folder, "manifest.txt.part"), os.path.join(folder, "manifest.txt"))
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        for c in cases():
            print("%s/%s %s %s" % (c[0], c[1], size_of(c), " ".join(
                shlex.quote(w) for w in command(c, "SOURCE", "OUT.264"))))
    elif len(argv) == 3 and argv[1] == "size":
        print(size_of(find(argv[2])))
    elif len(argv) == 3 and argv[1] == "build":
        return build(argv[2])
    elif len(argv) == 4 and argv[1] == "encode":
        encode(find(argv[2]), argv[3])
    elif len(argv) == 3 and argv[1] == "all":
        os.makedirs(argv[2], exist_ok=True)
        for c in cases():
            stream = os.path.join(argv[2], "%s_%s.264" % (c[0], c[1]))
            encode(c, stream)
            run([tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-threads", "1", "-i", stream,
                 "-f", "rawvideo", stream[:-4] + ".yuv"])
            print(stream)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
