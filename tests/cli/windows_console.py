#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# nocturo-cli.exe at the Windows console, under wine on a pseudo-terminal:
# the password typed twice without echo, and Ctrl-C at the prompt ending the
# run as on Linux (exit 130, nothing written).
#   windows_console.py EMULATOR NOCTURO-CLI.EXE SCRATCH
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time

emulator, cli, scratch = sys.argv[1:4]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
os.chdir(scratch)
failures = []


def session(arguments, typed, prompt=b'password:'):
    """Runs the program on a terminal, typing each entry once the output
    has been quiet for a moment after the prompt (prompt None: after a few
    seconds, for a program that reads without asking); returns (output, exit
    status)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(emulator, [emulator, cli] + arguments)
    output = b''

    def pump(seconds):
        nonlocal output
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    output += os.read(fd, 4096)
                except OSError:
                    return

    def prompted(count):
        if prompt is None:
            pump(3)
            return
        end = time.time() + 20
        while output.count(prompt) < count and time.time() < end:
            pump(0.2)

    for i, entry in enumerate(typed):
        prompted(i + 1)
        pump(0.3)
        os.write(fd, entry)
    # A program still waiting after 20 s has not ended as it should.
    end = time.time() + 20
    done, status = os.waitpid(pid, os.WNOHANG)
    while done == 0 and time.time() < end:
        pump(0.2)
        done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return output, os.waitstatus_to_exitcode(status)


password = 'Kennwort \u00e4\u00f6\u00fc'
with open('plain.txt', 'wb') as f:
    f.write(b'typed at the console\n')

output, status = session(['encrypt', '--keep-original', 'plain.txt'],
                         [(password + '\r').encode()] * 2)
if status != 0 or not os.path.exists('plain.txt.noc'):
    failures.append('encrypt at the console: exit %d, output %r' % (status, output))
if password.encode() in output or b'Kennwort' in output:
    failures.append('the password was echoed: %r' % output)
with open('pw', 'wb') as f:
    f.write((password + '\n').encode())
os.remove('plain.txt')
subprocess.run([emulator, cli, 'decrypt', '--password-file', 'pw', '--no-open', '-o', 'back.txt',
                'plain.txt.noc'], stdout=subprocess.DEVNULL, check=False)
if not os.path.exists('back.txt') or open('back.txt', 'rb').read() != b'typed at the console\n':
    failures.append('the typed password is not the one in the file')

def restored():
    """What back.txt holds, then gone; None when there is none."""
    if not os.path.exists('back.txt'):
        return None
    with open('back.txt', 'rb') as f:
        content = f.read()
    os.remove('back.txt')
    return content


# The password as standard input at the console, typed: a whole line is
# read, not only what was there when the read began; Ctrl-C there ends the
# run as at the prompt.
restored()
output, status = session(['decrypt', '--password-file', '-', '--no-open', '-o', 'back.txt',
                          'plain.txt.noc'], [(password + '\r').encode()], prompt=None)
if status != 0 or restored() != b'typed at the console\n':
    failures.append('password typed as standard input: exit %d, output %r' % (status, output))
output, status = session(['decrypt', '--password-file', '-', '--no-open', '-o', 'back.txt',
                          'plain.txt.noc'], [b'Kenn', b'\x03'], prompt=None)
if status != 130 or restored() is not None:
    failures.append('Ctrl-C in a typed standard input: exit %d, output %r' % (status, output))

output, status = session(['decrypt', '--no-open', 'plain.txt.noc'], [b'\x03'])
if status != 130:
    failures.append('Ctrl-C at the prompt: exit %d, output %r' % (status, output))
if os.path.exists('plain.txt'):
    failures.append('Ctrl-C at the prompt: a file was restored')

# A large file draws its progress line, with its speed, within the
# console's width.
with open('big.bin', 'wb') as f:
    f.write(os.urandom(6 << 20))
output, status = session(['encrypt', '--password-file', 'pw', '--keep-original', 'big.bin'], [],
                         prompt=None)
drawn = [piece for piece in output.replace(b'\n', b'\r').split(b'\r') if b'big.bin' in piece]
if status != 0 or not any(b'100%' in piece and b'B/s' in piece for piece in drawn):
    failures.append('progress line: exit %d, output %r' % (status, output))
# What the console itself adds (the cursor hidden and shown) takes no column.
shown = [re.sub(rb'\x1b\[[0-9;?]*[A-Za-z]', b'', piece) for piece in drawn]
if any(len(piece.rstrip()) > 79 for piece in shown):
    failures.append('progress line wider than the console: %r' % drawn)

os.chdir('/')
shutil.rmtree(scratch, ignore_errors=True)
for failure in failures:
    print('FAIL:', failure, file=sys.stderr)
print('console: all passed' if not failures else '%d failed' % len(failures))
sys.exit(1 if failures else 0)
