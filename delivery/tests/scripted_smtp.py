#!/usr/bin/python3
"""A scripted mail server for the tests: listens on a loopback port of its own (printed
as "PORT <n>"), takes one connection and plays the script, one step a line:
  send <text>   sends the text, "\\r" and "\\n" written as escapes
  read          reads one line and adds it to the transcript
  data          reads lines up to the line "." and adds them to the transcript
  sleep <s>     waits
  close         closes the connection
The transcript (every line read, with its line end) is written to the given file when
the connection ends. Ends at once when its standard input closes (the test program that
started it is gone)."""
import os
import socket
import sys
import threading
import time


def end_with_the_test():
    # The raw descriptor: a reader of sys.stdin would hold its lock at interpreter exit.
    while os.read(0, 4096):
        pass
    os._exit(3)


def main():
    script_file, transcript_file = sys.argv[1], sys.argv[2]
    threading.Thread(target=end_with_the_test, daemon=True).start()
    steps = [l.rstrip("\n") for l in open(script_file, encoding="utf-8") if l.strip()]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    reader = conn.makefile("rb")
    transcript = []
    try:
        for step in steps:
            word, _, arg = step.partition(" ")
            if word == "send":
                conn.sendall(arg.encode("utf-8").decode("unicode_escape").encode("latin-1"))
            elif word == "read":
                transcript.append(reader.readline())
            elif word == "data":
                while True:
                    line = reader.readline()
                    transcript.append(line)
                    if line in (b".\r\n", b""):
                        break
            elif word == "sleep":
                time.sleep(float(arg))
            elif word == "close":
                break
    finally:
        with open(transcript_file, "wb") as f:
            f.write(b"".join(transcript))
        conn.close()
        server.close()


if __name__ == "__main__":
    main()
