#!/usr/bin/env python3
"""A technician's script for the drive's console, written the plain pyserial
way: each command sent, then whatever the port holds read at once (a blocking
read of one byte when it holds nothing), until the prompt has come. The
benchmarks run it beside the program as the reference for the program's CPU
and wall time.

    technician_dump.py dump PORT BAUD BYTES [--read DF] [--start 0]
    technician_dump.py capture PORT BAUD BYTES LOG

"dump" sends a CR, "BK7F", then for each 128-byte block the segment, address
and read commands; "capture" writes what the drive prints to LOG until BYTES
have come or the line stays silent. Prints "ready" once the port is open,
then one JSON line: wall and CPU seconds from then on, and its counts.
"""
import argparse
import json
import sys
import time

try:
    import serial
except ImportError:
    sys.exit("pyserial is missing for %s: install the Debian package python3-serial"
             % sys.executable)

# The prompt starts a line; a listing's text column may show ">" too.
PROMPT = b"\r\n>"
BLOCK = 128
ANSWER_TIMEOUT = 10  # seconds
STALL_TIMEOUT = 5  # seconds


def dump(ser, read_cmd, start, length):
    counts = {"blocks": 0, "timeouts": 0, "answer_bytes": 0}

    def exchange(command):
        ser.write(command + b"\r")
        answer = bytearray()
        while True:
            data = ser.read(ser.in_waiting or 1)
            if not data:
                counts["timeouts"] += 1
                break
            # The prompt may have begun in the last read.
            seen = max(0, len(answer) - len(PROMPT) + 1)
            answer += data
            if answer.find(PROMPT, seen) >= 0:
                break
        counts["answer_bytes"] += len(answer)

    exchange(b"")
    exchange(b"BK7F")
    for offset in range(start, start + length, BLOCK):
        exchange(b"BS%X" % (offset >> 16))
        exchange(b"ST%X" % (offset & 0xFFFF))
        exchange(read_cmd)
        counts["blocks"] += 1
    return counts


def capture(ser, length, log_path):
    received = 0
    with open(log_path, "wb") as log:
        while received < length:
            data = ser.read(ser.in_waiting or 1)
            if not data:
                break  # silent for STALL_TIMEOUT: the drive has stopped
            log.write(data)
            received += len(data)
    return {"bytes": received}


def main():
    parser = argparse.ArgumentParser()
    modes = parser.add_subparsers(dest="mode", required=True)
    for mode in ("dump", "capture"):
        sub = modes.add_parser(mode)
        sub.add_argument("port")
        sub.add_argument("baud", type=int)
        sub.add_argument("bytes", type=int)
        if mode == "dump":
            sub.add_argument("--read", default="DF")
            sub.add_argument("--start", type=lambda text: int(text, 0), default=0)
        else:
            sub.add_argument("log")
    args = parser.parse_args()

    timeout = ANSWER_TIMEOUT if args.mode == "dump" else STALL_TIMEOUT
    with serial.Serial(args.port, args.baud, timeout=timeout) as ser:
        print("ready", flush=True)
        wall, cpu = time.monotonic(), time.process_time()
        if args.mode == "dump":
            figures = dump(ser, args.read.encode(), args.start, args.bytes)
        else:
            figures = capture(ser, args.bytes, args.log)
        figures["wall"] = time.monotonic() - wall
        figures["cpu"] = time.process_time() - cpu
    print(json.dumps(figures), flush=True)


if __name__ == "__main__":
    main()
