#!/usr/bin/env python3
"""Encodes the H.264 stream matrix the decoder is compared on (codec/tests/h264_matrix.txt).

  h264_matrix.py list                      the cases, one suite/name a line
  h264_matrix.py encode SUITE/NAME OUT     encode one case into OUT (sources cached beside OUT)
  h264_matrix.py all DIR                   encode every case into DIR with ffmpeg's decoding of
                                           each (NAME.264 and NAME.yuv, raw I420 frames in
                                           decode order)

  h264_matrix.py size SUITE/NAME           the case's picture size, WIDTHxHEIGHT

Needs x264, ffmpeg (with libx264) and gst-launch-1.0 with the openh264 plugin on the PATH, or
named by the X264, FFMPEG and GST_LAUNCH environment variables. Streams have no B frames, so
ffmpeg's output order is the decode order. A source is a name, optionally with its size
("testsrc2:1366x768"); without one it is 352x288. ffmpeg's reference frames are its native
output (yuv420p, or yuvj420p for full-range streams), never range-converted.
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MATRIX = os.path.join(HERE, "..", "..", "codec", "tests", "h264_matrix.txt")
WIDTH, HEIGHT = 352, 288
SOURCES = {
    "testsrc2": (12, ""),
    "fade": (16, "fade=in:0:16"),
}


def tool(name, default):
    return os.environ.get(name) or default


def cases():
    out = []
    with open(MATRIX, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            suite, name, source, options = line.split(None, 3)
            out.append((suite, name, source, options))
    return out


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def source_size(source):
    """(name, width, height) of a source column."""
    if ":" not in source:
        return source, WIDTH, HEIGHT
    name, size = source.split(":", 1)
    w, h = size.split("x")
    return name, int(w), int(h)


def make_source(source, folder):
    name, width, height = source_size(source)
    path = os.path.join(folder, "h264_matrix_%s_%dx%d.yuv" % (name, width, height))
    if not os.path.exists(path):
        frames, vf = SOURCES[name]
        cmd = [tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=%dx%d:rate=25" % (width, height)]
        if vf:
            cmd += ["-vf", vf]
        cmd += ["-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", path + ".part"]
        run(cmd)
        os.replace(path + ".part", path)
    return path


def encode(case, out):
    suite, _, source, options = case
    src = make_source(source, os.path.dirname(os.path.abspath(out)))
    _, width, height = source_size(source)
    size = "%dx%d" % (width, height)
    if suite in ("cavlc", "cabac", "weightp"):
        run([tool("X264", "x264"), "--quiet", "--bframes", "0"] + shlex.split(options) +
            ["--input-res", size, "--fps", "25", "-o", out, src])
    elif suite == "libx264":
        run([tool("FFMPEG", "ffmpeg"), "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
             "yuv420p", "-s", size, "-r", "25", "-i", src, "-c:v", "libx264", "-bf", "0",
             "-x264-params", options, "-f", "h264", out])
    elif suite == "openh264":
        profile, properties = options.split(None, 1)
        run([tool("GST_LAUNCH", "gst-launch-1.0"), "-q", "filesrc", "location=" + src, "!",
             "rawvideoparse", "width=%d" % width, "height=%d" % height, "format=i420",
             "framerate=25/1", "!", "openh264enc"] + shlex.split(properties) +
            ["!", "video/x-h264,stream-format=byte-stream,profile=" + profile, "!", "filesink",
             "location=" + out])
    else:
        raise SystemExit("unknown suite " + suite)


def find(key):
    for c in cases():
        if "%s/%s" % (c[0], c[1]) == key:
            return c
    raise SystemExit("no case " + key)


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        for c in cases():
            print("%s/%s" % (c[0], c[1]))
    elif len(argv) == 3 and argv[1] == "size":
        _, width, height = source_size(find(argv[2])[2])
        print("%dx%d" % (width, height))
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
