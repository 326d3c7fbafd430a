#!/usr/bin/env python3
"""Scripted TCP peer on 127.0.0.1 for the stream tests.

tcp_script.py PORT REQFILE STEP...

For every connection: reads the request up to its empty line (CR LF CR LF)
and appends it to REQFILE, then runs the steps in order:
  @MS      sleep MS milliseconds
  close    close the connection
  TEXT     send TEXT, with Python escapes (\\r, \\n, \\x00) decoded
The listening socket stays until the process is ended.
"""
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    reqfile = sys.argv[2]
    steps = sys.argv[3:]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(4)
    while True:
        conn, _ = srv.accept()
        req = b""
        conn.settimeout(5.0)
        try:
            while b"\r\n\r\n" not in req:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                req += chunk
        except socket.timeout:
            pass
        if not req:
            # a probe that only checked the port
            conn.close()
            continue
        with open(reqfile, "ab") as f:
            f.write(req)
        closed = False
        try:
            for step in steps:
                if step.startswith("@"):
                    time.sleep(int(step[1:]) / 1000.0)
                elif step == "close":
                    conn.close()
                    closed = True
                    break
                else:
                    text = step.encode("latin-1").decode("unicode_escape")
                    conn.sendall(text.encode("latin-1"))
        except OSError:
            conn.close()
            continue
        if not closed:
            # keep the connection until the other side closes it
            conn.settimeout(None)
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            conn.close()


if __name__ == "__main__":
    main()
