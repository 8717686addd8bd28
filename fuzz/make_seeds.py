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


# ---- Seeds of the file readers of the engine and built-ins ----


def dbf_table(fields, rows, version=0x03, deleted=()):
    """A dBASE III table: header, field descriptors (name, type, length,
    decimals), the 0x0D terminator, records with their deletion flag, 0x1A."""
    record_len = 1 + sum(f[2] for f in fields)
    header_len = 32 + 32 * len(fields) + 1
    head = struct.pack("<BBBBIHH", version, 126, 12, 15, len(rows), header_len, record_len)
    head = head.ljust(32, b"\0")
    for name, kind, length, decimals in fields:
        d = name.ljust(11, b"\0")[:11] + kind + b"\0" * 4 + bytes([length, decimals])
        head += d.ljust(32, b"\0")
    head += b"\x0d"
    body = b""
    for i, row in enumerate(rows):
        body += b"*" if i in deleted else b" "
        for (name, kind, length, decimals), value in zip(fields, row):
            body += value.rjust(length) if kind in (b"N", b"F") else value.ljust(length)[:length]
    return head + body + b"\x1a"


def engine_file_seeds(out):
    fields = [(b"NOM", b"C", 10, 0), (b"PRIX", b"N", 8, 2), (b"JOUR", b"D", 8, 0),
              (b"ACTIF", b"L", 1, 0)]
    rows = [[b"roue", b"12.50", b"20261215", b"T"], [b"frein", b"-3.25", b"19991231", b"F"],
            [b"\x82t\x82", b"0", b"        ", b"?"]]
    write(out, "dbf", "three.dbf", dbf_table(fields, rows, deleted=(1,)))
    write(out, "dbf", "empty.dbf", dbf_table(fields, []))
    write(out, "dbf", "memo.dbf", dbf_table([(b"TEXTE", b"M", 10, 0), (b"N", b"N", 3, 0)],
                                            [[b"0000000001", b"7"]], version=0x83))
    write(out, "dbf", "cut.dbf", dbf_table(fields, rows)[:70])

    write(out, "csv", "simple.csv", b"nom,prix,quantite\r\nroue,12.5,4\r\nfrein,3,-2\r\n")
    write(out, "csv", "quoted.csv",
          b'"nom","texte"\n"a ""cite""","x,y"\n"",\n"ligne\nsuivante",z\n')
    write(out, "csv", "ragged.csv", b"a,b,c\n1\n1,2,3,4\n\n,,\n")
    write(out, "csv", "semicolons.csv", b"a;b\n1;2\n")

    text = (b"ROUE      0012.50 20261215\r\n"
            b"FREIN     -003.25 19991231\n"
            b"\n"
            b"\x82t\x82\tfin   1e3     x\r\n"
            b"derniere sans fin")
    for selector in (0x00, 0x13, 0x25, 0x51, 0x8A, 0xF7):
        write(out, "lines", "lines_%02x" % selector, bytes([selector]) + text)

    # Plain files: the target compresses each and expands it back.
    write(out, "lzw", "text.txt", b"diagnostic diagnostic diagnostic: temperature 97\n" * 20)
    write(out, "lzw", "bytes.bin", bytes(range(256)) * 3)
    write(out, "lzw", "runs.bin", b"\0" * 3000 + b"\xff" * 500)
    write(out, "lzw", "empty.bin", b"")

    write(out, "template", "invoice.txt",
          b"Facture <qel_variable>a\r\n<qel_boucle l>Lignes:\r\n"
          b"<qel_element>- article <qel_variable>x\r\n</qel_element>\n"
          b"<qel_element e>* special <qel_variable>x\r\n</qel_element>\nFin\r\n"
          b"</qel_boucle>\nMerci <qel_variable>b.\n")
    write(out, "template", "plain.txt", b"no tags at all\r\na < b > c\r\n")
    write(out, "template", "unclosed.txt", b"x<qel_boucle l>A<qel_element>B\r\n")
    write(out, "template", "stray_end.txt", b"a\r\n</qel_element>\r\n</qel_boucle>\r\n")

    write(out, "ini", "main.ini",
          b"; comment\r\n[Main]\r\nPath=C:\\QEL\\DATA\r\nName = value with blanks \r\n"
          b"[Other]\r\nKey=1\r\n[Main]\r\nPath=second\r\n")
    write(out, "ini", "odd.ini", b"Key=before any section\n[]\n=no key\n[Main\nPath\n[Main]\nPath=")

    write(out, "procstat", "plain", b"1234 (pelvorn) S 1 1234 1234 0 -1 4194560 "
          b"512 0 0 0 7 3 0 0 20 0 1 0 98765 12345678 900 18446744073709551615\n")
    write(out, "procstat", "paren_name", b"77 (a) b) (c) R 1 77 77 0 -1 0 0 0 0 0 1 1 0 0 20 0 "
          b"1 0 5 4096 10\n")
    write(out, "procstat", "short", b"5 (x) Z 1")


# ---- Seeds of the libraries' readers ----

SERVEUR_INI = (
    b"[DEBUG]\nLOGMODE=NO\n"
    b"[TELECHARGEMENT_8.1]\nResultat=OK\nPath=C:\\DIR\nCodeRetour=000000\nErreurLevel=I\n"
    b"IdOperation=OP-SIM\nIDefErreurCode=2\n"
    b"[GET_INFO_8.1]\nResult=1\nF=1A\nS=2B\nA=3C\nV=4D\nE=5E6F\nREFSOFT=SOFT123456789\n"
    b"[ACK_8.1]\nResult=1\n[PHOTO_8.1]\nResult=0\n"
    b"[RefZMV]\nvaleur=R42\n"
    b"[ZMV_3A_R42_8.1]\nNombreParam=4\nDoteRef=DOTE-REF-12345\nParam_1=ABC=1\nParam_2=A_B=C1\n"
    b"Param_3=X\nParam_4==5\n"
    b"[ZMV_3A_0000000000_8.1]\nNombreParam=3\nParam_1=ABC=1\nParam_3=DEF=2\n"
    b"[ZMV_0_0000000000_8.1]\nResultat=NOK\nCodeRetour=E1234567\nErreurLevel=E\n"
    b"[LOCAL_REPARATION_8.1]\nResult=1\nErreurCode=000000\n"
    b"[SQ_SAVE_OPE_8.1]\nErreurCode=000000\nErreurLevel=W\n"
    b"[GC_SEARCH_DEPENDENCIES_8.1]\nResult=0\nNbCalc=3\nIEA1=4B\nIEA2=3A\nIEA3=00\n"
    b"[GC_GET_IEAS_8.1]\nIEA1=4B\nIEA2=3A\n"
    b"[GC_DOWNLOADABLE_8.1]\nIEA1=4B\nResult=1\n"
    b"[GC_LOGICIEL_8.1]\nIEA1=4B\nResult=0\n"
    b"[GC_M42_8.1]\nResult=0\n"
    b"[TCHGT_CALC_VIERGE_GETSOFTORIGINE_8.1]\nResult=1\nF=AA\nE=BBBB\nREFSOFT=M16SOFT\n"
    b"[TCHGT_CALC_VIERGE_GETLOGICIEL_8.1]\nResult=0\n"
    b"[TCHGT_CALC_VIERGE_ISCALCLIE_8.1]\nResult=1\nLie=OUI\n"
    b"[TCHGT_CALC_VIERGE_GETSOFT_FCT_FSAVE_8.1]\nResult=1\n"
)

LORMIX_XML = (
    b'<?xml version="1.0" encoding="ISO-8859-1"?>\n'
    b'<!DOCTYPE r [<!ELEMENT r (a*)><!ELEMENT a (#PCDATA|b)*><!ELEMENT b (#PCDATA)>'
    b'<!ATTLIST a n CDATA #IMPLIED>]>\n'
    b'<r><a n="1">un<b>deux</b></a><a n="2">caf\xe9 &amp; th\xe9</a></r>\n'
)
LORMIX_INFO = (
    b'<?xml version="1.0"?>\n<doc><XML_InfosGenerales><application>A</application>'
    b"<formatSortie>1</formatSortie><typeFichier>1</typeFichier><version>1</version>"
    b"</XML_InfosGenerales><r><a>texte</a></r></doc>\n"
)


def hexs(b):
    return b.hex().upper().encode()


def gzr_values(kind, value):
    frame = bytearray(64)
    frame[0] = 7
    frame[1:1 + len(kind)] = kind
    frame[7:11] = struct.pack("<f", value)
    return bytes(frame)


def library_seeds(out):
    write(out, "serveur_simfile", "services.ini", b"\0" + SERVEUR_INI)
    write(out, "serveur_simfile", "errors.ini",
          b"\2" + b"[TELECHARGEMENT_8.1]\nResultat=NOK\nCodeRetour=E77\n"
          b"[GC_SEARCH_DEPENDENCIES_8.1]\nNbCalc=-1\n[ZMV_3A_0000000000_8.1]\nResultat=nok\n"
          b"NombreParam=1\nParam_1=ABC=1\n")
    write(out, "serveur_simfile", "long_values.ini",
          b"\4[GET_INFO_8.1]\nResult=1\nF=" + b"F" * 80 + b"\nREFSOFT=" + b"R" * 80 + b"\n")
    raw = b"ABC=1;DEF=22;GHI=;=5;LONGMNEMONIC_XXXXXXXXXXXX=" + b"9" * 40 + b";"
    write(out, "serveur_simfile", "raw_params", b"\1" + struct.pack("<I", 5) + raw)
    write(out, "serveur_simfile", "raw_many", b"\3" + struct.pack("<I", 0xFFFFFFFF) + raw * 3)

    tolvarn_ini = (b"[MEASBOARD]\r\nNB_Drivers=3\r\n1=LUN\r\n2=GZR\r\n3=Missing\r\n"
                   b"[LUN]\r\nToolName=t\r\nDriverName=lun usb\r\nLinkType=USB\r\n"
                   b"MaxBlockSize=500\r\nFilePath=C:\\QEL\\\r\nSysCmdFile=sys.txt\r\n"
                   b"USBReconnectionTimeout=300\r\n"
                   b"[GZR]\r\nLinkType=USB_GZR\r\nMaxFailedDetection=2\r\n"
                   b"; a comment\r\n[TRACE]\r\nlog_level=5\r\nmax_nb_logfiles=3\r\n")
    write(out, "board_files", "ini", b"\0" + tolvarn_ini)
    registry = (b"\t".join([hexs(b"System\\BroskUSBUnitsTable6"), hexs(b"u0"), b"4",
                            hexs(struct.pack("<I", 3))]) + b"\n" +
                b"\t".join([hexs(b"Software\\Tendrik"), hexs(b"Name"), b"1", hexs(b"text\0")]) +
                b"\n" + hexs(b"Empty\\Key") + b"\n")
    write(out, "board_files", "registry", b"\1" + registry)
    b3 = b"\xb3"
    syscmd = b"".join(b3 + b"ab" + b3 + code + b3 + b"00100" + b3 + b"rest\r\n"
                      for code in (b"07", b"12", b"1F"))
    write(out, "board_files", "syscmd", b"\2" + b"header line\r\n" + syscmd + b3 + b"x" + b3 + b"\n")
    record = (b"B 3 0 48 85 2000 1004\nB 3 0 48 170 2000 492\nO\n"
              b"C 3 0 48 2000 " + hexs(b"\x5a" * 8) + b"\nB x\n")
    write(out, "board_files", "record", b"\3" + record)

    def script_text(n, text):
        return bytes([len(text) % (n + 1)]) + text

    transfer = (script_text(80, b"\\\\?\\usb#vid_103a&pid_f001#broskusb3#{guid}") +
                script_text(8, b"123456") + script_text(40, b"GZR board") +
                b"\0" + script_text(64, b"\x48\x30" + b"\0" * 18 + b"abc") + b"\0\3\1" +
                struct.pack(">I", 23) + b"\1\1" + b"\2" + struct.pack(">I", 10) + b"\3\4" +
                b"\x10" + script_text(255, b"command data " * 4) + b"\x30")
    write(out, "board_transfer", "reply_script", transfer)
    write(out, "board_transfer", "plain_unit",
          script_text(80, b"\\\\?\\usb#vid_103a&pid_ff01#broskusb3#") + script_text(8, b"000042"))

    ident = bytearray(64)
    ident[0] = 1
    ident[3:3 + 20] = b"GZR 1.2 SN0000012345"
    write(out, "gzr_frame", "identification", bytes(ident))
    scope = bytearray(300)
    scope[0] = 7
    scope[1:2] = b"6"
    for k in range(250):
        scope[7 + k] = (k * 7) % 256
    scope[256] = ord("V")
    write(out, "gzr_frame", "scope", bytes(scope))
    for kind, value in ((b"5", 12.5), (b"14", -0.25), (b"17", 286711.0), (b"18", 2e6),
                        (b"3", float("nan"))):
        write(out, "gzr_frame", "values_%s" % kind.decode(), gzr_values(kind, value))

    for selector in range(4):
        params = struct.pack("<10i", 6, 3, 2, 1, 500, 2, 120, 0, 0, 0)
        write(out, "gzr_params", "scope_%d" % selector, bytes([selector]) + params)
    write(out, "gzr_params", "short", b"\1" + struct.pack("<3i", 14, 9, -4))
    write(out, "gzr_params", "threshold_wide",
          b"\0" + struct.pack("<10i", 6, 1, 5, 2, -99999, 0, 0, 0, 0, 0))

    serial = (bytes([4]) + b"COM3" + struct.pack(">I", 38400) + b"\2" +
              b"\1" + bytes([3]) + b"abc" + b"\0" + b"\1" + struct.pack(">I", 3) + b"\x08" +
              b"\1" + bytes([0]) + b"\0" + b"\1" + struct.pack(">I", 0) + b"\x08" +
              b"\1" + bytes([2]) + b"xy" + b"\4\7" + b"\0\x20" + struct.pack(">I", 2) + b"\x08" +
              b"\3\2" + bytes([10]) + b"0123456789" + b"\0\x40\xaa" + b"\x10")
    write(out, "serial_reply", "boot_and_command", serial)
    write(out, "serial_reply", "failures", bytes([5]) + b"COM12" + struct.pack(">I", 9600) +
          b"\1" + b"\0\0" + b"\0\2" + b"\0\3")

    pellarn = (b"[DAVBOARD]\r\nNB_Drivers=3\r\n1=S\r\n2=U\r\n3=T\r\n"
               b"[S]\r\nDriverName=\\\\.\\RsNone\r\nLinkType=RS232\r\nPortCOM=COM2\r\n"
               b"PortSpeed=38400\r\n"
               b"[U]\r\nDriverName=dav usb\r\nLinkType=USB\r\nUSBReconnectionTimeout=300\r\n"
               b"[T]\r\nDriverName=\\\\.\\RsOther\r\nLinkType=RS485\r\nPortCOM=COM12\r\n\x03")
    write(out, "pellarn_ini", "three_drivers", pellarn)
    write(out, "pellarn_ini", "count_only", b"[DAVBOARD]\nNB_Drivers=99999\n\x07")

    for selector in range(9):
        data = LORMIX_INFO if selector in (4, 5, 6) else LORMIX_XML
        if selector == 7:
            data = b"#123#;#R42# texte #XX#"
        if selector == 8:
            data = b"\x05caf\xe9 \xc3\xa9t\xc3\xa9 \x82\x9f"
        write(out, "lormix", "selector_%d" % selector, bytes([selector]) + data)
    write(out, "lormix", "not_well_formed", b"\0<r><a></r>")

    for frame in dde_seed_frames():
        write(out, "dde_frame", frame[0], frame[1])

    langue = (b"[SM]\r\nOutputMode=none\r\n"
              b"[DicoMap]\r\nTHESAU=thesau%LG%.dbz,us\r\nZCLIA=zcl%LG%.zcl,ZCL,1\r\n"
              b"DBZ=base.dbz,DBZ_WITH_MAP\r\n"
              b"[BackUpDico]\r\nBackUpThesau=FR\r\n[GestLangRTL]\r\nTHESAUHE=1\r\n"
              b"[Langfont]\r\nTHESAUFR=Tovra Sans\r\n[CharSet]\r\nTHESAUFR=0\r\n"
              b"[FontScale]\r\nTovra Sans=100\r\n[SpecialFont]\r\nTHESAUFRWidth=8\r\n"
              b"THESAUFRHeight=12\r\n")
    write(out, "sentences_files", "langue_fr", langue + b"\0" + b"Dico=thesaufr.dbz\r\n")
    write(out, "sentences_files", "langue_he", langue + b"\0" + b"dico=THESAUHE.DBZ")
    write(out, "sentences_files", "no_equal", b"[DicoMap]\nX=,\n\0THESAUAR.DBZ")
    write(out, "sentences_files", "long_name", b"[BackUpDico]\nBackUpThesau=" + b"L" * 300 +
          b"\n\0Dico=" + b"N" * 300 + b".DBZ")

    write(out, "zarnik_ini", "full.ini",
          b"[CONF]\r\nDEBUG=1\r\nDBWIN=0\r\nDBFILE=C:\\LOG\\zarnik.log\r\n"
          b"[Nervia]\r\nSordepPath=\\Sordep\\sordep.dll\r\n")
    write(out, "zarnik_ini", "absolute.ini", b"[Nervia]\nSordepPath=/opt/sordep/libsordep.so\n"
          b"[CONF]\nDEBUG=x\n")
    write(out, "zarnik_ini", "unc.ini", b"[CONF]\nDBWIN=-1\n[Nervia]\nSordepPath=\\\\srv\\share\\s.dll\n")


DDE_MAGIC = 0x51454C44


def dde_frame(op, xact=1, status=0, kind=0, flags=0, a=b"", b=b"", data=b""):
    return struct.pack("<9I", DDE_MAGIC, op, xact, status, kind, flags, len(a), len(b),
                       len(data)) + a + b + data


def dde_seed_frames():
    connect = dde_frame(1, a=b"FuzzService", b=b"Topic")
    request, poke, execute, adv_start, adv_stop = 3, 5, 8, 6, 7
    return [
        ("connect", connect),
        ("request", connect + dde_frame(3, 2, kind=request, b=b"Item")),
        ("poke", connect + dde_frame(3, 2, kind=poke, flags=1, b=b"Item", data=b"value\0")),
        ("execute", connect + dde_frame(3, 2, kind=execute, data=b"[open(\"x\")]")),
        ("advise", connect + dde_frame(3, 2, kind=adv_start, b=b"Item") +
         dde_frame(3, 3, kind=adv_start, flags=2, b=b"Warm") +
         dde_frame(3, 4, kind=adv_stop, b=b"Item") + dde_frame(6)),
        ("replies", connect + dde_frame(4, 9, 1, flags=1, data=b"late") +
         dde_frame(2, 10, 1) + dde_frame(5, a=b"Topic", b=b"Item", data=b"x")),
        ("unknown_kind", connect + dde_frame(3, 2, kind=99, b=b"Item") + dde_frame(77)),
        ("before_connect", dde_frame(3, 1, kind=request, b=b"Item") + connect),
        ("cut", connect[:20]),
    ]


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

    engine_file_seeds(out)
    library_seeds(out)
    tool_seeds(tools, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
