#!/usr/bin/python3
"""A mail server for the tests: aiosmtpd on loopback with STARTTLS offered and required,
AUTH checked against one user, chosen recipients refused. Each accepted message goes to
<out>/<n>.eml (the DATA bytes) and <out>/<n>.json (envelope and session); each AUTH
attempt adds a line "<mechanism> <ok|refused>" to <out>/auth.log. Prints READY when it
listens; ends on SIGTERM or when its standard input closes."""
import argparse
import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--auth-required", action="store_true")
    p.add_argument("--exclude-auth", action="append", default=[])
    p.add_argument("--refuse", action="append", default=[])
    a = p.parse_args()

    lock = threading.Lock()
    count = [0]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == a.user and auth_data.password.decode() == a.password)
        with lock, open(os.path.join(a.out, "auth.log"), "a") as f:
            f.write("%s %s\n" % (mechanism, "ok" if ok else "refused"))
        # handled=False: aiosmtpd itself answers a refusal with 535.
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in a.refuse:
                return "550 5.1.1 mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            with lock:
                count[0] += 1
                n = count[0]
            base = os.path.join(a.out, str(n))
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".json", "w") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                           "authenticated": bool(session.authenticated),
                           "tls": session.ssl is not None}, f)
            return "250 Message accepted for delivery"

    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(a.cert, a.key)
    controller = Controller(Handler(), hostname="127.0.0.1", port=a.port, tls_context=tls,
                            require_starttls=True, authenticator=authenticator,
                            auth_required=a.auth_required, auth_require_tls=True,
                            auth_exclude_mechanism=a.exclude_auth, server_hostname="mail.test")
    controller.start()
    print("READY", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
