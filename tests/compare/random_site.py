"""A random FTP site from a seed: nested folders, awkward names, files of
0 bytes to a few MiB, now and then one past the range threshold. Every file's
bytes are a pattern of its own that differs at every 8-byte word, so that a
splice of two versions, or of one file at the wrong offset, shows."""
import array
import calendar
import hashlib
import os

RANGE_THRESHOLD = 64 * 1024 * 1024  # a file this big comes in ranges over several connections
LINE_END_NAME = "note\r\n213 End of status"  # a name that ends a STAT listing early
INVERT = bytes(255 - b for b in range(256))

STEMS = ["scan 01", "Müller", "日本", "500 y", "213 x", "report", "a b  c", "2025-01-17",
         "Ünïcödé", "226 done", "x", "-dash", ".hidden", "x,y", "semi;colon", "plus+1",
         "[draft]", "wow!", "q?", "star*", "pipe|x", "back\\slash", "colon:x", "eq=1", "<lt>"]
FOLDERS = ["photos", "scans", "Müller", "日本", "500 y", "old stuff", "2025", "deep", "-opts",
           ".cache", "a;b"]
EXTENSIONS = [".pdf", ".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".xps", ".txt",
              ".dat", ""]


class SiteFile:
    def __init__(self, path, size, mtime, key):
        self.path = path  # below the site's root, "/" between folders
        self.size = size
        self.mtime = mtime
        self.key = key

    def chunks(self, invert=False):
        """The file's bytes, 1 MiB at a time (every byte inverted for its replacement)."""
        base = self.key << 40
        for start in range(0, self.size, 1 << 20):
            length = min(1 << 20, self.size - start)
            words = array.array("Q", range(base + start // 8, base + (start + length + 7) // 8))
            data = words.tobytes()[:length]
            yield data.translate(INVERT) if invert else data

    def digest(self, invert=False):
        hashed = hashlib.sha256()
        for chunk in self.chunks(invert):
            hashed.update(chunk)
        return hashed.hexdigest()


class Site:
    def __init__(self, rng, line_end_name=False, big_file=False):
        stems, folder_names = STEMS, FOLDERS
        self.folders = [""]
        self.files = []
        self._grow("", 0, rng, stems, folder_names)
        if line_end_name:
            folder = rng.choice(self.folders)
            self._add(rng, folder, LINE_END_NAME + rng.choice(EXTENSIONS), rng.randint(1, 3000))
        if big_file:
            folder = rng.choice(self.folders)
            self._add(rng, folder, "big%d.tif" % rng.randint(0, 99),
                      RANGE_THRESHOLD + rng.randint(0, 2 << 20))

    def _grow(self, folder, depth, rng, stems, folder_names):
        taken = set()
        for _ in range(rng.randint(0 if depth else 2, 6)):
            name = rng.choice(stems) + rng.choice(EXTENSIONS)
            if name not in taken:
                taken.add(name)
                self._add(rng, folder, name, self._size(rng))
        if depth >= 3:
            return
        for name in rng.sample(folder_names, rng.randint(0, 3 if depth < 2 else 1)):
            if name not in taken:
                taken.add(name)
                child = folder + "/" + name if folder else name
                self.folders.append(child)
                self._grow(child, depth + 1, rng, stems, folder_names)

    def _add(self, rng, folder, name, size):
        path = folder + "/" + name if folder else name
        if any(f.path == path for f in self.files):
            return
        day = rng.randint(calendar.timegm((2023, 1, 1, 0, 0, 0)),
                          calendar.timegm((2026, 1, 1, 0, 0, 0)))
        self.files.append(SiteFile(path, size, day, rng.randint(1, (1 << 23) - 1)))

    @staticmethod
    def _size(rng):
        kind = rng.random()
        if kind < 0.1:
            return 0
        if kind < 0.35:
            return rng.randint(1, 200)
        if kind < 0.85:
            return rng.randint(200, 64 << 10)
        return rng.randint(64 << 10, 3 << 20)

    def write(self, root):
        for folder in self.folders:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        for f in self.files:
            target = os.path.join(root, f.path)
            with open(target, "wb") as out:
                for chunk in f.chunks():
                    out.write(chunk)
            os.utime(target, (f.mtime, f.mtime))

    def big(self):
        return [f for f in self.files if f.size >= RANGE_THRESHOLD]
