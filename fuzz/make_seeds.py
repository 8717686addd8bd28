#!/usr/bin/env python3
# Writes the seed corpus of every fuzz target, one directory per target.
#
#   fuzz/make_seeds.py TOOLS_BUILD_DIR OUT_DIR
#
# TOOLS_BUILD_DIR is a build directory where the qts and qvo tools are built
# (tools/qts, tools/qvo; the ordinary build/asan does): the compiled message
# file and start-image seeds are made with them. Without the tools those
# seeds are left out. Seeds named deep_* hold thousands of nested brackets.
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGUE = os.path.join(ROOT, "messages", "pelvorn.txt")
EXAMPLE = os.path.join(ROOT, "examples", "diagnostic", "diagnostic.txt")
DEPTH = 3000

LZ_SIGNATURE = bytes([0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33])
LZ_WINDOW = 4096
LZ_START = LZ_WINDOW - 16
LZ_MATCH_MIN = 3
LZ_MATCH_MAX = 18

SCRIPTS = {
    "facts": b"pere(jean, paul).\npere(paul, luc).\n",
    "rule": b"grand_pere(X, Z) :- pere(X, Y), pere(Y, Z).\n",
    "plus_clause": b"p(X) :+ q(X, _).\n",
    "lists": b'l :- X -> [1, -2, 3.25, "texte", [a, [b]], []], longueur_liste(X, N).\n',
    "arith": b"calc(R) :- R is (1 + 2) * 3 / -4 - abs(-5), R >= 0, R != 7.\n",
    "quoted": b"'un atome'('avec espace', \"et chaine\") :- vrai.\n",
    "comment": b"# a comment # a. # another\nline # b.\n",
    "errors": b"a :- (.\n]b.\nc(.\nd :- e,\n",
    "no_end": b"p(x",
}

MESSAGES = (
    b"[@1]premier\n"
    b"[f2]deux #1 et #2\n"
    b"[e2]two #1 and #2\n"
    b"[@3]tout #c #x ##\n"
    b"[@4]" + b"long" * 300 + b"\n"
    b"[@5]etoile * et #0\r\n"
    b"[x6]mauvaise langue\n"
    b"[@5]hors ordre\n"
    b"sans crochet\n"
    b"[@99999999999]trop grand\n"
    b"[e7]a\n[f7]b\n[i7]c\n[s7]d\n[@7]e\n"
)

COMMAND_LINES = [
    b"-t 'C:\\my dir'",
    b'-t "a b" -b z',
    b"-t `open to the end",
    b"-t  x",
    b"-t",
    b"-b  x",
    b"-b x -i y -c z -d /p/q",
    b"-b first -b second",
    b"-q -b after",
    b"-cofoobar -b q",
    b"-cofoobar-b q",
    b"-bx y",
    b"-r -b go",
    b"-co12",
    b"-g 10 20 300 200 -b x",
    b"-g 10 x 300 200 -b later",
    b"-g 1 2 40000 4",
    b"-gd -b y",
    b"-lf -li -ls -l x -lz -l",
    b"-z /tmp/qtx -y /home/h",
    b"-b " + b"x" * 300 + b" -t '" + b"y" * 300 + b"'",
    b"-lf -t my dir -b  -d /programme",
]


def write(out, target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def lz_compress(data):
    """Greedy LZSS in the expansion's format, over a window kept as the
    expansion keeps it (starting filled with spaces)."""
    out = bytearray(LZ_SIGNATURE + b"A" + b"x" + struct.pack("<I", len(data)))
    window = bytearray(b" " * LZ_WINDOW)
    pos = LZ_START
    i = 0
    while i < len(data):
        control_at = len(out)
        out.append(0)
        for bit in range(8):
            if i >= len(data):
                break
            best_len, best_at = 0, 0
            for start in range(LZ_WINDOW):
                k = 0
                while k < LZ_MATCH_MAX and i + k < len(data):
                    # A match may run into the bytes it writes itself.
                    rel = (start + k - pos) % LZ_WINDOW
                    c = data[i + rel] if rel < k else window[(start + k) % LZ_WINDOW]
                    if c != data[i + k]:
                        break
                    k += 1
                if k > best_len:
                    best_len, best_at = k, start
                if best_len == LZ_MATCH_MAX:
                    break
            if best_len >= LZ_MATCH_MIN:
                out += bytes([best_at & 0xFF, ((best_at >> 4) & 0xF0) | (best_len - LZ_MATCH_MIN)])
                n = best_len
            else:
                out[control_at] |= 1 << bit
                out.append(data[i])
                n = 1
            for _ in range(n):
                window[pos] = data[i]
                pos = (pos + 1) % LZ_WINDOW
                i += 1
    return bytes(out)


def qts_by_hand(category):
    """A compiled message file of one category holding one message."""
    text = b"bonjour #1"
    table = 8 + len(text)
    body = struct.pack("<iiiii", 1, category, 1, 1, 5) + struct.pack("<iii", 0, len(text), 8)
    return struct.pack("<ii", 2, table) + text + body


def fixed_records(offset, size, records):
    """A fixed-record message file: a 16-byte header (a word, then the offset
    of the first record and the record size, 16 bits each), records padded
    with blanks."""
    head = struct.pack("<IHH", 0, offset, size).ljust(16, b"\0").ljust(offset, b"\0")
    return head + b"".join(r.ljust(size, b" ")[:size] for r in records)


def run_tool(tool, args):
    return subprocess.run([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def tool_seeds(tools, out):
    qts = os.path.join(tools, "tools", "qts")
    qvo = os.path.join(tools, "tools", "qvo")
    if not (os.access(qts, os.X_OK) and os.access(qvo, os.X_OK)):
        print("qts or qvo not built in %s: compiled seeds left out" % tools, file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as tmp:
        qts_out = os.path.join(tmp, "pelvorn.qts")
        if run_tool(qts, [CATALOGUE, qts_out]):
            data = open(qts_out, "rb").read()
            write(out, "message_file", "catalogue.qts", data)
            write(out, "message_file", "catalogue_cut.qts", data[: len(data) // 2])
        section = os.path.join(tmp, "section.txt")
        with open(section, "wb") as f:
            f.write(b"[#10]\n[@1]premier\n[f2]deux #1 et #2\n[e2]two #1 and #2\n[#12]\n[@3]tout #c\n")
        if run_tool(qts, [section, qts_out]):
            write(out, "message_file", "small.qts", open(qts_out, "rb").read())
        small = os.path.join(tmp, "petit.txt")
        with open(small, "wb") as f:
            f.write(SCRIPTS["facts"] + SCRIPTS["rule"] + SCRIPTS["lists"] + SCRIPTS["arith"])
        for name, scripts in (("diagnostic", [EXAMPLE]), ("small", [small])):
            qvo_out = os.path.join(tmp, name + ".qvo")
            if run_tool(qvo, [CATALOGUE, qvo_out] + scripts):
                data = open(qvo_out, "rb").read()
                write(out, "start_image", name + ".qvo", data)
                write(out, "start_image", name + "_cut.qvo", data[: len(data) * 2 // 3])
                for selector in range(4):
                    write(out, "kbfile", "%s_%d" % (name, selector), bytes([selector]) + data)


BLOCK = 128
TABLE_END = 23  # bank files from version 4: the section table's end


def bank_file(version, long_records):
    """A bank file of the given version (4 to 6) with one instance "fzi" of
    the plain model "fzm" and, from version 5, long_records records of the
    long-instance model "fzl"; each object in a chain of one block."""
    s16 = lambda n: struct.pack("<h", n)
    s32 = lambda n: struct.pack("<i", n)
    name = lambda t: s16(len(t)) + t
    codes = {b"fzm": 0, b"fzl": 1, b"fzs": 2, b"fzi": 3}
    chains = []
    for i in range(long_records if version >= 5 else 0):
        value = b"\x02" + s16(i) if i % 2 == 0 else b"\x0c" + s32(100000 + i)
        chains.append(b"\x14" + s16(0) + s16(1) + s32(codes[b"fzs"]) + value)
    inst = b"\x14" + s16(1) + s32(codes[b"fzs"]) + b"\x05" + s16(1) + b"\x04" + name(b"texte")
    chains.append(inst + b"\x12")
    pos = lambda k: TABLE_END + BLOCK * k
    n = len(chains)
    plain = s32(codes[b"fzm"]) + (s16(0) if version >= 5 else b"") + s16(1) + s16(1)
    plain += s32(codes[b"fzi"]) + s32(pos(n - 1)) + (s16(0) if version >= 6 else b"")
    models = [plain]
    if version >= 5 and long_records:
        entry = s32(codes[b"fzl"]) + s16(1) + s32(long_records) + s32(long_records)
        entry += s32(long_records) + b"".join(s32(pos(k)) for k in range(long_records))
        if version >= 6:
            entry += s32(long_records) + s16(0)
        models.append(entry)
    chains.append(b"\x03" + s16(len(models)) + b"".join(models))
    atoms = b"\x04" + s32(len(codes))
    for text, code in codes.items():
        atoms += (b"\x02" if text == b"fzi" else b"\x01") + s32(code) + name(text)
    chains.append(atoms + b"\x05")
    body = b""
    for data in chains:
        assert len(data) <= BLOCK - 8
        body += s32(-1) + s32(-1) + data + bytes(BLOCK - 8 - len(data))
    header = bytes([1, version, 7, 2, 1, 2, 8])
    table = s32(pos(len(chains) - 1)) + s32(pos(len(chains) - 2)) + s32(-1) + s32(0)
    return header + table + body


def main():
    if len(sys.argv) != 3:
        print("usage: make_seeds.py TOOLS_BUILD_DIR OUT_DIR", file=sys.stderr)
        return 2
    tools, out = sys.argv[1], sys.argv[2]

    write(out, "script", "diagnostic.txt", open(EXAMPLE, "rb").read())
    for name, text in SCRIPTS.items():
        write(out, "script", name + ".txt", text)
    write(out, "script", "deep_calls.txt", b"p :- " + b"f(" * DEPTH + b"x" + b")" * DEPTH + b".\n")
    write(out, "script", "deep_lists.txt", b"p(" + b"[" * DEPTH + b"]" * DEPTH + b").\n")
    write(out, "script", "deep_open.txt", b"p :- " + b"f([" * DEPTH)

    for selector in (0, 1):
        write(out, "message_text", "mixed_%d" % selector, bytes([selector]) + MESSAGES)
        with open(CATALOGUE, "rb") as f:
            section = f.read().split(b"[#12]\n")[1].split(b"[#")[0]
        write(out, "message_text", "loader_%d" % selector, bytes([selector]) + section)

    write(out, "message_file", "by_hand.qts", qts_by_hand(10))
    write(out, "message_file", "bad_category.qts", qts_by_hand(99))

    records = [b"#Bonjour *", b"#", b"#Caf\x82 * et *", b"#" * 20]
    write(out, "fixed_messages", "four.msg", fixed_records(16, 20, records))
    write(out, "fixed_messages", "offset.msg", fixed_records(40, 12, records))
    write(out, "fixed_messages", "largest.msg", fixed_records(16, 287, records))
    write(out, "fixed_messages", "too_large.msg", fixed_records(16, 288, records))
    write(out, "fixed_messages", "size_zero.msg", fixed_records(16, 0, []))
    write(out, "fixed_messages", "short.msg", fixed_records(16, 20, records)[:30])

    sample = b"diagnostic diagnostic diagnostic: temperature 97 pression 28\n" * 4
    packed = lz_compress(sample)
    write(out, "lzexpand", "packed.bin", packed)
    write(out, "lzexpand", "packed_cut.bin", packed[: len(packed) // 2])
    write(out, "lzexpand", "spaces.bin", lz_compress(b" " * 40 + b"x"))
    write(out, "lzexpand", "plain.txt", sample)
    write(out, "lzexpand", "bad_mode.bin", LZ_SIGNATURE + b"B" + packed[9:])
    write(out, "lzexpand", "short_header.bin", LZ_SIGNATURE + b"A")

    for version in (4, 5, 6):
        for target in ("bank_load", "block_analysis"):
            write(out, target, "v%d.qkb" % version, bank_file(version, 3))

    for i, line in enumerate(COMMAND_LINES):
        write(out, "command_line", "line_%02d" % i, line)

    tool_seeds(tools, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
