"""Progress of the long calls (run, assign_frames): a callable of the caller's, a bar
(tqdm's when tqdm is installed, else one plain line per step on standard error), or
nothing."""

import sys


class _Lines:
    """One line per step on standard error, for logs and terminals alike."""

    def __init__(self, description):
        self.description = description

    def update(self, done, total):
        print("%s: %d of %d" % (self.description, done, total), file=sys.stderr, flush=True)

    def close(self):
        pass


class _Bar:
    """A tqdm bar, moved to `done` of `total` at every step."""

    def __init__(self, tqdm, description):
        self.bar = tqdm(desc=description, unit="frame", total=None)

    def update(self, done, total):
        if self.bar.total != total:
            self.bar.total = total
        self.bar.update(done - self.bar.n)

    def close(self):
        self.bar.close()


class _Callback:
    def __init__(self, function):
        self.function = function

    def update(self, done, total):
        self.function(done, total)

    def close(self):
        pass


class _Nothing:
    def update(self, done, total):
        pass

    def close(self):
        pass


def reporter(progress, description):
    """What `progress=` asks for: False or None nothing, True a bar (tqdm's when installed
    and standard error is a terminal or a notebook shows it; else plain lines, which a log
    file keeps one per step), a callable called as progress(done, total) at every step."""
    if progress is None or progress is False:
        return _Nothing()
    if progress is True:
        if not (sys.stderr.isatty() or "ipykernel" in sys.modules):
            return _Lines(description)
        try:
            from tqdm.auto import tqdm
        except ImportError:
            return _Lines(description)
        return _Bar(tqdm, description)
    if callable(progress):
        return _Callback(progress)
    raise ValueError("progress is %r; it needs True (a bar), False or a callable progress(done, total)"
                     % (progress,))
