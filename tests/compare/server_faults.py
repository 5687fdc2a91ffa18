"""A random choice of tests/servers/ftpd.py's faults for a site: a few at a
time, so that a failure points at its cause. Faults name files by their base
name, so every file of that name may meet one."""
import os

from random_site import RANGE_THRESHOLD


def usable(name):
    """A name the fault syntax can carry (":" and "|" separate its fields)."""
    return not any(c in name for c in ":|\r\n")


class ServerFaults:
    def __init__(self, rng, site):
        self.faults = []
        self.replaced = set()  # base names whose files may be replaced during a transfer
        files = [f for f in site.files if f.size > 0 and usable(os.path.basename(f.path))]
        folders = [f for f in site.folders if usable(f)]
        big = [f for f in files if f.size >= RANGE_THRESHOLD]
        choices = [self.reset_byte, self.stall, self.replace_during, self.rest, self.rest,
                   self.one_command, self.stale_passive, self.login_limit, self.refuse_retr,
                   self.slow_list, self.data_first_only, self.reset_after_226, self.no_mlsd,
                   self.no_mlsd]
        for choose in rng.sample(choices, rng.choice([0, 1, 1, 2, 2, 3])):
            choose(rng, files, folders, big)

    def target(self, rng, files, big):
        """A file, the big one more often than not when there is one."""
        if big and rng.random() < 0.7:
            return rng.choice(big)
        return rng.choice(files) if files else None

    def reset_byte(self, rng, files, folders, big):
        f = self.target(rng, files, big)
        if f:
            self.faults.append("reset-byte=%s:%d:%s:%d" % (
                os.path.basename(f.path), rng.randrange(f.size), rng.choice(["data", "control"]),
                rng.choice([1, 1, 2])))

    def stall(self, rng, files, folders, big):
        f = self.target(rng, files, big)
        if f:
            self.faults.append("stall=%s:%d:%s" % (os.path.basename(f.path), rng.randrange(f.size),
                                                   rng.choice(["1", "3", "8"])))

    def replace_during(self, rng, files, folders, big):
        f = self.target(rng, [f for f in files if f.size > 1], big)
        if f:
            name = os.path.basename(f.path)
            self.replaced.add(name)
            # Ranges start together, so most come early: ranges that open after it see the
            # replacement, those before the original.
            early = f.size >= RANGE_THRESHOLD and rng.random() < 0.7
            self.faults.append("replace-during=%s:%d" % (
                name, rng.randrange(1 << 20 if early else f.size)))

    def rest(self, rng, files, folders, big):
        self.faults.append(rng.choice(["ignore-rest", "refuse-rest=502", "refuse-rest=500"]))

    def one_command(self, rng, files, folders, big):
        self.faults.append("one-command-per-recv")

    def stale_passive(self, rng, files, folders, big):
        self.faults.append("stale-passive-421=%s" % rng.choice(["0.05", "0.3", "1"]))

    def login_limit(self, rng, files, folders, big):
        self.faults.append("refuse-login-after=%d" % rng.randint(1, 4))

    def refuse_retr(self, rng, files, folders, big):
        if files:
            names = {os.path.basename(f.path) for f in rng.sample(files, min(len(files), 2))}
            self.faults.append("refuse-retr=" + "|".join(sorted(names)))

    def slow_list(self, rng, files, folders, big):
        slow = rng.sample(folders, min(len(folders), 2))
        self.faults.append("slow-list=" + "|".join("/%s:%s" % (f, rng.choice(["0.3", "1.5"]))
                                                   for f in slow))

    def data_first_only(self, rng, files, folders, big):
        self.faults.append("refuse-data=1")

    def reset_after_226(self, rng, files, folders, big):
        kind = rng.random()
        if kind < 0.3:
            what = "*"
        elif kind < 0.6 or not files:
            what = "/" + rng.choice(folders) if rng.random() < 0.8 else "/"
            what = what.rstrip("/") or "/"
        else:
            what = os.path.basename(rng.choice(files).path)
        self.faults.append("reset-after-226=" + what)

    def no_mlsd(self, rng, files, folders, big):
        """A server that lists with LIST and STAT only, as vsftpd."""
        self.faults.append("no-mlsd")
