"""tests/servers/ftpd.py started on loopback for the Python tests: the server
picks a free port itself and names it on its first line, so nothing waits
on a guess."""
import os
import re
import subprocess

FTPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ftpd.py")


class Ftpd:
    """One ftpd.py process serving `root` with `faults`, stopped by its PID."""

    def __init__(self, root, faults=(), bind="127.0.0.1", log=None):
        args = ["/usr/bin/python3", FTPD, "--root", root, "--bind", bind]
        for fault in faults:
            args += ["--fault", fault]
        if log:
            args += ["--log", log]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.match(r"PORT (\d+)$", line.strip())
        if not match:
            self.stop()
            raise RuntimeError("the test server did not start: %r" % line)
        self.port = int(match.group(1))
        self.host = ("[%s]" % bind if ":" in bind else bind) + ":" + match.group(1)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
