# The Linux half of the test-only chromedriver.exe (chromedriver_shim.cpp):
# connects back to the .exe, starts the real chromedriver with the arguments
# the .exe was given, and ties the two lifetimes together over that
# connection. The .exe ending (terminated, or its job closed) closes the
# connection, and the driver is ended; the driver ending closes the
# connection, and the .exe exits.
import select
import socket
import subprocess
import sys


def linux_argument(argument):
    """An option's Windows path on wine's Z: drive (--log-path=Z:\\tmp\\x) as
    the Linux path it stands for; the real driver would otherwise create a
    file of that literal name in its working folder."""
    name, equals, value = argument.partition("=")
    if equals and value[:3].upper() == "Z:\\":
        return name + "=" + value[2:].replace("\\", "/")
    return argument


def main():
    connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
    driver = subprocess.Popen(["/usr/bin/chromedriver", *map(linux_argument, sys.argv[2:])], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    connection.setblocking(False)
    while driver.poll() is None:
        readable, _, _ = select.select([connection], [], [], 0.05)
        if readable and not connection.recv(1):
            driver.kill()
            driver.wait()
            break
    connection.close()


main()
