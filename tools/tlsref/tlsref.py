#!/usr/bin/env python3
"""A minimal TLS-350 inventory server (standard library only), the benchmark's reference.

It serves one TCP client at a time on 127.0.0.1, cuts the byte stream into requests
(SOH, then six characters in the TLS-350 form) and answers i201NN, the in-tank inventory
in computer form, built afresh for every request from the tank values of a JSON file:

    SOH, the six-character echo, the date YYMMDDhhmm, one record per tank (number,
    product code, status field, "07", seven single-precision hex fields), "&&", the
    four-digit checksum (two's complement of the signed byte sum), ETX.

Any other request gets SOH "9999FF1B" ETX. Bytes outside a request (terminators, stray
bytes) are dropped. The port is printed on standard output ("listening <port>") once the
socket listens.

    tlsref.py --tanks tanks.json [--port N]

The JSON file is a list of objects with the keys id, product, status, gross, net, ullage,
level, water, temperature and waterVolume (litres, centimetres, degrees Celsius; NaN for
a missing value).
"""

import argparse
import json
import math
import socket
import struct
import sys
import time

SOH, ETX = 0x01, 0x03
UNKNOWN = b"\x019999FF1B\x03"


def product_code(product):
    if 0 <= product <= 9:
        return chr(ord("0") + product)
    if 10 <= product <= 35:
        return chr(ord("A") + product - 10)
    return "?"


def float_hex(value):
    if math.isnan(value):
        return "????????"
    return struct.pack(">f", value).hex().upper()


def status_field(status):
    c = 0
    if status & 0x4:
        c |= 1
    if status & 0x20:
        c |= 2
    if status & 0x2000:
        c |= 4
    return "000" + chr(ord("0") + c)


def record(tank):
    water = tank["water"]
    if math.isnan(water) or water < 0:
        water = 0.0
    fields = (tank["gross"], tank["net"], tank["ullage"], tank["level"], water, tank["temperature"],
              tank["waterVolume"])
    return ("%02d" % (tank["id"] % 100) + product_code(tank["product"]) + status_field(tank["status"]) + "07" +
            "".join(float_hex(v) for v in fields))


def checksum(data):
    total = 0
    for b in data:
        total += b - 256 if b >= 0x80 else b
    return "%04X" % (-total & 0xFFFF)


def inventory_reply(request, tanks):
    number = int(request[4:6]) if request[4:6].isdigit() else 0
    chosen = tanks if number == 0 else [t for t in tanks if t["id"] == number]
    now = time.localtime()
    body = (request + "%02d%02d%02d%02d%02d" % (now.tm_year % 100, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min) +
            "".join(record(t) for t in chosen) + "&&")
    data = bytes([SOH]) + body.encode("ascii")
    return data + checksum(data).encode("ascii") + bytes([ETX])


def answer(request, tanks):
    if len(request) == 6 and request[0] == "i" and request[1:4] == "201" and request[4] != "\r":
        return inventory_reply(request, tanks)
    return UNKNOWN


def serve(client, tanks):
    request = None  # None: outside a request
    while True:
        data = client.recv(4096)
        if not data:
            return
        replies = []
        for b in data:
            if b == SOH:
                request = ""
                continue
            if request is None:
                continue
            request += chr(b)
            tls250 = request[0].isdigit() or request[0] == "A"
            if len(request) == (3 if tls250 else 6):
                replies.append(answer(request, tanks))
                request = None
        if replies:
            client.sendall(b"".join(replies))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tanks", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    with open(args.tanks, encoding="ascii") as f:
        tanks = json.load(f)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    print("listening %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve(client, tanks)
        except OSError:
            pass
        finally:
            client.close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
