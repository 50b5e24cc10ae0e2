#!/usr/bin/env python3
"""Reads what the text_writers target wrote for every input of a corpus with
Python's own json and csv modules: the JSON must be valid UTF-8 that json takes,
holding each string as given (a byte that is no UTF-8 as U+FFFD), and the CSV
must give back the very bytes of every field.

Usage: read_text_writers.py TEXT_WRITERS_BINARY CORPUS_FOLDER..."""
import codecs
import csv
import io
import json
import os
import subprocess
import sys
import tempfile


def one_byte_replaced(error):
    # Each byte outside a well-formed sequence is one U+FFFD, as our writer does
    return ('\ufffd', error.start + 1)


codecs.register_error('one-byte-replaced', one_byte_replaced)


def check(base):
    fields = (open(base + '.in', 'rb').read().split(b'\xff', 5) + [b''] * 6)[:6]
    collection, name, traits = fields[0], fields[1], fields[2:]
    problems = []
    try:
        metadata = json.loads(open(base + '.json', 'rb').read().decode('utf-8'))
    except ValueError as error:
        return ['not valid UTF-8 JSON: %s' % error]
    title = name if name else collection + b' #42'
    if metadata['name'] != title.decode('utf-8', 'one-byte-replaced'):
        problems.append('name %r' % metadata['name'])
    for attribute, trait in zip(metadata['attributes'], traits):
        if attribute['value'] != trait.decode('utf-8', 'one-byte-replaced'):
            problems.append('trait %r' % attribute['value'])
    text = open(base + '.csv', 'rb').read().decode('utf-8', 'surrogateescape')
    rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))
    given = [t.decode('utf-8', 'surrogateescape') for t in traits]
    if rows[1] != ['0123456789abcdef.png'] + given + ['42', name.decode('utf-8', 'surrogateescape')]:
        problems.append('manifest row %r' % rows[1])
    if [row[1] for row in rows[3:7]] != given:
        problems.append('rarity report %r' % rows[3:7])
    return problems


def main():
    binary, corpora = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, VORMIK_FUZZ_WRITE_TO=out)
        subprocess.run([binary, '-runs=0'] + corpora, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bases = sorted(os.path.join(out, f[:-3]) for f in os.listdir(out) if f.endswith('.in'))
        failed = 0
        for base in bases:
            problems = check(base)
            if problems:
                failed += 1
                print('%s: %s' % (open(base + '.in', 'rb').read(), '; '.join(problems)))
        print('%d inputs read back by Python, %d wrong' % (len(bases), failed))
        return 1 if (failed or not bases) else 0


sys.exit(main())
