"""A free TCP port below the range the system takes its outgoing ports from
(32768 and up on Linux), so that the many connections of tests running beside a
script never take the port it is about to listen on. Run alone, prints one."""
import random
import socket


def free_port():
    while True:
        port = random.randrange(20000, 32768)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


if __name__ == "__main__":
    print(free_port())
