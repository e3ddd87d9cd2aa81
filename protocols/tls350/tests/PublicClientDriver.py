#!/usr/bin/env python3
"""Drives a public, standard-library-only Python client library of the TLS-350 protocol
against the engine that PublicClientTest serves on a loopback port.

    PublicClientDriver.py <client checkout> <port> <case file>

The case file (JSON) holds "records": the bytes between the date and "&&" of the engine's
i20100 reply, and "values": every tank's numbers as the fixture set them. Three checks,
each printed as "ok <check>" or "FAIL <check>: <why>"; the exit code is the number of
failures:

  execute   the client's execute("i20100") returns our reply (its records included);
  parser    the client's inventory parser, given that reply, yields every fixture value;
  invalid   the client recognises the engine's reply to an invalid command.

The library's names are looked up by convention: the first module of the checkout with a
class that has an execute method; its constructor is called with the host and the port
(as keywords when it names them); the parser is the first function or method whose name
holds "inventory" and "parse". TLS_CLIENT_MODULE, TLS_CLIENT_CLASS and TLS_CLIENT_PARSER
(a function of the module, or a method of the class) name them where the conventions
fail.
"""

import importlib
import inspect
import json
import math
import os
import pkgutil
import sys

HOST = "127.0.0.1"


def candidate_modules(checkout):
    wanted = os.environ.get("TLS_CLIENT_MODULE")
    if wanted:
        return [importlib.import_module(wanted)]
    found = []
    for info in pkgutil.walk_packages([checkout]):
        if "test" in info.name.lower() or "setup" == info.name:
            continue
        try:
            found.append(importlib.import_module(info.name))
        except Exception:  # a module that needs what this machine lacks is not the client
            continue
    return found


def client_class(modules):
    wanted = os.environ.get("TLS_CLIENT_CLASS")
    for module in modules:
        for name, value in inspect.getmembers(module, inspect.isclass):
            if value.__module__ != module.__name__:
                continue
            if (wanted and name == wanted) or (not wanted and callable(getattr(value, "execute", None))):
                return module, value
    return None, None


def make_client(cls, port):
    params = inspect.signature(cls).parameters
    kwargs = {}
    for name in params:
        low = name.lower()
        if low in ("host", "hostname", "ip", "address", "addr", "server"):
            kwargs[name] = HOST
        elif low == "port":
            kwargs[name] = port
    if kwargs:
        return cls(**kwargs)
    return cls(HOST, port)


def find_parser(module, cls, client):
    wanted = os.environ.get("TLS_CLIENT_PARSER")
    places = [(client, inspect.getmembers(client, callable)), (module, inspect.getmembers(module, callable))]
    for _, members in places:
        for name, value in members:
            low = name.lower()
            if (wanted and name == wanted) or (not wanted and "inventory" in low and "parse" in low):
                return value
    return None


def as_text(reply):
    if isinstance(reply, (bytes, bytearray)):
        return bytes(reply).decode("latin-1")
    return str(reply)


def numbers_in(value, out):
    if isinstance(value, bool):
        return
    if isinstance(value, (int, float)):
        out.append(float(value))
    elif isinstance(value, str):
        try:
            out.append(float(value))
        except ValueError:
            pass
    elif isinstance(value, dict):
        for v in value.values():
            numbers_in(v, out)
    elif isinstance(value, (list, tuple, set)):
        for v in value:
            numbers_in(v, out)
    elif hasattr(value, "__dict__"):
        numbers_in(vars(value), out)


def close(a, b):
    return abs(a - b) <= max(0.01, abs(b) * 1e-5)


def main():
    checkout, port, case_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(case_file, encoding="ascii") as f:
        case = json.load(f)
    sys.path.insert(0, checkout)
    module, cls = client_class(candidate_modules(checkout))
    if cls is None:
        print("FAIL execute: no client class with an execute method in %s (set TLS_CLIENT_MODULE/CLASS)" % checkout)
        return 3
    client = make_client(cls, port)
    failures = 0

    reply = as_text(client.execute("i20100"))
    if case["records"] and case["records"] in reply:
        print("ok execute")
    else:
        print("FAIL execute: %r does not hold our records %r" % (reply, case["records"]))
        failures += 1

    parser = find_parser(module, cls, client)
    if parser is None:
        print("FAIL parser: no inventory parser found (set TLS_CLIENT_PARSER)")
        failures += 1
    else:
        try:
            parsed = parser(reply)
        except TypeError:
            parsed = parser()  # a method that asks for the inventory itself
        got = []
        numbers_in(parsed, got)
        missing = [v for v in case["values"] if not math.isnan(v) and not any(close(g, v) for g in got)]
        if missing:
            print("FAIL parser: %s not among the parsed values %s" % (missing, got))
            failures += 1
        else:
            print("ok parser")

    answer = ""
    try:
        answer = as_text(client.execute("i99999"))
        recognised = "9999FF1B" in answer or answer.strip("\x01\x03 \r\n") == ""
    except OSError as e:  # no answer at all is not a recognised invalid command
        answer = "connection failure %s" % e
        recognised = False
    except Exception:  # the client reports the invalid command by raising
        recognised = True
    if recognised:
        print("ok invalid")
    else:
        print("FAIL invalid: %r taken for an answer" % answer)
        failures += 1
    return failures


if __name__ == "__main__":
    sys.exit(main())
