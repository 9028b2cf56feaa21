#!/usr/bin/python3
"""A firmware server on loopback for tests and benchmarks (pyftpdlib).

Serves ROOT with one user; prints "PORT <n>" once it listens. Fault switches,
each NAME:COUNT and repeatable, apply to the first COUNT downloads of NAME:
  --stall     the download is never answered (the client waits forever)
  --truncate  only the first half of the file is sent, then the transfer ends
A refused login is answered after --auth-delay seconds (pyftpdlib's 3 by
default, as a server that slows down password guessing does).

With --control FILE the server also takes its users and faults from a JSON
file that a test rewrites between its cases; the file is read again whenever
its bytes change (the counts start afresh then). Its keys, all optional:
  "users":    {"name": "password", ...}, besides the user of the command line
  "stall", "truncate", "endless": {"NAME": COUNT, ...}; an endless download
              sends bytes until the client closes the data connection
  "reply":    {"COMMAND": "CODE text", ...}: the command is answered so and
              does nothing else (e.g. {"HELP": "502 Not implemented."})
  "echo_password": true: a refused login names the password it was given, as
              a careless server does
"""
import argparse
import json
import os
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def counts(values):
    result = {}
    for value in values or []:
        name, _, count = value.rpartition(":")
        result[name] = int(count)
    return result


class Endless:
    """A producer that never runs dry: the client decides when it has enough."""

    chunk = b"\xa5" * 65536

    def more(self):
        return self.chunk


class Control:
    def __init__(self, path, user, password, stalls, truncations):
        self.path = path
        self.base_users = {user: password}
        self.base_faults = {"stall": stalls, "truncate": truncations}
        self.raw = None
        self.apply({})

    def apply(self, config):
        self.users = dict(self.base_users)
        self.users.update(config.get("users", {}))
        self.faults = {key: dict(value) for key, value in self.base_faults.items()}
        for key in ("stall", "truncate", "endless"):
            self.faults.setdefault(key, {}).update(config.get(key, {}))
        self.replies = dict(config.get("reply", {}))
        self.echo_password = bool(config.get("echo_password", False))

    def refresh(self):
        if not self.path:
            return
        try:
            with open(self.path, "rb") as f:
                raw = f.read()
        except OSError:
            raw = b""
        if raw == self.raw:
            return
        self.raw = raw
        self.apply(json.loads(raw) if raw.strip() else {})

    def take(self, fault, name):
        left = self.faults[fault].get(name, 0)
        if left > 0:
            self.faults[fault][name] = left - 1
            return True
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall", action="append")
    parser.add_argument("--truncate", action="append")
    parser.add_argument("--control")
    parser.add_argument("--auth-delay", type=float, default=FTPHandler.auth_failed_timeout)
    args = parser.parse_args()

    control = Control(args.control, args.user, args.password, counts(args.stall), counts(args.truncate))

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            control.refresh()
            if control.users.get(username) != password:
                raise AuthenticationFailed("Authentication failed.")

        def has_user(self, username):
            return True

        def get_home_dir(self, username):
            return args.root

        def has_perm(self, username, perm, path=None):
            return perm in "elr"

        def get_perms(self, username):
            return "elr"

        def get_msg_login(self, username):
            return "Login successful."

        def get_msg_quit(self, username):
            return "Goodbye."

        def impersonate_user(self, username, password):
            pass

        def terminate_impersonation(self, username):
            pass

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            control.refresh()
            answer = control.replies.get(cmd.upper())
            if answer:
                self.respond(answer)
                return
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_PASS(self, line):
            control.refresh()
            if control.echo_password and self.username and control.users.get(self.username) != line:
                # At once and word for word (pyftpdlib's own answer waits and
                # changes the case of its text).
                self.respond("530 Login incorrect for %s with password %s" % (self.username, line))
                self.username = ""
                return
            return FTPHandler.ftp_PASS(self, line)

        def ftp_RETR(self, file):
            name = os.path.basename(file)
            if control.take("stall", name):
                return
            if control.take("endless", name):
                self.push_dtp_data(Endless(), isproducer=True, cmd="RETR")
                return
            if control.take("truncate", name):
                with open(file, "rb") as f:
                    data = f.read()
                self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
                return
            return FTPHandler.ftp_RETR(self, file)

    Handler.authorizer = Authorizer()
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
