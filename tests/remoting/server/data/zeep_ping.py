"""Loads the ping service's WSDL from a running server with zeep and calls its two operations:
Ping, which the service publishes through its service interface, and Echo, whose result is named
"Echoed" by its attribute.

Prints one line per finding; exits with 1 at the first mismatch. Usage: zeep_ping.py URL
"""
import sys

import zeep


def check(what, actual, expected):
    if actual != expected:
        print(f"MISMATCH {what}: {actual!r} != {expected!r}")
        sys.exit(1)
    print(f"ok {what}")


def main():
    client = zeep.Client(sys.argv[1])
    check("operations", sorted(client.service._binding._operations), ["Echo", "Ping"])
    check("ping", client.service.Ping(aText="hi & <you>"), "pong: hi & <you>")
    check("echo", client.service.Echo(aText="again"), "again")


if __name__ == "__main__":
    main()
