#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# nocturo-cli.exe's operands as Windows users type them: cmd and PowerShell
# hand "*.noc" on as typed, and the program expands it. Each row is a
# command line and the names the run takes, in its order; then option values,
# which stay as given; a folder pattern under -r; and the same patterns
# typed at cmd.exe, quotes and all.
#   windows_wildcards.py EMULATOR NOCTURO-CLI.EXE SCRATCH
import os
import shutil
import subprocess
import sys

emulator, cli, scratch = sys.argv[1:4]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
os.chdir(scratch)
failures = []


def run(arguments, cwd=None):
    return subprocess.run([emulator, cli] + arguments, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def taken(output):
    """The operands a run named, in its order: every line starts with one."""
    return [line.split(': ', 1)[0] for line in output.decode('utf-8', 'replace').splitlines()]


def info_names(arguments, cwd=None):
    result = subprocess.run([emulator, cli, 'info'] + arguments, cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, check=False)
    return taken(result.stdout)


def windows_path(path):
    result = subprocess.run([emulator, 'winepath', '-w', path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=True)
    return result.stdout.decode().strip()


def write(name, content):
    os.makedirs(os.path.dirname(name) or '.', exist_ok=True)
    with open(name, 'wb') as f:
        f.write(content)


# One container under many names, beside files that are none.
write('pw', b'secret\n')
write('source.bin', b'what the containers hold\n')
if run(['encrypt', '-q', '--password-file', 'pw', '--keep-original', '-o', 'a.noc',
        'source.bin']).returncode != 0:
    sys.exit('FAIL: the fixture container was not made')
os.remove('source.bin')
with open('a.noc', 'rb') as f:
    container = f.read()
# a.nocx's short name under wine ends in .NOC: the file system's own
# matching would give it to "*.noc". Wine marks a name starting with a dot
# hidden, as Explorer's attribute would.
for name in ['B.noc', 'c.noc', 'Notes.NOC', 'r\u00e9sum\u00e9 \u2116.noc', 'a.nocx', '.hidden.noc',
             'sub1/d.noc', 'sub2/e.noc', 'My Folder/g.noc']:
    write(name, container)
write('notes.txt', b'left alone\n')
write('README', b'no extension\n')
write('sub2/f.txt', b'not a container\n')
write('astral/key \U0001F511.bin', b'a surrogate pair\n')

here = windows_path(scratch)
every_noc = ['a.noc', 'B.noc', 'c.noc', 'Notes.NOC', 'r\u00e9sum\u00e9 \u2116.noc']
rows = [
    # Sorted as dir sorts, case ignored; no hidden file, no match by a short name.
    (['*.noc'], every_noc),
    (['*.NOC'], every_noc),
    (['?.noc'], ['a.noc', 'B.noc', 'c.noc']),
    # Beyond the ANSI code page, in the pattern and in what it matches.
    (['R\u00c9SUM\u00c9*'], ['r\u00e9sum\u00e9 \u2116.noc']),
    (['*\u2116*'], ['r\u00e9sum\u00e9 \u2116.noc']),
    # One '?' for a character beyond the BMP, two UTF-16 units.
    (['astral\\key ?.bin'], ['astral\\key \U0001F511.bin']),
    # A last ".*" also takes a name without extension, as dir takes it.
    (['README.*'], ['README']),
    (['*.*'], ['a.noc', 'a.nocx', 'astral', 'B.noc', 'c.noc', 'My Folder', 'Notes.NOC',
               'notes.txt', 'pw', 'README', 'r\u00e9sum\u00e9 \u2116.noc', 'sub1', 'sub2']),
    # A pattern that matches nothing stays as typed, for its error to name.
    (['*.xyz'], ['*.xyz']),
    (['nosuch\\*.noc'], ['nosuch\\*.noc']),
    # Wildcards in folders, each separator as typed, and a name after them
    # only where it is.
    (['sub?\\*.noc'], ['sub1\\d.noc', 'sub2\\e.noc']),
    (['sub*/*'], ['sub1/d.noc', 'sub2/e.noc', 'sub2/f.txt']),
    (['*\\e.noc'], ['sub2\\e.noc']),
    (['My Folder\\*.noc'], ['My Folder\\g.noc']),
    # Each operand in its place.
    (['c.noc', '?.noc', 'sub1\\d.noc'], ['c.noc', 'a.noc', 'B.noc', 'c.noc', 'sub1\\d.noc']),
    # A drive's current folder, and the "\\?\" form, whose '?' is none.
    ([here[:2] + '?.noc'], [here[:2] + n for n in ['a.noc', 'B.noc', 'c.noc']]),
    (['\\\\?\\' + here + '\\?.noc'],
     ['\\\\?\\' + here + '\\' + n for n in ['a.noc', 'B.noc', 'c.noc']]),
]
for operands, expected in rows:
    got = info_names(operands)
    if got != expected:
        failures.append('info %r takes %r, expected %r' % (operands, got, expected))

# Option values are names as given: neither the password's source nor an
# output that would replace what it matched.
result = run(['decrypt', '--password-file', '*.txt', '--no-open', '-o', 'out.bin', 'a.noc'])
if result.returncode != 2 or b'cannot read the password from *.txt' not in result.stderr:
    failures.append('--password-file *.txt: exit %d, said %r' % (result.returncode, result.stderr))
result = run(['decrypt', '--password-file', 'pw', '--no-check', '--no-open', '-f', '-o', '*.txt',
              'a.noc'])
with open('notes.txt', 'rb') as f:
    if result.returncode == 0 or f.read() != b'left alone\n':
        failures.append('-o *.txt replaced notes.txt: exit %d' % result.returncode)

# A folder pattern under -r: every file below each folder it matches.
write('walk/Dossier \u00e9t\u00e9 1/x.txt', b'one')
write('walk/Dossier \u00e9t\u00e9 2/deep/y.txt', b'two')
write('walk/other/z.txt', b'three')
result = run(['encrypt', '-r', '-q', '--password-file', '../pw', '--keep-original', 'Dossier*'],
             cwd='walk')
made = sorted(os.path.relpath(os.path.join(d, f), 'walk') for d, _, files in os.walk('walk')
              for f in files if f.endswith('.noc'))
expected = ['Dossier \u00e9t\u00e9 1/x.txt.noc', 'Dossier \u00e9t\u00e9 2/deep/y.txt.noc']
if result.returncode != 0 or made != expected:
    failures.append('encrypt -r Dossier*: exit %d, made %r' % (result.returncode, made))

# Typed at cmd.exe: quotes around a name with a space keep the pattern one
# operand, and its wildcard still expands, as dir and copy take it.
with open('typed.cmd', 'w', newline='\r\n') as f:
    f.write('@echo off\n"%s" info *.noc\n"%s" info "My Folder\\*.noc"\n'
            % (windows_path(cli), windows_path(cli)))
result = subprocess.run([emulator, 'cmd', '/c', 'typed.cmd'], stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
got = taken(result.stdout)
if got != every_noc + ['My Folder\\g.noc']:
    failures.append('typed at cmd.exe: %r' % got)

os.chdir('/')
shutil.rmtree(scratch, ignore_errors=True)
for failure in failures:
    print('FAIL:', failure, file=sys.stderr)
print('wildcards: all passed' if not failures else '%d failed' % len(failures))
sys.exit(1 if failures else 0)
