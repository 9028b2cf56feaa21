#!/usr/bin/python3
"""A firmware server on loopback for tests and benchmarks (pyftpdlib).

Serves ROOT with one user; prints "PORT <n>" once it listens. Fault switches,
each NAME:COUNT and repeatable, apply to the first COUNT downloads of NAME:
  --stall     the download is never answered (the client waits forever)
  --truncate  only the first half of the file is sent, then the transfer ends
A refused login is answered after --auth-delay seconds (pyftpdlib's 3 by
default, as a server that slows down password guessing does).
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def counts(values):
    result = {}
    for value in values or []:
        name, _, count = value.rpartition(":")
        result[name] = int(count)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall", action="append")
    parser.add_argument("--truncate", action="append")
    parser.add_argument("--auth-delay", type=float, default=FTPHandler.auth_failed_timeout)
    args = parser.parse_args()

    stalls = counts(args.stall)
    truncations = counts(args.truncate)

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            name = os.path.basename(file)
            if stalls.get(name, 0) > 0:
                stalls[name] -= 1
                return
            if truncations.get(name, 0) > 0:
                truncations[name] -= 1
                with open(file, "rb") as f:
                    data = f.read()
                self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
                return
            return FTPHandler.ftp_RETR(self, file)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.auth_failed_timeout = args.auth_delay
    server = FTPServer(("127.0.0.1", args.port), Handler)
    sys.stdout.write("PORT %d\n" % server.address[1])
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING)
    main()
