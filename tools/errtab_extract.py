#!/usr/bin/env python3
"""Collect error codes and their English message texts from the design
documents and write src/errlog/errtab_data.cpp.

Usage: errtab_extract.py DOC_DIR [--list] [--out FILE]

A code/text pair is taken from
  * markdown tables whose first column header starts with "code" and which
    have a column headed "text" or "message" (the first quoted string of
    that cell), and
  * running text of the forms  -6108 "String truncated",
    -6108 ("String truncated") and -6108, "String truncated".
Only codes of the common error table's range (-14903 .. 703) are kept;
positive codes only from tables and from lines that name the common
error table.  Pairs that belong to other tables (the SQL scanner's own
messages, the call interface's warning table, halt messages) are listed
in EXCLUDE below.  Where one code carries two texts, PREFER picks one.
"""
import re, sys, os, glob, argparse

LO, HI = -14903, 703

# (document, first line, last line): passages whose quoted texts are not
# texts of this table.
EXCLUDE_RANGES = [
    ('piece-01.md', 3238, 3238),   # log file name pattern "%02d"
    ('piece-04.md', 2779, 2820),   # the SQL scanner's own messages (-1 .. -7)
    ('piece-06.md', 8587, 8610),   # names of cluster step codes 0 .. 35
]
# (code, text) pairs that are not texts of this table.
EXCLUDE_PAIRS = {
}
# Pairs stated in a form the patterns do not take apart
# ("-6164 and -6165 "Data overflow"").
EXTRA = [
    (-6164, 'Data overflow', ('piece-04.md', 3473)),
]
# code -> the text kept when a code is quoted with several texts.
PREFER = {
}

MINUS = '\u2212'
ROW_RE = re.compile(r'^\s*\|(.*)\|\s*$')
INLINE_RE = re.compile(r'(?<![\w.\-%#])(-\d{1,5}|\d{3})(?:,)?\s+\(?"([^"]+)"')
COMMON_HINT = re.compile(r'(common error table|error table|zverr_inf|error-message table)', re.I)


def cells(line):
    m = ROW_RE.match(line)
    if not m:
        return None
    return [c.strip() for c in m.group(1).split('|')]


def collect(doc_dir):
    found = []  # (code, text, where)
    for path in sorted(glob.glob(os.path.join(doc_dir, 'piece-0*.md'))):
        name = os.path.basename(path)
        lines = open(path, encoding='utf-8').read().split('\n')
        hdr = None
        for i, raw in enumerate(lines, 1):
            line = raw.replace(MINUS, '-')
            row = cells(line)
            if row is not None:
                if hdr is None:
                    hdr = row
                    codecol = 0 if re.match(r'code', hdr[0], re.I) else None
                    textcol = next((k for k, h in enumerate(hdr)
                                    if k > 0 and re.search(r'\b(text|message)\b', h, re.I)), None)
                    continue
                if re.match(r'^[-: ]+$', ''.join(row)):
                    continue
                if codecol is None or textcol is None or textcol >= len(row):
                    continue
                m = re.match(r'^(-?\d+)$', row[codecol])
                t = re.match(r'^"([^"]*)"', row[textcol])
                if m and t:
                    found.append((int(m.group(1)), t.group(1), (name, i)))
                continue
            hdr = None
            common = bool(COMMON_HINT.search(line))
            for m in INLINE_RE.finditer(line):
                code = int(m.group(1))
                if code > 0 and not common:
                    continue
                found.append((code, m.group(2), (name, i)))
    return found


def select(found):
    table = {}
    for code, text, where in found:
        if not (LO <= code <= HI):
            continue
        if any(where[0] == d and a <= where[1] <= b for d, a, b in EXCLUDE_RANGES):
            continue
        if (code, text) in EXCLUDE_PAIRS:
            continue
        table.setdefault(code, {}).setdefault(text, []).append(where)
    out = {}
    conflicts = []
    for code, texts in table.items():
        if len(texts) == 1:
            out[code] = next(iter(texts))
        elif code in PREFER and PREFER[code] in texts:
            out[code] = PREFER[code]
        else:
            conflicts.append((code, texts))
    return out, table, conflicts


def c_string(s):
    # Backslash sequences in the documents are C escapes already (\n).
    bad = re.findall(r'\\[^nt]', s)
    if bad:
        raise SystemExit('unexpected escape in %r' % s)
    if any(ord(ch) > 126 or ord(ch) < 32 for ch in s):
        raise SystemExit('non-ASCII text %r' % s)
    return '"' + s + '"'


def write_cpp(out, path):
    codes = sorted(out, reverse=True)
    # Two arrays, as the table has always been laid out: codes above -6000
    # (and the warnings) in the first, the rest in the second.
    arrays = [[c for c in codes if c > -6000], [c for c in codes if c <= -6000]]
    with open(path, 'w', encoding='ascii') as f:
        f.write('// Built-in message texts of the common error table.\n')
        f.write('// Written by tools/errtab_extract.py; change the script\'s lists and\n')
        f.write('// run it again rather than editing this file by hand.\n')
        f.write('// Only English texts are known for these codes: the Simplified and\n')
        f.write('// Traditional columns carry the same ASCII text, which reads the same\n')
        f.write('// in GB18030, BIG5 and UTF-8.\n\n')
        f.write('#include "errlog/errtab.h"\n\n')
        f.write('#define E(code, text) {code, text, text, text, text, text, nullptr, nullptr}\n\n')
        f.write('extern "C" {\n')
        for k, arr in enumerate(arrays):
            f.write('\nzverr_inf zverr_inf_array_%d[] = {\n' % k)
            for c in arr:
                f.write('    E(%d, %s),\n' % (c, c_string(out[c])))
            f.write('};\n')
            f.write('const uint32_t zverr_inf_array_%d_len =\n'
                    '    sizeof(zverr_inf_array_%d) / sizeof(zverr_inf_array_%d[0]);\n' % (k, k, k))
        f.write('\n}  // extern "C"\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('doc_dir')
    ap.add_argument('--list', action='store_true')
    ap.add_argument('--out')
    a = ap.parse_args()
    found = collect(a.doc_dir) + EXTRA
    out, table, conflicts = select(found)
    if a.list:
        for code in sorted(table, reverse=True):
            for text, where in table[code].items():
                print('%d\t%s\t%s' % (code, text, ' '.join('%s:%d' % w for w in where)))
    for code, texts in conflicts:
        print('CONFLICT %d: %r' % (code, {t: ['%s:%d' % w for w in ws] for t, ws in texts.items()}),
              file=sys.stderr)
    if -2 not in out:
        raise SystemExit('-2 missing')
    print('%d codes' % len(out), file=sys.stderr)
    if a.out and not conflicts:
        write_cpp(out, a.out)
    return 1 if conflicts else 0


if __name__ == '__main__':
    sys.exit(main())
